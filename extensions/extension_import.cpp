/*
 * Installs an extension the user picks in a file dialog. InstallExtensionFromFile asks for the
 * path; installFile calls prepare to read and check a .json file or convert a .vsix package, and
 * only then creates the extension folder and writes the bytes under a name made from the record's
 * id. A cancelled dialog or an empty path is not an error and gives an empty optional.
 */
#include "extensions/extension_import.hpp"

#include <filesystem>

#include "app/terminal_events.hpp"
#include "base/utf8.hpp"
#include "extensions/extension_catalogue.hpp"
#include "platform/letter_case.hpp"
#include "platform/paths.hpp"
#include "extensions/vsix_package.hpp"
#include "platform/file_system.hpp"

namespace ketril {

namespace {

const std::vector<FileFilter>& installFilters() {
    // Built once; the first filter offers both kinds together.
    static const std::vector<FileFilter> filters{
        {"Extensions (*.json;*.vsix)", "*.json;*.vsix"},
        {"Ketril Builder Extension (*.json)", "*.json"},
        {"VS Code Extension (*.vsix)", "*.vsix"},
    };
    return filters;
}

struct PreparedFile {
    Extension record;
    std::string bytes;
};

// Reads and checks (or converts) the chosen file; touches nothing on disk.
Result<PreparedFile> prepare(const std::string& path) {
    // The suffix is compared without regard to case, so "Tool.VSIX" is converted too.
    if (platform::equalIgnoringCase(platform::suffixOf(path), ".vsix")) {
        auto converted = extensionFromVSIX(path);
        if (!converted) return std::unexpected(converted.error());
        // A converted package is stored in encodeExtension's form, while a .json file keeps its
        // own bytes.
        std::string bytes = encodeExtension(*converted);
        return PreparedFile{std::move(*converted), std::move(bytes)};
    }
    auto content = platform::readWholeFile(path, kMaxExtensionFileBytes);
    // kMaxExtensionFileBytes is 16 << 20, which is 16,777,216 bytes, the 16 MiB the message names.
    if (!content && content.error().kind == ErrorKind::TooLarge) return fail("extension file is larger than 16 MiB");
    if (!content) return std::unexpected(content.error());
    auto decoded = decodeExtension(*content);
    if (!decoded) return std::unexpected(decoded.error());
    if (!isCompleteExtension(*decoded)) return fail("invalid extension: id, name, and commands are required");
    // The file is stored exactly as the user wrote it; the record only names it.
    return PreparedFile{std::move(*decoded), std::move(*content)};
}

// Stores the prepared file in the extension folder, which is made only now, once the
// file has passed its checks.
Result<Extension> installFile(App& app, const std::string& path) {
    auto prepared = prepare(path);
    if (!prepared) return std::unexpected(prepared.error());

    const std::string folder = extensionsDir(app);
    if (auto made = platform::createFolderTree(folder); !made) return std::unexpected(made.error());
    // The file name comes from the record's id, not from the chosen file, so installing the same
    // id again writes to the same path; an id "a/b" is stored as "a_b.json".
    std::string target = (std::filesystem::path(folder) / (sanitizeExtensionFileName(prepared->record.ID) + ".json")).string();
    if (auto written = platform::replaceFileContent(target, prepared->bytes); !written) return std::unexpected(written.error());

    // Cleared on the returned record only; the stored bytes keep whatever the file said, and
    // GetExtensions clears BuiltIn again when reading it.
    prepared->record.BuiltIn = false;
    emitTerminalLine(app.ctx(), ">> [EXTENSION] Installed: " + prepared->record.Name);
    return std::move(prepared->record);
}

}  // namespace

std::string sanitizeExtensionFileName(std::string_view id) {
    std::string name;
    name.reserve(id.size());
    // Each forbidden character becomes one '_', so the name keeps the id's length until it is
    // trimmed.
    for (char c : id) {
        switch (c) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            // A file name cannot hold a NUL byte either; left in, it would cut the path short.
            case '\0':
                name.push_back('_');
                break;
            default:
                name.push_back(c);
        }
    }
    std::string trimmed(trimUnicodeSpace(name));
    // Unicode spaces at either end are trimmed: "  my:ext  " gives "my_ext"; an id that is empty
    // or only spaces gives "extension".
    return trimmed.empty() ? "extension" : trimmed;
}

Result<std::optional<Extension>> InstallExtensionFromFile(App& app) {
    auto ctx = app.ctx();
    if (!ctx) return fail("the file dialog is not available");
    auto path = ctx->chooseFile("Install Ketril Builder Extension", installFilters());
    // A cancelled dialog returns an empty optional, not an error.
    if (!path && path.error().kind == ErrorKind::Cancelled) return std::optional<Extension>();
    if (!path) return std::unexpected(path.error());
    // An empty path is treated like a cancel.
    if (path->empty()) return std::optional<Extension>();
    auto installed = installFile(app, *path);
    if (!installed) return std::unexpected(installed.error());
    return std::optional<Extension>(std::move(*installed));
}

}  // namespace ketril

#include "extensions/vsix_package.hpp"

#include <algorithm>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "extensions/extension_import.hpp"
#include "extensions/strict_json.hpp"
#include "platform/letter_case.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

struct ContributedCommand {
    std::string Command;
    std::string Title;
};

struct ContributedSnippet {
    std::string Language;
    std::string Path;
};

struct ContributedTheme {
    std::string Label;
    std::string Path;
};

struct VsCodeContributions {
    std::vector<ContributedCommand> Commands;
    std::vector<ContributedSnippet> Snippets;
    std::vector<ContributedTheme> Themes;
};

// The part of a VS Code package manifest that the conversion reads.
struct vsCodePackage {
    std::string Name;
    std::string DisplayName;
    std::string Description;
    std::string Publisher;
    std::string Version;
    VsCodeContributions Contributes;
};

FieldRules commandRules(ContributedCommand& entry) { return {{"command", &entry.Command}, {"title", &entry.Title}}; }
FieldRules snippetRules(ContributedSnippet& entry) { return {{"language", &entry.Language}, {"path", &entry.Path}}; }
FieldRules themeRules(ContributedTheme& entry) { return {{"label", &entry.Label}, {"path", &entry.Path}}; }

FieldRules packageRules(vsCodePackage& manifest) {
    VsCodeContributions& contributes = manifest.Contributes;
    return {
        {"name", &manifest.Name},
        {"displayName", &manifest.DisplayName},
        {"description", &manifest.Description},
        {"publisher", &manifest.Publisher},
        {"version", &manifest.Version},
        {"contributes", ObjectField{[&contributes]() -> FieldRules {
             return {
                 {"commands", listOf(contributes.Commands, commandRules)},
                 {"snippets", listOf(contributes.Snippets, snippetRules)},
                 {"themes", listOf(contributes.Themes, themeRules)},
             };
         }}},
    };
}

constexpr const char* kCommandNote =
    "This is a VS Code API command. Ketril Builder imported the extension metadata, but cannot execute VS Code "
    "extension-host commands yet.";
constexpr const char* kSnippetNote = "Snippet metadata was detected. A snippet browser can be added on top of this importer.";
constexpr const char* kThemeNote = "Theme metadata was detected. Ketril Builder theme conversion is not enabled yet.";
constexpr const char* kInfoNote =
    "This VSIX was imported for catalog visibility, but it did not expose compatible commands.";

ExtensionCommand unsupportedCommand(std::string id, std::string title, const char* icon, const char* note) {
    return {std::move(id), std::move(title), "", icon, false, true, note};
}

struct ArchiveCloser {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

std::string archiveMessage(archive* reader, const char* otherwise) {
    const char* message = archive_error_string(reader);
    return message && *message ? message : otherwise;
}

// The manifest entry: the first entry in central-directory order whose name, with
// backslashes read as slashes, ends in "/package.json".
bool isManifestName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    static constexpr std::string_view kTail = "/package.json";
    return name.size() >= kTail.size() && name.ends_with(kTail);
}

// Reads the package's manifest: empty text when the package has none.
Result<std::string> readManifest(const std::string& path) {
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) return fail("cannot create the archive reader");
    // The seekable reader walks the central directory, so entries come in its order and
    // damage there is found before anything is read.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return fail(archiveMessage(reader.get(), "cannot open the archive"));

    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return std::string();
        if (status < ARCHIVE_WARN) return fail(archiveMessage(reader.get(), "damaged archive"));
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name) name = archive_entry_pathname(entry);
        if (!name || !isManifestName(name)) continue;

        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(kMaxManifestBytes))
            return fail("package.json in VSIX is larger than 16 MiB");
        std::string manifest;
        char buffer[64 * 1024];
        for (;;) {
            la_ssize_t count = archive_read_data(reader.get(), buffer, sizeof buffer);
            // A warning here is a checksum mismatch: the data is damaged.
            if (count < 0) return fail(archiveMessage(reader.get(), "cannot read package.json"));
            if (count == 0) break;
            if (manifest.size() + static_cast<size_t>(count) > kMaxManifestBytes)
                return fail("package.json in VSIX is larger than 16 MiB");
            manifest.append(buffer, static_cast<size_t>(count));
        }
        return manifest;
    }
}

std::string trimDots(std::string_view text) {
    size_t begin = text.find_first_not_of('.');
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of('.');
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

Result<Extension> extensionFromVSIX(const std::string& path) {
    auto manifestText = readManifest(path);
    if (!manifestText) return std::unexpected(manifestText.error());
    if (manifestText->empty()) return fail("package.json not found in VSIX");

    vsCodePackage manifest;
    if (auto decoded = decodeStrictJson(*manifestText, packageRules(manifest)); !decoded)
        return std::unexpected(decoded.error());

    std::string name = manifest.DisplayName;
    if (name.empty()) name = manifest.Name;
    if (name.empty()) {
        std::string_view element = platform::lastElement(path);
        name = std::string(element.substr(0, element.size() - platform::suffixOf(element).size()));
    }

    std::string id = trimDots("vsix." + manifest.Publisher + "." + manifest.Name);
    if (id == "vsix") id = "vsix." + sanitizeExtensionFileName(name);

    std::vector<ExtensionCommand> commands;
    for (const auto& entry : manifest.Contributes.Commands) {
        if (entry.Title.empty() && entry.Command.empty()) continue;
        commands.push_back(unsupportedCommand(entry.Command, entry.Title.empty() ? entry.Command : entry.Title, "fa-code", kCommandNote));
    }
    for (const auto& entry : manifest.Contributes.Snippets) {
        std::string title = entry.Language.empty() ? "Snippets" : platform::unicodeUpper(entry.Language) + " Snippets";
        commands.push_back(unsupportedCommand("snippet:" + entry.Path, std::move(title), "fa-file-code", kSnippetNote));
    }
    for (const auto& entry : manifest.Contributes.Themes)
        commands.push_back(unsupportedCommand("theme:" + entry.Path, entry.Label.empty() ? "Theme" : entry.Label, "fa-palette", kThemeNote));
    if (commands.empty()) commands.push_back(unsupportedCommand("info", "Imported VSIX", "fa-circle-info", kInfoNote));

    return Extension{std::move(id), std::move(name), manifest.Description, manifest.Publisher, manifest.Version, false, std::move(commands)};
}

}  // namespace ketril

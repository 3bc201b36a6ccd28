/*
 * Converts a VS Code package into an extension record. readManifest opens the archive and reads,
 * within a size bound, the first entry whose name ends in /package.json. decodeStrictJson then
 * fills a vsCodePackage through packageRules. extensionFromVSIX derives the record's name and id
 * and turns each contributed command, snippet and theme into a catalogue command that carries a
 * note.
 */
#include "extensions/vsix_package.hpp"

#include <algorithm>

#include "extensions/extension_import.hpp"
#include "extensions/strict_json.hpp"
#include "extensions/zip_archive.hpp"
#include "platform/letter_case.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

// Entries of the manifest's contributes lists, each holding only the keys the conversion reads.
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

// The rules bind the manifest's fields by reference, so the manifest must outlive the decode; the
// contributes rules are built only when a "contributes" object appears.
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

// The manifest entry: the first entry in central-directory order whose name, with
// backslashes read as slashes, ends in "/package.json".
bool isManifestName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    static constexpr std::string_view kTail = "/package.json";
    // The slash is required, so a package.json at the archive's top level is not taken, while
    // extension/package.json or a\package.json is; any depth matches.
    return name.size() >= kTail.size() && name.ends_with(kTail);
}

// Reads the package's manifest: empty text when the package has none. The archive's
// entries are taken in the order of its central directory, which may differ from the
// order in which their data lies in the file.
Result<std::string> readManifest(const std::string& path) {
    auto archive = ZipArchive::open(path);
    if (!archive) return std::unexpected(archive.error());
    for (std::size_t index = 0; index < archive->size(); ++index) {
        if (!isManifestName(archive->name(index))) continue;
        auto manifest = archive->read(index, kMaxManifestBytes);
        // Only the size failure is reworded; any other read failure is returned as it came.
        if (!manifest && manifest.error().kind == ErrorKind::TooLarge)
            return fail("package.json in VSIX is larger than 16 MiB", ErrorKind::TooLarge);
        return manifest;
    }
    // Text that is empty, whether from no matching entry or an empty one, is reported by
    // extensionFromVSIX as not found.
    return std::string();
}

// Strips dots at both ends only: "vsix..tool" stays as it is, "vsix.acme." becomes "vsix.acme",
// and text of only dots becomes empty.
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
        // As a last resort the file's last path element is used without its suffix, giving "tool"
        // for a path ending in "tool.vsix".
        std::string_view element = platform::lastElement(path);
        name = std::string(element.substr(0, element.size() - platform::suffixOf(element).size()));
    }

    // With publisher "acme" and name "tool" this gives "vsix.acme.tool"; with both empty, "vsix.."
    // trims to "vsix".
    std::string id = trimDots("vsix." + manifest.Publisher + "." + manifest.Name);
    // This happens only when publisher and name are empty or only dots; the sanitized display name
    // stands in, so "My Tool" gives "vsix.My Tool".
    if (id == "vsix") id = "vsix." + sanitizeExtensionFileName(name);

    std::vector<ExtensionCommand> commands;
    for (const auto& entry : manifest.Contributes.Commands) {
        // Entries with neither field are dropped; a missing title falls back to the command id.
        if (entry.Title.empty() && entry.Command.empty()) continue;
        commands.push_back(unsupportedCommand(entry.Command, entry.Title.empty() ? entry.Command : entry.Title, "fa-code", kCommandNote));
    }
    for (const auto& entry : manifest.Contributes.Snippets) {
        // The language is upper-cased by the Unicode mapping, so "dart" gives "DART Snippets"; the
        // id is "snippet:" plus the path, which may be empty.
        std::string title = entry.Language.empty() ? "Snippets" : platform::unicodeUpper(entry.Language) + " Snippets";
        commands.push_back(unsupportedCommand("snippet:" + entry.Path, std::move(title), "fa-file-code", kSnippetNote));
    }
    for (const auto& entry : manifest.Contributes.Themes)
        commands.push_back(unsupportedCommand("theme:" + entry.Path, entry.Label.empty() ? "Theme" : entry.Label, "fa-palette", kThemeNote));
    // This makes every imported package list at least one command.
    if (commands.empty()) commands.push_back(unsupportedCommand("info", "Imported VSIX", "fa-circle-info", kInfoNote));

    return Extension{std::move(id), std::move(name), manifest.Description, manifest.Publisher, manifest.Version, false, std::move(commands)};
}

}  // namespace ketril

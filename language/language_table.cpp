/*
 * Builds the table of which program serves which language: a built-in Dart entry, over which the
 * "languageServers" entries of the settings file are laid field by field through the shared
 * settings-table merge. Each entry from the file is checked by applyEntry. Dart's command always
 * gets the client arguments appended afterwards, unless it already has a --client-id argument.
 * toJson turns an entry back into the JSON form listed to callers.
 */
#include "language/language_table.hpp"

#include "app/settings_table.hpp"
#include "base/json_text.hpp"

namespace ketril {

namespace {

constexpr std::string_view kTableKey = "languageServers";

// The client's name and version, which the Dart server reports in its analytics and
// uses to decide which of its features a client gets.
void addDartClientArguments(std::vector<std::string>& command, std::string_view programVersion) {
    // rfind at position 0 is a prefix test. A user command that already has "--client-id=x" is
    // left as it is, and gets no --client-version either.
    for (const auto& argument : command)
        if (argument.rfind("--client-id", 0) == 0) return;
    command.push_back("--client-id=ketril");
    command.push_back("--client-version=" + std::string(programVersion));
}

// Lays one entry of the file over `entry`; the reason it cannot be used, or empty text.
std::string applyEntry(LanguageEntry& entry, const nlohmann::json& value, bool builtIn) {
    // Fields the value does not name keep what `entry` already holds, so a file entry for "dart"
    // that only sets "settings" keeps the built-in command and options.
    if (!value.is_object()) return "must be an object";
    if (std::string problem = readProgramFields(value, builtIn, ".c", entry.command, entry.fileExtensions);
        !problem.empty())
        return problem;
    if (auto options = value.find("initializationOptions"); options != value.end()) {
        if (!options->is_object()) return "\"initializationOptions\" must be an object";
        entry.initializationOptions = *options;
    }
    if (auto settings = value.find("settings"); settings != value.end()) {
        if (!settings->is_object()) return "\"settings\" must be an object";
        entry.settings = *settings;
    }
    if (auto selector = value.find("documentSelector"); selector != value.end()) {
        if (!selector->is_array()) return "\"documentSelector\" must be a list";
        entry.documentSelector = *selector;
    }
    if (auto files = value.find("openWithServer"); files != value.end()) {
        if (!isTextList(*files, false)) return "\"openWithServer\" must be a list of file names";
        entry.openWithServer = textsOf(*files);
    }
    return {};
}

}  // namespace

std::map<std::string, LanguageEntry> builtInLanguages(std::string_view programVersion) {
    LanguageEntry dart;
    dart.language = "dart";
    dart.command = {"dart", "language-server", "--protocol=lsp"};
    addDartClientArguments(dart.command, programVersion);
    dart.fileExtensions = {".dart"};
    dart.initializationOptions = {{"closingLabels", true},
                                  {"outline", false},
                                  {"flutterOutline", false},
                                  {"suggestFromUnimportedLibraries", true},
                                  {"onlyAnalyzeProjectsWithOpenFiles", false}};
    dart.openWithServer = {"pubspec.yaml", "analysis_options.yaml"};
    std::map<std::string, LanguageEntry> entries;
    entries.emplace(dart.language, std::move(dart));
    return entries;
}

LanguageTable mergeLanguageSettings(std::optional<std::string_view> text, std::string_view fileName,
                                    std::string_view programVersion) {
    // With no file text, the built-in entries are returned with an empty settingsError.
    LanguageTable table{builtInLanguages(programVersion), {}};
    if (!text) return table;
    table.settingsError = mergeSettingsTable(
        table.entries, *text, fileName, {kTableKey, "a language to its server", "language server", "language servers"},
        [&](LanguageEntry& entry, const nlohmann::json& value, bool builtIn) {
            std::string problem = applyEntry(entry, value, builtIn);
            // Runs after applyEntry because a file entry may replace Dart's command. This puts the
            // client arguments back on whatever command the user wrote.
            if (problem.empty() && entry.language == "dart") addDartClientArguments(entry.command, programVersion);
            return problem;
        });
    return table;
}

// The command written here has no client arguments. mergeLanguageSettings adds them when the file
// is read back, which is why the version argument is not used.
std::string defaultSettingsText(std::string_view) {
    nlohmann::ordered_json dart = {
        {"command", {"dart", "language-server", "--protocol=lsp"}},
        {"fileExtensions", {".dart"}},
        {"initializationOptions",
         {{"closingLabels", true},
          {"outline", false},
          {"flutterOutline", false},
          {"suggestFromUnimportedLibraries", true},
          {"onlyAnalyzeProjectsWithOpenFiles", false}}},
    };
    nlohmann::ordered_json file = {{"languageServers", {{"dart", std::move(dart)}}}};
    return file.dump(2) + "\n";
}

nlohmann::json toJson(const LanguageEntry& entry) {
    nlohmann::json json = {{"language", entry.language},
                           {"command", entry.command},
                           {"fileExtensions", entry.fileExtensions},
                           {"initializationOptions", entry.initializationOptions},
                           {"settings", entry.settings},
                           {"openWithServer", entry.openWithServer}};
    // Every other field is always present, even when empty; "documentSelector" appears only when
    // the entry named one.
    if (entry.documentSelector) json["documentSelector"] = *entry.documentSelector;
    return json;
}

}  // namespace ketril

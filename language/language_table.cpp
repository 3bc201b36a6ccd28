#include "language/language_table.hpp"

#include "base/json_text.hpp"

namespace ketril {

namespace {

constexpr std::string_view kTableKey = "languageServers";

// The client's name and version, which the Dart server reports in its analytics and
// uses to decide which of its features a client gets.
void addDartClientArguments(std::vector<std::string>& command, std::string_view programVersion) {
    for (const auto& argument : command)
        if (argument.rfind("--client-id", 0) == 0) return;
    command.push_back("--client-id=ketril");
    command.push_back("--client-version=" + std::string(programVersion));
}

// Where a problem with the entry `language` is: at its name after the table's key, or
// at the table's key, or at the start of the file, found in the text itself because the
// parsed value no longer knows its place.
std::size_t offsetOfEntry(std::string_view text, std::string_view language) {
    std::size_t table = text.find("\"" + std::string(kTableKey) + "\"");
    if (table == std::string_view::npos) return 0;
    if (language.empty()) return table;
    std::size_t entry = text.find(toJsonText(nlohmann::json(std::string(language))), table + kTableKey.size() + 2);
    return entry == std::string_view::npos ? table : entry;
}

bool isTextList(const nlohmann::json& value, bool nonEmpty) {
    if (!value.is_array() || (nonEmpty && value.empty())) return false;
    for (const auto& item : value)
        if (!item.is_string() || (nonEmpty && item.get_ref<const std::string&>().empty())) return false;
    return true;
}

std::vector<std::string> texts(const nlohmann::json& list) {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(item.get<std::string>());
    return result;
}

// Lays one entry of the file over `entry`; the reason it cannot be used, or empty text.
std::string applyEntry(LanguageEntry& entry, const nlohmann::json& value, bool builtIn) {
    if (!value.is_object()) return "must be an object";
    if (auto command = value.find("command"); command != value.end()) {
        if (!isTextList(*command, true)) return "\"command\" must be a non-empty list of non-empty texts";
        entry.command = texts(*command);
    } else if (!builtIn) {
        return "has no \"command\" (a list: the program, then its arguments)";
    }
    if (auto extensions = value.find("fileExtensions"); extensions != value.end()) {
        if (!isTextList(*extensions, true)) return "\"fileExtensions\" must be a list of texts such as \".c\"";
        for (const auto& extension : *extensions)
            if (extension.get_ref<const std::string&>().front() != '.')
                return "\"fileExtensions\" must be a list of texts such as \".c\"";
        entry.fileExtensions = texts(*extensions);
    }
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
        entry.openWithServer = texts(*files);
    }
    return {};
}

std::string located(std::string_view fileName, std::string_view text, std::size_t offset, std::string_view what) {
    TextPosition at = positionOfByte(text, offset);
    return std::string(fileName) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
           std::string(what) + "; the built-in language servers are used until it is fixed";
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
    LanguageTable table{builtInLanguages(programVersion), {}};
    if (!text) return table;
    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's byte counts from 1 and names the last byte it read.
        std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
        std::string reason = error.what();
        if (std::size_t colon = reason.find(": "); colon != std::string::npos) reason.erase(0, colon + 2);
        table.settingsError = located(fileName, *text, offset, "the settings file is not valid JSON (" + reason + ")");
        return table;
    }
    if (!settings.is_object()) {
        table.settingsError = located(fileName, *text, 0, "the settings file must hold a JSON object");
        return table;
    }
    auto servers = settings.find(kTableKey);
    if (servers == settings.end()) return table;
    if (!servers->is_object()) {
        table.settingsError = located(fileName, *text, offsetOfEntry(*text, ""),
                                      "\"languageServers\" must be an object that maps a language to its server");
        return table;
    }
    auto entries = table.entries;
    for (const auto& [language, value] : servers->items()) {
        if (language.empty()) {
            table.settingsError = located(fileName, *text, offsetOfEntry(*text, ""), "a language server has no language name");
            return table;
        }
        auto found = entries.find(language);
        bool builtIn = found != entries.end();
        LanguageEntry entry = builtIn ? found->second : LanguageEntry{};
        entry.language = language;
        if (std::string problem = applyEntry(entry, value, builtIn); !problem.empty()) {
            table.settingsError = located(fileName, *text, offsetOfEntry(*text, language),
                                          "the language server for \"" + language + "\" " + problem);
            return table;
        }
        if (language == "dart") addDartClientArguments(entry.command, programVersion);
        entries[language] = std::move(entry);
    }
    table.entries = std::move(entries);
    return table;
}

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
    if (entry.documentSelector) json["documentSelector"] = *entry.documentSelector;
    return json;
}

}  // namespace ketril

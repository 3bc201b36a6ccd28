#include "debug/adapter_table.hpp"

#include "base/json_text.hpp"
#include "base/text_position.hpp"

namespace ketril {

namespace {

constexpr std::string_view kTableKey = "debugAdapters";

// Where a problem with the entry `language` is: at its name after the table's key, or at
// the table's key, or at the start of the file.
std::size_t offsetOfEntry(std::string_view text, std::string_view language) {
    std::size_t table = text.find("\"" + std::string(kTableKey) + "\"");
    if (table == std::string_view::npos) return 0;
    if (language.empty()) return table;
    std::size_t entry = text.find(toJsonText(nlohmann::json(std::string(language))), table + kTableKey.size() + 2);
    return entry == std::string_view::npos ? table : entry;
}

bool isTextList(const nlohmann::json& value) {
    if (!value.is_array() || value.empty()) return false;
    for (const auto& item : value)
        if (!item.is_string() || item.get_ref<const std::string&>().empty()) return false;
    return true;
}

std::vector<std::string> texts(const nlohmann::json& list) {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(item.get<std::string>());
    return result;
}

// Lays one entry of the file over `entry`; the reason it cannot be used, or empty text.
std::string applyEntry(DebugAdapterEntry& entry, const nlohmann::json& value, bool builtIn) {
    if (!value.is_object()) return "must be an object";
    if (auto command = value.find("command"); command != value.end()) {
        if (!isTextList(*command)) return "\"command\" must be a non-empty list of non-empty texts";
        entry.command = texts(*command);
    } else if (!builtIn) {
        return "has no \"command\" (a list: the program, then its arguments)";
    }
    if (auto extensions = value.find("fileExtensions"); extensions != value.end()) {
        if (!isTextList(*extensions)) return "\"fileExtensions\" must be a list of texts such as \".py\"";
        for (const auto& extension : *extensions)
            if (extension.get_ref<const std::string&>().front() != '.')
                return "\"fileExtensions\" must be a list of texts such as \".py\"";
        entry.fileExtensions = texts(*extensions);
    }
    if (auto launch = value.find("launch"); launch != value.end()) {
        if (!launch->is_object()) return "\"launch\" must be an object (the adapter's launch arguments)";
        entry.launch = *launch;
    }
    return {};
}

std::string located(std::string_view fileName, std::string_view text, std::size_t offset, std::string_view what) {
    TextPosition at = positionOfByte(text, offset);
    return std::string(fileName) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
           std::string(what) + "; the built-in debug adapters are used until it is fixed";
}

}  // namespace

std::map<std::string, DebugAdapterEntry> builtInDebugAdapters() {
    DebugAdapterEntry dart;
    dart.language = "dart";
    dart.command = {"flutter", "debug_adapter"};
    dart.fileExtensions = {".dart"};
    std::map<std::string, DebugAdapterEntry> entries;
    entries.emplace(dart.language, std::move(dart));
    return entries;
}

DebugAdapterTable mergeDebugAdapterSettings(std::optional<std::string_view> text, std::string_view fileName) {
    DebugAdapterTable table{builtInDebugAdapters(), {}};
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
    auto adapters = settings.find(kTableKey);
    if (adapters == settings.end()) return table;
    if (!adapters->is_object()) {
        table.settingsError = located(fileName, *text, offsetOfEntry(*text, ""),
                                      "\"debugAdapters\" must be an object that maps a language to its debug adapter");
        return table;
    }
    auto entries = table.entries;
    for (const auto& [language, value] : adapters->items()) {
        if (language.empty()) {
            table.settingsError = located(fileName, *text, offsetOfEntry(*text, ""), "a debug adapter has no language name");
            return table;
        }
        auto found = entries.find(language);
        bool builtIn = found != entries.end();
        DebugAdapterEntry entry = builtIn ? found->second : DebugAdapterEntry{};
        entry.language = language;
        if (std::string problem = applyEntry(entry, value, builtIn); !problem.empty()) {
            table.settingsError = located(fileName, *text, offsetOfEntry(*text, language),
                                          "the debug adapter for \"" + language + "\" " + problem);
            return table;
        }
        entries[language] = std::move(entry);
    }
    table.entries = std::move(entries);
    return table;
}

}  // namespace ketril

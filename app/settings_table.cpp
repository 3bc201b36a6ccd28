/*
 * Reads one language-to-program table from the settings text, hands each entry to a caller's
 * callback, and turns the first problem into a file:line:column message. Positions are found by
 * searching the raw text for the table's key and the entry's name, because the parsed JSON keeps
 * no offsets. readProgramFields, isTextList and textsOf check and copy the fields that every
 * table's entry shares.
 */
#include "app/settings_table.hpp"

#include "base/json_text.hpp"
#include "base/text_position.hpp"

namespace ketril {

namespace {

// Where a problem with the entry `language` of table `key` is: at its name after the
// table's key, or at the table's key, or at the start of the file, found in the text
// itself because the parsed value no longer knows its place.
std::size_t offsetOfEntry(std::string_view text, std::string_view key, std::string_view language) {
    // A missing key falls back to offset 0, the file's start.
    std::size_t table = text.find("\"" + std::string(key) + "\"");
    if (table == std::string_view::npos) return 0;
    if (language.empty()) return table;
    // The language is JSON-encoded so that quotes and escapes match the file's own form; the
    // search begins just past the quoted key, e.g. "languageServers" found at 10 starts at 10 + 15
    // + 2 = 27.
    std::size_t entry = text.find(toJsonText(nlohmann::json(std::string(language))), table + key.size() + 2);
    return entry == std::string_view::npos ? table : entry;
}

}  // namespace

std::string readSettingsTable(
    std::string_view text, std::string_view fileName, const SettingsTableNames& names,
    const std::function<std::string(const std::string& language, const nlohmann::json& value)>& apply) {
    // Every message passes through here: the byte offset becomes a line and column, and the fixed
    // tail names the built-in entries that stay in use.
    auto located = [&](std::size_t offset, std::string_view what) {
        TextPosition at = positionOfByte(text, offset);
        return std::string(fileName) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
               std::string(what) + "; the built-in " + std::string(names.entries) + " are used until it is fixed";
    };
    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's byte counts from 1 and names the last byte it read.
        std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
        std::string reason = error.what();
        // Keeps only the text after the first ": ", dropping the library's own prefix and
        // location, which located() supplies instead.
        if (std::size_t colon = reason.find(": "); colon != std::string::npos) reason.erase(0, colon + 2);
        return located(offset, "the settings file is not valid JSON (" + reason + ")");
    }
    if (!settings.is_object()) return located(0, "the settings file must hold a JSON object");
    auto table = settings.find(names.key);
    // A file without this table is not a problem: the built-in entries stand.
    if (table == settings.end()) return {};
    if (!table->is_object()) {
        return located(offsetOfEntry(text, names.key, ""),
                       "\"" + std::string(names.key) + "\" must be an object that maps " + std::string(names.maps));
    }
    // The first entry refused ends the walk, so entries after it are never handed to apply.
    for (const auto& [language, value] : table->items()) {
        // An empty name is refused before apply sees it and is pointed at the table's key, since
        // an empty text cannot be searched for.
        if (language.empty())
            return located(offsetOfEntry(text, names.key, ""), "a " + std::string(names.entry) + " has no language name");
        if (std::string problem = apply(language, value); !problem.empty()) {
            return located(offsetOfEntry(text, names.key, language),
                           "the " + std::string(names.entry) + " for \"" + language + "\" " + problem);
        }
    }
    return {};
}

// Fields absent from value leave command and fileExtensions as the caller filled them, so a
// built-in entry keeps its defaults. An entry that is not built in must supply "command".
std::string readProgramFields(const nlohmann::json& value, bool builtIn, std::string_view example,
                              std::vector<std::string>& command, std::vector<std::string>& fileExtensions) {
    if (auto found = value.find("command"); found != value.end()) {
        if (!isTextList(*found, true)) return "\"command\" must be a non-empty list of non-empty texts";
        command = textsOf(*found);
    } else if (!builtIn) {
        return "has no \"command\" (a list: the program, then its arguments)";
    }
    if (auto extensions = value.find("fileExtensions"); extensions != value.end()) {
        const std::string problem = "\"fileExtensions\" must be a list of texts such as \"" + std::string(example) + "\"";
        if (!isTextList(*extensions, true)) return problem;
        for (const auto& extension : *extensions)
            if (extension.get_ref<const std::string&>().front() != '.') return problem;
        fileExtensions = textsOf(*extensions);
    }
    return {};
}

// [] passes only without nonEmpty; ["a", ""] fails with it and passes without it.
bool isTextList(const nlohmann::json& value, bool nonEmpty) {
    if (!value.is_array() || (nonEmpty && value.empty())) return false;
    for (const auto& item : value)
        if (!item.is_string() || (nonEmpty && item.get_ref<const std::string&>().empty())) return false;
    return true;
}

// get<std::string> throws on a non-string item, so the list must be one that isTextList accepted.
std::vector<std::string> textsOf(const nlohmann::json& list) {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(item.get<std::string>());
    return result;
}

}  // namespace ketril

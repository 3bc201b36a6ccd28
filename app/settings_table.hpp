#pragma once

// The tables of the settings file (settings.json in the configuration folder) that map a
// language to a program: "languageServers", "debugAdapters". Each feature knows its own
// entry's fields; reading the file, finding the table and its entries, and saying where a
// problem is (file:line:column) are the same for every table and live here.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ketril {

struct SettingsTableNames {
    std::string_view key;         // "languageServers"
    std::string_view maps;        // "a language to its server"
    std::string_view entry;       // "language server"
    std::string_view entries;     // "language servers"
};

// Reads the table `names.key` of the settings file's text `text` (named `fileName` in
// messages) and hands each entry to `apply(language, value)`, in the file's order, which
// answers the reason the entry cannot be used or empty text. Returns the first problem as
// "FILE:LINE:COL: what; the built-in <entries> are used until it is fixed" (the file not
// JSON, not an object, the table not an object, an entry without a name or refused by
// `apply`), or empty text when every entry was taken.
[[nodiscard]] std::string readSettingsTable(
    std::string_view text, std::string_view fileName, const SettingsTableNames& names,
    const std::function<std::string(const std::string& language, const nlohmann::json& value)>& apply);

// Lays the table `names.key` of the settings file's text over `entries` (the built-in
// ones, by language): each entry of the file starts from the built-in one of its language
// (or a new one) and is handed to `apply(entry, value, builtIn)`, which fills it in and
// answers the reason it cannot be used, or empty text. Returns readSettingsTable's
// problem, and then leaves `entries` as they were; else every entry of the file is in.
template <class Entry, class Apply>
[[nodiscard]] std::string mergeSettingsTable(std::map<std::string, Entry>& entries, std::string_view text,
                                             std::string_view fileName, const SettingsTableNames& names,
                                             Apply apply) {
    auto merged = entries;
    std::string problem = readSettingsTable(text, fileName, names, [&](const std::string& language, const nlohmann::json& value) {
        auto found = merged.find(language);
        bool builtIn = found != merged.end();
        Entry entry = builtIn ? found->second : Entry{};
        entry.language = language;
        if (std::string refused = apply(entry, value, builtIn); !refused.empty()) return refused;
        merged[language] = std::move(entry);
        return std::string();
    });
    if (problem.empty()) entries = std::move(merged);
    return problem;
}

// Lays the fields every table's entry has over `command` and `fileExtensions`: "command"
// (the program, then its arguments; an entry that is not built in must have one) and
// "fileExtensions" (".py" style; `example` names one in the message). The reason they
// cannot be used, or empty text.
[[nodiscard]] std::string readProgramFields(const nlohmann::json& value, bool builtIn, std::string_view example,
                                            std::vector<std::string>& command, std::vector<std::string>& fileExtensions);

// Whether `value` is a list of texts; with `nonEmpty`, a non-empty list of non-empty texts.
[[nodiscard]] bool isTextList(const nlohmann::json& value, bool nonEmpty);

// The texts of a list that isTextList accepted.
[[nodiscard]] std::vector<std::string> textsOf(const nlohmann::json& list);

}  // namespace ketril

#pragma once

// Which program serves which language: Dart's entry is built in, and the user's settings
// file (settings.json in the configuration folder, key "languageServers") lays its entries
// over it. A settings file that is not JSON or holds a bad entry is reported with its line
// and column, and the built-in entries are used instead of any of its entries.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text_position.hpp"

namespace ketril {

struct LanguageEntry {
    std::string language;
    std::vector<std::string> command;  // the program, then its arguments
    std::vector<std::string> fileExtensions;
    nlohmann::json initializationOptions = nlohmann::json::object();
    nlohmann::json settings = nlohmann::json::object();
    std::optional<nlohmann::json> documentSelector;  // a list, when the entry names one
    std::vector<std::string> openWithServer;         // project files opened with the server
};

struct LanguageTable {
    std::map<std::string, LanguageEntry> entries;  // by language
    std::string settingsError;                     // empty when the file was usable or absent
};

// The entries that hold without a settings file. `programVersion` goes into Dart's
// --client-version argument.
[[nodiscard]] std::map<std::string, LanguageEntry> builtInLanguages(std::string_view programVersion);

// The built-in entries with the settings file's text `text` (named `fileName` in
// messages) laid over them; nothing for a file that does not exist.
[[nodiscard]] LanguageTable mergeLanguageSettings(std::optional<std::string_view> text, std::string_view fileName,
                                                  std::string_view programVersion);

// The content a new settings file starts with: valid JSON holding Dart's entry.
[[nodiscard]] std::string defaultSettingsText(std::string_view programVersion);

// The entry as GetLanguageServers lists it.
[[nodiscard]] nlohmann::json toJson(const LanguageEntry& entry);

}  // namespace ketril

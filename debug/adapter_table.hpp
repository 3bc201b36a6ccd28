#pragma once

// Which debug adapter serves which language: Dart's entry is built in (the Flutter tool's
// own adapter, `flutter debug_adapter`), and the user's settings file (settings.json in
// the configuration folder, key "debugAdapters") lays its entries over it. A settings
// file that is not JSON or holds a bad entry is reported with its line and column, and
// the built-in entries are used instead of any of its entries.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ketril {

struct DebugAdapterEntry {
    std::string language;
    std::vector<std::string> command;  // the program, then its arguments
    std::vector<std::string> fileExtensions;
    // The adapter's own launch arguments that the page sends in its `launch` request.
    nlohmann::json launch = nlohmann::json::object();
};

struct DebugAdapterTable {
    std::map<std::string, DebugAdapterEntry> entries;  // by language
    std::string settingsError;                         // empty when the file was usable or absent
};

// The entries that hold without a settings file.
[[nodiscard]] std::map<std::string, DebugAdapterEntry> builtInDebugAdapters();

// The built-in entries with the settings file's text `text` (named `fileName` in
// messages) laid over them; nothing for a file that does not exist.
[[nodiscard]] DebugAdapterTable mergeDebugAdapterSettings(std::optional<std::string_view> text,
                                                          std::string_view fileName);

}  // namespace ketril

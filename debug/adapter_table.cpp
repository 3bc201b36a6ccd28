/*
 * Builds the table of debug adapters by language: a built-in Dart entry that runs `flutter
 * debug_adapter` for ".dart" files, with the "debugAdapters" object of a settings text laid over
 * it by mergeSettingsTable, which checks each entry through applyEntry. With no text, the result
 * is just the built-in entries and an empty settingsError.
 */
#include "debug/adapter_table.hpp"

#include "app/settings_table.hpp"

namespace ketril {

namespace {

constexpr std::string_view kTableKey = "debugAdapters";

// Lays one entry of the file over `entry`; the reason it cannot be used, or empty text.
std::string applyEntry(DebugAdapterEntry& entry, const nlohmann::json& value, bool builtIn) {
    if (!value.is_object()) return "must be an object";
    // Any problem readProgramFields reports is returned as it stands, so the entry's "launch" is
    // never read for an entry whose command or extensions are unusable.
    if (std::string problem = readProgramFields(value, builtIn, ".py", entry.command, entry.fileExtensions);
        !problem.empty())
        return problem;
    // "launch" is optional: when it is absent, the entry keeps whatever launch object it already
    // held.
    if (auto launch = value.find("launch"); launch != value.end()) {
        if (!launch->is_object()) return "\"launch\" must be an object (the adapter's launch arguments)";
        entry.launch = *launch;
    }
    return {};
}

}  // namespace

std::map<std::string, DebugAdapterEntry> builtInDebugAdapters() {
    DebugAdapterEntry dart;
    dart.language = "dart";
    dart.command = {"flutter", "debug_adapter"};
    dart.fileExtensions = {".dart"};
    std::map<std::string, DebugAdapterEntry> entries;
    // Keyed by the language name, so a settings entry under "dart" meets this entry rather than
    // standing beside it.
    entries.emplace(dart.language, std::move(dart));
    return entries;
}

DebugAdapterTable mergeDebugAdapterSettings(std::optional<std::string_view> text, std::string_view fileName) {
    // settingsError starts empty and stays empty when there is no text.
    DebugAdapterTable table{builtInDebugAdapters(), {}};
    if (!text) return table;
    table.settingsError =
        mergeSettingsTable(table.entries, *text, fileName,
                           {kTableKey, "a language to its debug adapter", "debug adapter", "debug adapters"}, applyEntry);
    return table;
}

}  // namespace ketril

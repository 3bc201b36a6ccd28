/*
 * Checks mergeDebugAdapterSettings, which turns optional settings text into a table of debug
 * adapter entries plus an error text. With no text, only the built-in dart entry is present. A
 * settings file can add entries and replace single fields of a built-in one. A bad file or entry
 * gives an error located by file, line and column, and the table falls back to the built-in
 * entries alone.
 */
#include <gtest/gtest.h>

#include "debug/adapter_table.hpp"

namespace ketril {
namespace {

using nlohmann::json;

TEST(DebugAdapterTable, DartIsBuiltInAndTheSettingsFileAddsAndOverrides) {
    // std::nullopt means there is no settings text at all; the file name is still passed because
    // any error is prefixed with it.
    auto table = mergeDebugAdapterSettings(std::nullopt, "settings.json");
    EXPECT_TRUE(table.settingsError.empty());
    ASSERT_EQ(table.entries.count("dart"), 1u);
    EXPECT_EQ(table.entries["dart"].command, (std::vector<std::string>{"flutter", "debug_adapter"}));

    const std::string text = R"({"languageServers": {},
  "debugAdapters": {"python": {"command": ["python3", "-m", "debugpy.adapter"], "fileExtensions": [".py"],
                               "launch": {"program": "${file}", "console": "internalConsole"}},
                    "dart": {"fileExtensions": [".dart", ".dartx"]}}})";
    // The dart entry here names only fileExtensions, so the merge works field by field: its
    // extensions become exactly the two listed, while the command it omits keeps the built-in
    // value.
    table = mergeDebugAdapterSettings(text, "settings.json");
    EXPECT_EQ(table.settingsError, "");
    EXPECT_EQ(table.entries["python"].command, (std::vector<std::string>{"python3", "-m", "debugpy.adapter"}));
    EXPECT_EQ(table.entries["python"].launch, json({{"program", "${file}"}, {"console", "internalConsole"}}));
    EXPECT_EQ(table.entries["dart"].command, (std::vector<std::string>{"flutter", "debug_adapter"}))
        << "a built-in entry keeps its command when the file names none";
    EXPECT_EQ(table.entries["dart"].fileExtensions, (std::vector<std::string>{".dart", ".dartx"}));
}

TEST(DebugAdapterTable, ABadFileOrEntryIsReportedWhereItIsAndOnlyTheBuiltInEntriesHold) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Each location points at the key that names the bad value, not at the value itself. In the
    // third case, counting `{` as column 1, the key "python" starts at column 20. In the second
    // case, one space of indentation puts it at 2:2. A document that is not an object is reported
    // at 1:1.
    const Case cases[] = {
        {"{\"debugAdapters\": {\n  \"python\": {\"command\": []}}}",
         "settings.json:2:3: the debug adapter for \"python\" \"command\" must be a non-empty list of non-empty texts"},
        {"{\"debugAdapters\": {\n \"python\": {\"fileExtensions\": [\".py\"]}}}",
         "settings.json:2:2: the debug adapter for \"python\" has no \"command\" (a list: the program, then its arguments)"},
        {"{\"debugAdapters\": {\"python\": {\"command\": [\"p\"], \"launch\": []}}}",
         "settings.json:1:20: the debug adapter for \"python\" \"launch\" must be an object (the adapter's launch arguments)"},
        {"{\"debugAdapters\": []}",
         "settings.json:1:2: \"debugAdapters\" must be an object that maps a language to its debug adapter"},
        {"[]", "settings.json:1:1: the settings file must hold a JSON object"},
    };
    for (const auto& c : cases) {
        auto table = mergeDebugAdapterSettings(c.text, "settings.json");
        // Every error gets the same suffix, and the table keeps exactly one entry, dart.
        EXPECT_EQ(table.settingsError, c.error + "; the built-in debug adapters are used until it is fixed") << c.text;
        EXPECT_EQ(table.entries.size(), 1u) << c.text;
        EXPECT_EQ(table.entries.count("dart"), 1u) << c.text;
    }
    // For text that is not JSON, only the line-2 prefix and the phrase are checked, so the column
    // and the parser's own wording are left free.
    auto broken = mergeDebugAdapterSettings("{\n  \"debugAdapters\": {,}}", "settings.json");
    EXPECT_EQ(broken.settingsError.rfind("settings.json:2:", 0), 0u) << broken.settingsError;
    EXPECT_NE(broken.settingsError.find("not valid JSON"), std::string::npos);
}

}  // namespace
}  // namespace ketril

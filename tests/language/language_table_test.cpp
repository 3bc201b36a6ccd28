/*
 * Checks how mergeLanguageSettings builds the language table: a built-in Dart entry, overlaid by
 * any "languageServers" object from the settings file, with the third argument written into Dart's
 * command as the client version. A file that fails to parse or validate leaves only the built-in
 * table, and settingsError names the file, line and column. toJson and defaultSettingsText are
 * checked against the same built-in table, so the default file and the built-in entries must
 * agree.
 */
#include <gtest/gtest.h>

#include "language/language_table.hpp"

namespace ketril {
namespace {

// The built-in Dart command; its client version comes from the "9.8.7" passed to each merge below.
const std::vector<std::string> kDartCommand = {"dart", "language-server", "--protocol=lsp", "--client-id=ketril",
                                               "--client-version=9.8.7"};

TEST(LanguageTable, DartIsBuiltInAndTheFilesEntriesAreLaidOverIt) {
    // With no settings text at all (nullopt), the table holds only the built-in Dart entry and has
    // no error.
    LanguageTable none = mergeLanguageSettings(std::nullopt, "settings.json", "9.8.7");
    ASSERT_EQ(none.entries.size(), 1u);
    const LanguageEntry& dart = none.entries.at("dart");
    EXPECT_EQ(dart.command, kDartCommand);
    EXPECT_EQ(dart.fileExtensions, std::vector<std::string>{".dart"});
    EXPECT_EQ(dart.initializationOptions,
              (nlohmann::json{{"closingLabels", true}, {"outline", false}, {"flutterOutline", false},
                              {"suggestFromUnimportedLibraries", true}, {"onlyAnalyzeProjectsWithOpenFiles", false}}));
    EXPECT_EQ(dart.openWithServer, (std::vector<std::string>{"pubspec.yaml", "analysis_options.yaml"}));
    EXPECT_TRUE(none.settingsError.empty());

    // The file gives Dart only "settings", and adds a new language "c" with its own command.
    const char* file = R"({"languageServers": {
        "dart": {"settings": {"dart": {"lineLength": 100}}},
        "c": {"command": ["clangd", "--log=error"], "fileExtensions": [".c", ".h"],
              "documentSelector": [{"language": "c"}]}}})";
    LanguageTable merged = mergeLanguageSettings(file, "settings.json", "9.8.7");
    EXPECT_EQ(merged.settingsError, "");
    // The named key replaces the built-in one; the others stay.
    EXPECT_EQ(merged.entries.at("dart").command, kDartCommand);
    // Only the field the file names for Dart changes; the command and extensions keep their
    // built-in values.
    EXPECT_EQ(merged.entries.at("dart").settings, (nlohmann::json{{"dart", {{"lineLength", 100}}}}));
    EXPECT_EQ(merged.entries.at("dart").fileExtensions, std::vector<std::string>{".dart"});
    const LanguageEntry& c = merged.entries.at("c");
    EXPECT_EQ(c.command, (std::vector<std::string>{"clangd", "--log=error"}));
    // toJson writes every field, fills the ones the file left out with an empty object or list,
    // and adds the entry's key as "language".
    EXPECT_EQ(toJson(c), (nlohmann::json{{"language", "c"},
                                         {"command", {"clangd", "--log=error"}},
                                         {"fileExtensions", {".c", ".h"}},
                                         {"initializationOptions", nlohmann::json::object()},
                                         {"settings", nlohmann::json::object()},
                                         {"openWithServer", nlohmann::json::array()},
                                         {"documentSelector", {{{"language", "c"}}}}}));

    // Dart's own command from the file still tells the server who the client is.
    LanguageTable own = mergeLanguageSettings(R"({"languageServers": {"dart": {"command": ["/sdk/bin/dart", "language-server"]}}})",
                                              "settings.json", "9.8.7");
    // Only the two client flags are appended to a command taken from the file; the built-in
    // "--protocol=lsp" is not added.
    EXPECT_EQ(own.entries.at("dart").command,
              (std::vector<std::string>{"/sdk/bin/dart", "language-server", "--client-id=ketril", "--client-version=9.8.7"}));
}

// Every bad file must leave the table as built in: only "dart", and never "c", even where the "c"
// entry is valid apart from the fault.
TEST(LanguageTable, ABadFileIsNamedWithLineAndColumnAndTheDefaultsAreUsed) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const std::string tail = "; the built-in language servers are used until it is fixed";
    const Case cases[] = {
        {"not JSON", "{\n  \"languageServers\": {\n    \"c\": [1,,]\n  }\n}",
         "/cfg/settings.json:3:13: the settings file is not valid JSON (syntax error while parsing value - unexpected "
         "','; expected '[', '{', or a literal)" + tail},
        {"cut short", "{\"languageServers\": {", "/cfg/settings.json:1:22: the settings file is not valid JSON "
                                                   "(syntax error while parsing object key - unexpected end of input; "
                                                   "expected string literal)" + tail},
        {"columns count characters", "{\"é\u00e8\": x}",
         "/cfg/settings.json:1:8: the settings file is not valid JSON (syntax error while parsing value - invalid "
         "literal; last read: '\"\u00e9\u00e8\": x')" + tail},
        {"not an object", "[]", "/cfg/settings.json:1:1: the settings file must hold a JSON object" + tail},
        {"table not an object", "{\n \"languageServers\": []}",
         "/cfg/settings.json:2:2: \"languageServers\" must be an object that maps a language to its server" + tail},
        {"command not a list", "{\"languageServers\": {\n\n   \"c\": {\"command\": \"clangd\"}}}",
         "/cfg/settings.json:3:4: the language server for \"c\" \"command\" must be a non-empty list of non-empty "
         "texts" + tail},
        {"empty command", R"({"languageServers": {"c": {"command": []}}})",
         "/cfg/settings.json:1:22: the language server for \"c\" \"command\" must be a non-empty list of non-empty "
         "texts" + tail},
        {"command with a number", R"({"languageServers": {"c": {"command": ["clangd", 3]}}})",
         "/cfg/settings.json:1:22: the language server for \"c\" \"command\" must be a non-empty list of non-empty "
         "texts" + tail},
        {"no command for a new language", R"({"languageServers": {"c": {"fileExtensions": [".c"]}}})",
         "/cfg/settings.json:1:22: the language server for \"c\" has no \"command\" (a list: the program, then its "
         "arguments)" + tail},
        {"extension without a dot", R"({"languageServers": {"c": {"command": ["clangd"], "fileExtensions": ["c"]}}})",
         "/cfg/settings.json:1:22: the language server for \"c\" \"fileExtensions\" must be a list of texts such as "
         "\".c\"" + tail},
        {"options not an object", R"({"languageServers": {"dart": {"initializationOptions": true}}})",
         "/cfg/settings.json:1:22: the language server for \"dart\" \"initializationOptions\" must be an object" + tail},
    };
    for (const Case& c : cases) {
        LanguageTable table = mergeLanguageSettings(c.text, "/cfg/settings.json", "1.0.0");
        EXPECT_EQ(table.settingsError, c.error) << c.name;
        EXPECT_EQ(table.entries.size(), 1u) << c.name;
        EXPECT_EQ(table.entries.count("dart"), 1u) << c.name;
        EXPECT_EQ(table.entries.count("c"), 0u) << c.name;
    }
}

TEST(LanguageTable, TheDefaultFileIsJsonThatGivesTheBuiltInTable) {
    std::string text = defaultSettingsText("9.8.7");
    // With exceptions turned off, invalid text gives a discarded value, so the assertion fails and
    // shows the text instead of throwing.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << text;
    LanguageTable table = mergeLanguageSettings(text, "settings.json", "9.8.7");
    EXPECT_EQ(table.settingsError, "");
    // The comparison goes through toJson, so every field of the entry counts.
    EXPECT_EQ(toJson(table.entries.at("dart")), toJson(builtInLanguages("9.8.7").at("dart")));
}

}  // namespace
}  // namespace ketril

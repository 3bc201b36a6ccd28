/*
 * Runs LanguageServers against a Python script that plays a language server, checking how the
 * service starts it, relays messages, reports crashes, restarts and gives up, bounds input and
 * logs, and reads its settings. Each test writes settings or a dart program, starts the service
 * through LanguageFixture, opens a language and sends raw JSON-RPC text. It then waits on recorded
 * state and message events. The script's record file then shows what the server process received
 * and in which order.
 */
#include <gtest/gtest.h>

#include "app/framed_process.hpp"
#include "tests/language/language_fixture.hpp"

namespace ketril::testing {
namespace {

using nlohmann::json;

class LanguageServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (onWindows()) GTEST_SKIP() << "the stand-in server runs through python3 and POSIX scripts";
    }

    // A `dart` on a folder of its own that runs the stand-in with `script`.
    std::string standInDart(const json& script) {
        // The script file sits in the scratch folder, so the dart program reaches it by absolute
        // path.
        const std::filesystem::path bin = fixture.scratch() / "dart-bin";
        writeFile(fixture.scratch() / "dart-script.json", script.dump());
        // exec replaces the shell with python3, so the process the service starts and ends is the
        // script itself, and "$@" passes on the arguments the service gives dart, which the script
        // records.
        writeFile(bin / "dart", "#!/bin/sh\nexec python3 '" + standInScript() + "' --record '" + record.string() +
                                    "' --script '" + (fixture.scratch() / "dart-script.json").string() + "' \"$@\"\n");
        // Without the execute bit the service could not run it; owner_all gives read, write and
        // execute to the owner only.
        std::filesystem::permissions(bin / "dart", std::filesystem::perms::owner_all);
        // The folder goes to start as the shell search path, which is where the service looks for
        // dart.
        return bin.string();
    }

    static std::string text(const json& message) { return message.dump(); }

    LanguageFixture fixture;
    // Declared after fixture, so scratch() is usable when this initializer runs.
    const std::filesystem::path record = fixture.scratch() / "received.jsonl";
};

TEST_F(LanguageServersTest, DartStartsInTheProjectWithItsClientArgumentsAndRelaysWholeMessages) {
    json script = json::parse(readFileText(std::string(KETRIL_SOURCE_DIR) + "/tests/support/lsp_stand_in_dart.json"));
    // An extra start action writes a line to standard error, which the log check at the end looks
    // for.
    script["start"] = {{{"stderr", "stand-in: analysis server starting\n"}}};
    LanguageServers& servers = fixture.start(standInDart(script));

    auto opened = servers.open("dart");
    ASSERT_TRUE(opened) << opened.error().message;
    const std::string id = (*opened)["server"];
    const std::string root = fixture.project().string();
    EXPECT_EQ((*opened)["language"], "dart");
    EXPECT_EQ((*opened)["rootPath"], root);
    EXPECT_EQ((*opened)["rootUri"], "file://" + root);
    EXPECT_EQ((*opened)["initializationOptions"]["closingLabels"], true);
    EXPECT_EQ((*opened)["initializationOptions"]["suggestFromUnimportedLibraries"], true);
    EXPECT_EQ((*opened)["fileExtensions"], json({".dart"}));
    EXPECT_EQ((*opened)["openWithServer"], json({"pubspec.yaml", "analysis_options.yaml"}));
    EXPECT_FALSE(opened->contains("documentSelector"));
    // value_or(json()) turns a failed open into null, whose ["server"] is null and fails the
    // comparison instead of throwing.
    EXPECT_EQ(servers.open("dart").value_or(json())["server"], id) << "a running server is not started twice";

    std::string uri = "file://" + root + "/lib/main.dart";
    json initialize = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                       {"params", {{"rootUri", (*opened)["rootUri"]},
                                   {"initializationOptions", (*opened)["initializationOptions"]}}}};
    ASSERT_TRUE(servers.send(id, text(initialize)));
    auto answer = fixture.waitForMessage(id, [](const json& m) { return m.value("id", json()) == 1; });
    EXPECT_EQ(answer["result"]["serverInfo"]["name"], "Dart SDK LSP Analysis Server (stand-in)");
    ASSERT_TRUE(servers.send(id, R"({"jsonrpc":"2.0","method":"initialized","params":{}})"));
    // A text with characters of several bytes: the length goes in bytes.
    json open = {{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                 {"params", {{"textDocument", {{"uri", uri}, {"languageId", "dart"}, {"version", 1},
                                               {"text", "// \u00e9\u4e2d\U0001F600\nvoid main() {}\n"}}}}}};
    ASSERT_TRUE(servers.send(id, text(open)));

    // waitForMessage rescans all recorded events, so the order in which these notifications arrive
    // does not matter here.
    auto labels = fixture.waitForMessage(id, [](const json& m) {
        return m.value("method", "") == "dart/textDocument/publishClosingLabels";
    });
    EXPECT_EQ(labels["params"]["uri"], uri);
    EXPECT_EQ(labels["params"]["labels"][0]["label"], "Column");
    EXPECT_FALSE(fixture.waitForMessage(id, [](const json& m) {
        return m.value("method", "") == "$/analyzerStatus" && m["params"]["isAnalyzing"] == false;
    }).is_null());
    EXPECT_FALSE(fixture.waitForMessage(id, [](const json& m) { return m.value("method", "") == "$/progress"; }).is_null());

    // What the server got: its arguments, its folder, and the messages whole and in order.
    auto entries = recorded(record);
    // Entry 0 holds argv and cwd; the messages follow as received: initialize, initialized, then
    // didOpen at index 3.
    ASSERT_GE(entries.size(), 4u);
    // argv has no program name: the default command's arguments, then the client id and the
    // programVersion 9.8.7 set by the fixture.
    EXPECT_EQ(entries[0]["argv"], json({"language-server", "--protocol=lsp", "--client-id=ketril", "--client-version=9.8.7"}));
    EXPECT_EQ(entries[0]["cwd"], root);
    EXPECT_EQ(entries[1]["received"]["params"]["initializationOptions"]["closingLabels"], true);
    // The text arrives unchanged only if the framing counted its length in bytes; a count in
    // characters would cut the body short.
    EXPECT_EQ(entries[3]["received"]["params"]["textDocument"]["text"], "// \u00e9\u4e2d\U0001F600\nvoid main() {}\n");

    // A change of project ends it politely: shutdown, exit, then "stopped".
    fixture.changeProject(fixture.scratch().string());
    EXPECT_FALSE(fixture.waitForState(id, "stopped").is_null());
    auto methods = receivedMethods(record);
    ASSERT_GE(methods.size(), 2u);
    // Only the last two methods are checked, since shutdown and exit come after everything sent
    // before.
    EXPECT_EQ(std::vector<std::string>(methods.end() - 2, methods.end()), (std::vector<std::string>{"shutdown", "exit"}));
    EXPECT_FALSE(servers.send(id, "{}")) << "a stopped server takes no more messages";
    // The log file is named after the language and kept under logs in the data folder.
    EXPECT_NE(readFileText(servers.logPath("dart")).find("stand-in: analysis server starting\n"), std::string::npos)
        << "standard error goes to the log";
    EXPECT_EQ(servers.logPath("dart"), (fixture.dataFolder() / "logs" / "language-dart.log").string());
}

TEST_F(LanguageServersTest, DartThatCannotBeFoundIsUnavailableWithOneTerminalLine) {
    // Both the process search path and the shell search path name folders that do not exist, so
    // dart is found in neither.
    SearchPathOverride own((fixture.scratch() / "nothing").string());
    LanguageServers& servers = fixture.start((fixture.scratch() / "nothing-either").string());
    auto first = servers.open("dart");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message.rfind("Dart analysis unavailable: dart is not on the search path", 0), 0u)
        << first.error().message;
    // A second attempt fails too; there is one unavailable state for each attempt but only one
    // terminal line.
    EXPECT_FALSE(servers.open("dart"));
    auto states = fixture.states();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], json({"", "dart", "unavailable", first.error().message}));
    EXPECT_EQ(fixture.lines(), std::vector<std::string>{"[language] " + first.error().message});

    // A language with no settings entry and no built-in entry gives a message naming the settings
    // file.
    auto unknown = servers.open("cobol");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "No language server is set for \"cobol\". Add one under \"languageServers\" in " +
                                           (fixture.dataFolder() / "settings.json").string() + ".");
}

TEST_F(LanguageServersTest, ACrashedServerIsStartedAgainWithANewIdAndGivenUpAfterThreeRestarts) {
    // The script exits with status 3 on test/crash, so a single notification causes each crash.
    fixture.useStandIn("stand", record, json{{"on", {{"test/crash", {{{"exit", 3}}}}}}});
    LanguageServers& servers = fixture.start();
    auto opened = servers.open("stand");
    ASSERT_TRUE(opened) << opened.error().message;
    const std::string first = (*opened)["server"];
    ASSERT_TRUE(servers.send(first, R"({"jsonrpc":"2.0","method":"test/crash"})"));

    auto crashed = fixture.waitForState(first, "crashed");
    EXPECT_EQ(crashed[3], "The stand language server ended by itself (exit status 3).");
    EXPECT_FALSE(fixture.waitForState(first, "restarting").is_null());
    // The restarted server has a new id, so it is found by language and state with any id but the
    // first.
    auto running = fixture.waitForState([&](const json& s) { return s[1] == "stand" && s[2] == "running" && s[0] != first; });
    ASSERT_FALSE(running.is_null());
    const std::string second = running[0];
    EXPECT_EQ(servers.open("stand").value_or(json())["server"], second) << "the page re-initializes on the new id";
    // The old id is gone for good: sending to it fails.
    EXPECT_FALSE(servers.send(first, "{}"));

    // Three more crashes within the window: the fourth is not restarted.
    std::string current = second;
    // Crashes 2 to 4 follow the first within moments; the fourth within the window makes the
    // service mark the server failed instead of restarting it.
    for (int crash = 2; crash <= 4; ++crash) {
        ASSERT_TRUE(servers.send(current, R"({"jsonrpc":"2.0","method":"test/crash"})")) << crash;
        ASSERT_FALSE(fixture.waitForState(current, "crashed").is_null()) << crash;
        if (crash == 4) break;
        auto next = fixture.waitForState([&](const json& s) {
            // At each pass these three ids cover every id used so far, so the match is the server
            // started after this crash.
            return s[2] == "running" && s[0] != first && s[0] != second && s[0] != current;
        });
        ASSERT_FALSE(next.is_null()) << crash;
        current = next[0];
    }
    auto failed = fixture.waitForState(current, "failed");
    ASSERT_FALSE(failed.is_null());
    EXPECT_EQ(failed[3].get<std::string>().rfind("The stand language server stopped 4 times within 3 minutes", 0), 0u);
    // Once failed, open refuses with the same detail the failed state carried.
    auto refused = servers.open("stand");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, failed[3].get<std::string>());

    // A restart by hand starts it afresh.
    auto again = servers.restart("stand");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_NE((*again)["server"], current);
    // The new id accepts messages, so the manual restart left a running process.
    EXPECT_TRUE(servers.send((*again)["server"].get<std::string>(), R"({"jsonrpc":"2.0","method":"initialized"})"));
}

TEST_F(LanguageServersTest, AServerThatBreaksTheFramingEndsInErrorWithItsReasonAndNothingHangs) {
    // The actions the script runs on test/break, the state expected, and that state's exact
    // detail.
    struct Case {
        const char* name;
        json actions;
        const char* state;
        std::string detail;
    };
    // In the 2 GB case the script sleeps after its header, so the error comes from the announced
    // size, not from the process ending; the last case sends 11 bytes, {"jsonrpc":, of the 100
    // announced, then exits.
    const Case cases[] = {
        {"garbage", {{{"raw", "this is no header\r\n\r\n"}}}, "error",
         "The stand language server broke the protocol: the peer sent a header line without a colon. It was ended and "
         "counts as a crash."},
        {"a header without Content-Length", {{{"raw", "Content-Type: application/json\r\n\r\n{}"}}}, "error",
         "The stand language server broke the protocol: the peer sent a message without a Content-Length header. It "
         "was ended and counts as a crash."},
        {"a 2 GB body", {{{"raw", "Content-Length: 2147483648\r\n\r\n{\"jsonrpc\""}}, {{"sleep", 30}}}, "error",
         "The stand language server broke the protocol: the peer announced a message of 2147483648 bytes, more than "
         "the 64 MiB that are read. It was ended and counts as a crash."},
        {"death in the middle of a message", {{{"raw", "Content-Length: 100\r\n\r\n{\"jsonrpc\":"}}, {{"exit", 0}}},
         "crashed",
         "The stand language server ended by itself (exit status 0); the peer ended in the middle of a message (11 of "
         "100 bytes)."},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so the states, records and service of one case cannot
        // reach the next.
        LanguageFixture each;
        each.useStandIn("stand", each.scratch() / "record.jsonl", json{{"on", {{"test/break", c.actions}}}});
        LanguageServers& servers = each.start();
        auto opened = servers.open("stand");
        ASSERT_TRUE(opened) << c.name << ": " << opened.error().message;
        const std::string id = (*opened)["server"];
        ASSERT_TRUE(servers.send(id, R"({"jsonrpc":"2.0","method":"test/break"})")) << c.name;
        auto state = each.waitForState(id, c.state);
        ASSERT_FALSE(state.is_null()) << c.name;
        EXPECT_EQ(state[3], c.detail) << c.name;
        // Every case, the protocol errors included, is followed by a restarting state.
        EXPECT_FALSE(each.waitForState(id, "restarting").is_null()) << c.name << ": counted as a crash";
        EXPECT_FALSE(servers.send(id, "{}")) << c.name;
        each.stop();  // joins every thread: a hang here fails the test by its timeout
    }
}

TEST_F(LanguageServersTest, InputIsQueuedWithoutWaitingAndBoundedWhenTheServerReadsNothing) {
    // The script sleeps 60 seconds at start and reads nothing meanwhile, so the input sent below
    // piles up.
    fixture.useStandIn("stand", record, json{{"start", {{{"sleep", 60}}}}});
    LanguageServers& servers = fixture.start();
    auto opened = servers.open("stand");
    ASSERT_TRUE(opened) << opened.error().message;
    const std::string id = (*opened)["server"];
    // 10u << 20 is 10485760 bytes of text; the first send is queued, and the second goes over the
    // bound and fails at once instead of blocking.
    const std::string large = "{\"text\":\"" + std::string(10u << 20, 'x') + "\"}";
    EXPECT_TRUE(servers.send(id, large));
    auto over = servers.send(id, large);
    ASSERT_FALSE(over);
    EXPECT_NE(over.error().message.find("the language server is not reading its input"), std::string::npos)
        << over.error().message;
    auto unknown = servers.send("stand-99", "{}");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "no language server \"stand-99\" is running");
    // A server that answers nothing is ended after the bounded waits.
    fixture.changeProject(fixture.scratch().string());
    EXPECT_FALSE(fixture.waitForState(id, "stopped").is_null());
}

TEST_F(LanguageServersTest, TheErrorLogIsMovedAsideWhenItGrowsLarge) {
    // Three 1 MiB pieces of standard error, one letter each, so the order of the parts after the
    // move can be checked.
    const std::size_t piece = 1u << 20;
    json actions = json::array();
    for (char letter : {'a', 'b', 'c'}) actions.push_back({{"stderr", std::string(piece, letter)}});
    fixture.useStandIn("stand", record, json{{"start", actions}});
    LanguageServers& servers = fixture.start();
    auto opened = servers.open("stand");
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(servers.send((*opened)["server"].get<std::string>(), R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
    // An answer to initialize shows the process is up and reading.
    ASSERT_FALSE(fixture.waitForMessage((*opened)["server"], [](const json& m) { return m.contains("result"); }).is_null());
    fixture.stop();  // every byte of standard error has been read once it returns

    const std::string log = readFileText(fixture.dataFolder() / "logs" / "language-stand.log");
    const std::string aside = readFileText(fixture.dataFolder() / "logs" / "language-stand.log.1");
    // The older bytes are in .1 and the newer in the log, neither over kLargestLog, and together
    // they hold all 3 MiB in order.
    EXPECT_LE(log.size(), FramedProcess::kLargestLog);
    EXPECT_LE(aside.size(), FramedProcess::kLargestLog);
    EXPECT_EQ(aside + log, std::string(piece, 'a') + std::string(piece, 'b') + std::string(piece, 'c'));
}

TEST_F(LanguageServersTest, ABadSettingsFileIsReportedOnceAndTheBuiltInTableUsed) {
    writeFile(fixture.dataFolder() / "settings.json", "{\n  \"languageServers\": {\n    \"c\": {\"command\": []}\n  }\n}\n");
    LanguageServers& servers = fixture.start();
    json table = servers.table();
    const std::string error = (fixture.dataFolder() / "settings.json").string() +
                              ":3:5: the language server for \"c\" \"command\" must be a non-empty list of non-empty "
                              "texts; the built-in language servers are used until it is fixed";
    EXPECT_EQ(table["settingsError"], error);
    // Only the built-in dart entry remains in the table.
    ASSERT_EQ(table["languageServers"].size(), 1u);
    EXPECT_EQ(table["languageServers"][0]["language"], "dart");
    (void)servers.table();
    EXPECT_EQ(fixture.lines(), std::vector<std::string>{"[language] " + error});

    // A program that does not exist: a clear message, and the state says so.
    writeFile(fixture.dataFolder() / "settings.json", R"({"languageServers": {"c": {"command": ["/no/such/clangd"]}}})");
    // The file is read again on each table call: once it is valid, settingsError is null.
    EXPECT_EQ(servers.table()["settingsError"], nullptr);
    auto missing = servers.open("c");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "The c language server cannot start: the program /no/such/clangd named in " +
                                           (fixture.dataFolder() / "settings.json").string() +
                                           " does not exist or cannot be run. Correct its \"command\" there.");
    // The failure to start also shows as an unavailable state with an empty server id.
    EXPECT_EQ(fixture.states().back(), json({"", "c", "unavailable", missing.error().message}));
}

TEST_F(LanguageServersTest, OpenSettingsFileWritesTheDefaultsOnlyWhenTheFileIsMissing) {
    LanguageServers& servers = fixture.start();
    // With no settings file yet, the defaults are written and the path returned.
    auto path = servers.openSettingsFile();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (fixture.dataFolder() / "settings.json").string());
    auto written = json::parse(readFileText(*path), nullptr, false);
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written["languageServers"]["dart"]["command"], json({"dart", "language-server", "--protocol=lsp"}));
    // The written file is not readable by others.
    EXPECT_EQ(std::filesystem::status(*path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // An existing file is left as it is, even when it holds no languageServers.
    writeFile(*path, "{\"mine\": true}");
    EXPECT_EQ(servers.openSettingsFile().value_or(""), *path);
    EXPECT_EQ(readFileText(*path), "{\"mine\": true}");
}

}  // namespace
}  // namespace ketril::testing

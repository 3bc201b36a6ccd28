/*
 * Tests RunExtensionCommand, which finds a command by extension id and command id and sends it to
 * the app's shell. The fixture gives each test a ConfigHome, a PageRecorder set as the app's
 * context and a CapturedShellInput, so a test can check both the lines written to the shell and
 * the text shown in the terminal view. store writes an extension file into the config's extensions
 * folder, where it is searched along with the built-in extensions. The last test has no captured
 * shell.
 */
#include <gtest/gtest.h>

#include "extensions/extension_runner.hpp"
#include "tests/extensions/extension_fixtures.hpp"

namespace ketril {
namespace {

using testing::CapturedShellInput;
using testing::ConfigHome;
using testing::PageRecorder;
using testing::writeBytes;

class RunExtensionCommandTest : public ::testing::Test {
protected:
    // The context is set in the constructor, before any test body runs, so everything
    // RunExtensionCommand shows on the page reaches the recorder.
    RunExtensionCommandTest() { app.setCtx(page.ctx); }

    void store(const std::string& fileName, const std::string& json) { writeBytes(config.extensions() / fileName, json); }

    ConfigHome config;
    PageRecorder page;
    // Members are built in declaration order and shell is constructed from app, so app must stay
    // declared above shell.
    App app;
    CapturedShellInput shell{app};
};

TEST_F(RunExtensionCommandTest, WritesBuiltInCommandsWithADirectoryChangeOnlyWhenNeeded) {
    struct Case {
        const char* extension;
        const char* command;
        const char* path;
        std::vector<std::string> lines;
    };
    // The opened project path is the fallback folder when a case's path is blank, as the third
    // case shows with a path of three spaces.
    app.setProjectPath("/opened/q");
    // In the first form, for sh-style shells, the apostrophe is written by closing the quote,
    // escaping it and reopening the quote. In the second form, cd /d takes a double-quoted path.
    // doctor and firebase login get no cd line even when a path is given.
    const Case cases[] = {
        {"ketril.flutter.essentials", "doctor", "", {"flutter doctor -v"}},
        {"ketril.flutter.essentials", "pub-get", "/p it's",
         {testing::bySystem("cd -- '/p it'\\''s' && flutter pub get", "cd /d \"/p it's\" && flutter pub get")}},
        {"ketril.flutter.essentials", "pub-get", "   ",
         {testing::bySystem("cd -- '/opened/q' && flutter pub get", "cd /d \"/opened/q\" && flutter pub get")}},
        {"ketril.flutter.firebase", "login", "/p", {"firebase login"}},
        {"ketril.flutter.essentials", "clean", "/p",
         {testing::bySystem("cd -- '/p' && flutter clean && flutter pub get",
                            "cd /d \"/p\" && flutter clean && flutter pub get")}},
    };
    for (const auto& c : cases) {
        auto ran = RunExtensionCommand(app, c.extension, c.command, c.path);
        ASSERT_TRUE(ran) << c.command << ": " << ran.error().message;
        // Reading exactly as many lines as the case expects leaves any extra output to show up as
        // a mismatch in the next case.
        EXPECT_EQ(shell.readLines(c.lines.size()), c.lines) << c.command;
    }
    // Only the command echoes reach the terminal view.
    EXPECT_EQ(page.terminalText(), "flutter doctor -v\nflutter pub get\nflutter pub get\nfirebase login\n"
                                   "flutter clean && flutter pub get\n");
}

TEST_F(RunExtensionCommandTest, RefusesCommandsItCannotFindOrRun) {
    // This command exists but is empty, which gives a different error from a command that cannot
    // be found.
    store("mine.json", R"({"id":"mine","name":"Mine","commands":[
        {"id":"empty","command":""}]})");
    // The third and fourth cases show that both the extension id and the command id are matched
    // case-sensitively.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"no.such.extension", "doctor", "extension command not found"},
        {"ketril.flutter.essentials", "no-such-command", "extension command not found"},
        {"ketril.flutter.essentials", "Doctor", "extension command not found"},
        {"KETRIL.flutter.essentials", "doctor", "extension command not found"},
        {"mine", "empty", "extension command is empty"},
    };
    for (const auto& [extension, command, message] : cases) {
        auto ran = RunExtensionCommand(app, extension, command, "/p");
        ASSERT_FALSE(ran) << command;
        EXPECT_EQ(ran.error().message, message) << extension << " / " << command;
    }
    // Reading for 100 ms and getting nothing shows that no refused call wrote to the shell.
    EXPECT_EQ(shell.readFor(std::chrono::milliseconds(100)), "");
    EXPECT_EQ(page.terminalText(), "");
}

TEST_F(RunExtensionCommandTest, ShowsTheNoteOfAnUnsupportedCommandInstead) {
    // The shell check below shows that an unsupported command is not dispatched, whatever its
    // text. silent has no note, so the fixed fallback message is shown for it.
    store("notes.json", R"({"id":"notes","name":"Notes","commands":[
        {"id":"noted","command":"rm -rf /","unsupported":true,"note":"Not here."},
        {"id":"silent","unsupported":true}]})");
    ASSERT_TRUE(RunExtensionCommand(app, "notes", "noted", ""));
    ASSERT_TRUE(RunExtensionCommand(app, "notes", "silent", ""));
    EXPECT_EQ(page.terminalEvents(), (std::vector<std::string>{
                                         ">> [EXTENSION] Not here.\n",
                                         ">> [EXTENSION] This command is not supported by Ketril Builder yet.\n",
                                     }));
    EXPECT_EQ(shell.readFor(std::chrono::milliseconds(100)), "");
}

TEST_F(RunExtensionCommandTest, SearchesEveryExtensionSharingTheIdInCatalogueOrder) {
    // lint comes from a.json rather than b.json, while doctor comes from the built-in extension
    // rather than b.json. In each case the first match in catalogue order wins, regardless of the
    // order the files were written.
    store("b.json", R"({"id":"ketril.flutter.essentials","name":"Mine","commands":[
        {"id":"lint","command":"dart fix --apply","requiresProject":true},{"id":"doctor","command":"not this one"}]})");
    store("a.json", R"({"id":"ketril.flutter.essentials","name":"First","commands":[{"id":"lint","command":"first lint"}]})");
    ASSERT_TRUE(RunExtensionCommand(app, "ketril.flutter.essentials", "lint", "/p"));
    ASSERT_TRUE(RunExtensionCommand(app, "ketril.flutter.essentials", "doctor", "/p"));
    EXPECT_EQ(shell.readLines(2), (std::vector<std::string>{"first lint", "flutter doctor -v"}));

    // The stored file is read at every run, so a changed file runs with its new content.
    std::filesystem::remove(config.extensions() / "a.json");
    // With a.json gone, lint falls through to b.json, whose requiresProject flag adds the
    // directory change.
    ASSERT_TRUE(RunExtensionCommand(app, "ketril.flutter.essentials", "lint", "/p"));
    EXPECT_EQ(shell.readLines(1),
              (std::vector<std::string>{testing::bySystem("cd -- '/p' && dart fix --apply", "cd /d \"/p\" && dart fix --apply")}));
}

TEST_F(RunExtensionCommandTest, NeedsAProjectFolderOnlyWhenNoneCanBeFound) {
    // Without a path, an opened project or a known working folder, there is no folder
    // to run in.
    app.setWorkingFolder("");
    auto refused = RunExtensionCommand(app, "ketril.flutter.essentials", "pub-get", " ");
    auto ran = RunExtensionCommand(app, "ketril.flutter.essentials", "doctor", " ");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "open a Flutter project first");
    // doctor needs no folder, so it still runs where pub-get was refused.
    EXPECT_TRUE(ran);
    EXPECT_EQ(shell.readLines(1), std::vector<std::string>{"flutter doctor -v"});
}

TEST(RunExtensionCommandWithoutShell, DispatchesNothingAndReportsNothing) {
    ConfigHome config;
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    // Without a captured shell both calls still succeed, but nothing reaches the terminal view,
    // not even the command echo.
    EXPECT_TRUE(RunExtensionCommand(app, "ketril.flutter.essentials", "pub-get", "/p"));
    EXPECT_TRUE(RunExtensionCommand(app, "ketril.flutter.essentials", "doctor", ""));
    EXPECT_EQ(page.terminalText(), "");
}

}  // namespace
}  // namespace ketril

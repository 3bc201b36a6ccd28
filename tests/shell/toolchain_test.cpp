/*
 * Checks the toolchain commands. Each project command resolves its folder through
 * activeProjectPath, writes "cd to folder && command" as one line to the shell, and shows only the
 * command on the page. Doctor and devices are sent without a folder change, and RunDebug uses its
 * path exactly as given. The captured-pipe tests check the exact lines, including when many
 * threads send at once. The last tests use the scripted flutter for the version report and the
 * real shell for the working folder.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/command_shell.hpp"
#include "shell/toolchain.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::bySystem;
using testing::CapturedShellInput;
using testing::PageRecorder;

// shell must follow app, since its initializer uses app and members are built in declaration
// order.
class ToolchainLines : public ::testing::Test {
protected:
    ToolchainLines() { app.setCtx(page.ctx); }
    PageRecorder page;
    App app;
    CapturedShellInput shell{app};
};

// An empty or all-blank path falls back to the opened project. A path that has blanks at its ends
// but is not blank is used untrimmed.
TEST_F(ToolchainLines, ResolvesTheProjectFolderBeforeEachCommand) {
    app.setProjectPath("/projects/opened");
    PubGet(app, "");
    PubGet(app, "   ");
    PubGet(app, " /p/blank edges ");
    AnalyzeProject(app, "/p/x");
    EXPECT_EQ(shell.readLines(4), (std::vector<std::string>{
                                      bySystem("cd -- '/projects/opened' && flutter pub get",
                                               "cd /d \"/projects/opened\" && flutter pub get"),
                                      bySystem("cd -- '/projects/opened' && flutter pub get",
                                               "cd /d \"/projects/opened\" && flutter pub get"),
                                      bySystem("cd -- ' /p/blank edges ' && flutter pub get",
                                               "cd /d \" /p/blank edges \" && flutter pub get"),
                                      bySystem("cd -- '/p/x' && flutter analyze", "cd /d \"/p/x\" && flutter analyze"),
                                  }));
    // Only the commands are shown, never the directory changes.
    EXPECT_EQ(page.terminalText(), "flutter pub get\nflutter pub get\nflutter pub get\nflutter analyze\n");
}

TEST_F(ToolchainLines, FallsBackToTheWorkingDirectoryWithoutAProject) {
    // With no project set, an empty path or a path of only a tab resolves to the working folder,
    // and any other text is returned as given.
    EXPECT_EQ(activeProjectPath(app, ""), app.workingFolder());
    EXPECT_EQ(activeProjectPath(app, "\t"), app.workingFolder());
    EXPECT_EQ(activeProjectPath(app, "given"), "given");
}

TEST_F(ToolchainLines, WritesEachFixedCommand) {
    using Command = void (*)(App&, std::string_view);
    // Each function is called with "/p" and must write this command after the folder change.
    // CleanProject chains two commands after a single change.
    const std::pair<Command, const char*> commands[] = {
        {PubGet, "flutter pub get"},
        {PubUpgrade, "flutter pub upgrade"},
        {PubOutdated, "flutter pub outdated"},
        {AnalyzeProject, "flutter analyze"},
        {TestProject, "flutter test"},
        {FormatProject, "dart format ."},
        {CleanProject, "flutter clean && flutter pub get"},
        {RepairPubCache, "flutter pub cache repair"},
        {RunBuildRunner, "dart run build_runner build --delete-conflicting-outputs"},
        {OpenDevTools, "dart devtools"},
    };
    for (const auto& [command, line] : commands) {
        command(app, "/p");
        EXPECT_EQ(shell.readLines(1), (std::vector<std::string>{bySystem("cd -- '/p' && ", "cd /d \"/p\" && ") + line}));
    }
}

TEST_F(ToolchainLines, DoctorAndDevicesRunWhereverTheShellIs) {
    // These two are written with no folder change at all.
    FlutterDoctor(app);
    ListDevices(app);
    EXPECT_EQ(shell.readLines(2), (std::vector<std::string>{"flutter doctor -v", "flutter devices"}));
}

TEST_F(ToolchainLines, RunDebugTakesThePathAsGivenAndLowerCasesTheDevice) {
    app.setProjectPath("/not/used");
    // The empty path is kept and does not fall back to the project, and the device name is
    // lower-cased and quoted.
    RunDebug(app, "", "Windows");
    EXPECT_EQ(shell.readLines(1), (std::vector<std::string>{bySystem("cd -- '' && flutter run -d 'windows'",
                                                                      "cd /d \"\" && flutter run -d \"windows\"")}));
    EXPECT_EQ(page.terminalText(), bySystem("flutter run -d 'windows'\n", "flutter run -d \"windows\"\n"));
}

TEST_F(ToolchainLines, AnEmptyCommandOnlyChangesTheFolder) {
    // An empty command leaves only the folder change, and the page shows an empty line.
    RunFlutterCommand(app, "/p", "");
    EXPECT_EQ(shell.readLines(1), (std::vector<std::string>{bySystem("cd -- '/p'", "cd /d \"/p\"")}));
    EXPECT_EQ(page.terminalText(), "\n");
}

// Sixteen threads send commands with a folder change and sixteen send doctor. Every line that
// starts with a folder change must end with its own command, so the two parts of a line are never
// split by another thread's write.
TEST_F(ToolchainLines, ADirectoryChangeAndItsCommandStayTogetherUnderConcurrentCalls) {
    std::vector<std::thread> callers;
    for (int i = 0; i < 16; ++i)
        callers.emplace_back([this, i] { TestProject(app, "/p/" + std::to_string(i)); });
    for (int i = 0; i < 16; ++i) callers.emplace_back([this] { FlutterDoctor(app); });
    for (auto& caller : callers) caller.join();
    auto lines = shell.readLines(32);
    ASSERT_EQ(lines.size(), 32u);
    for (const auto& line : lines) {
        if (line.starts_with(bySystem("cd -- ", "cd /d "))) {
            EXPECT_TRUE(line.ends_with(bySystem("' && flutter test", "\" && flutter test"))) << line;
        }
    }
}

TEST(GetFlutterVersion, ReturnsTheToolsOwnReport) {
    // GetFlutterVersion returns the text of `flutter --version` unchanged.
    testing::StandInTools tools("Flutter 3.24.0 • channel stable\nTools • Dart 3.5.0\n");
    App app;
    EXPECT_EQ(GetFlutterVersion(app), "Flutter 3.24.0 • channel stable\nTools • Dart 3.5.0\n");
}

TEST(GetFlutterVersion, SaysUnknownWithoutTheTool) {
    // An empty folder as the whole search path leaves no flutter to run, which gives "Flutter
    // Unknown".
    testing::TempFolder empty;
    testing::SearchPathOverride path(empty.path().string());
    App app;
    EXPECT_EQ(GetFlutterVersion(app), "Flutter Unknown");
}

// Through the real shell, the stand-in tool shows the command ran in the project folder.
TEST(ToolchainInTheShell, RunsTheCommandInTheProjectFolder) {
    testing::StandInTools tools;
    testing::TempFolder project;
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    app.shell().start();
    // Waiting for the ready banner makes sure the shell is up before the command is sent.
    ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]"));
    PubGet(app, project.path().string());
    // The real shell's output lines end in \r\n. The @ part shows the folder the command ran in.
    EXPECT_TRUE(page.waitForTerminal("[flutter] pub get @ " + project.path().string() + "\r\n")) << page.terminalText();
    app.shell().stop();
}

}  // namespace
}  // namespace ketril

/*
 * Checks release builds. releaseCommand maps a target and a debug-info folder to one `flutter
 * build` command. BuildPlatform lower-cases the target, sends the command to the shell after
 * changing into the project folder, creates build/debug-info and reports two terminal messages.
 * The fixture records what reaches the page, and CapturedShellInput, where present, captures the
 * line the shell receives.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "shell/release_build.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::bySystem;
using testing::CapturedShellInput;
using testing::PageRecorder;

// The known targets are written bare and any other target is quoted as one word, including one
// with a trailing space, an empty one or one with shell characters. ios adds --no-codesign. web
// takes --base-href=./ in place of the debug-info flag, and every other target gets the quoted
// folder.
TEST(ReleaseCommand, OneCommandPerTarget) {
    // Target, then the command for bash and for cmd.exe.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"apk", "flutter build apk --release --obfuscate --split-debug-info='D'",
         "flutter build apk --release --obfuscate --split-debug-info=\"D\""},
        {"appbundle", "flutter build appbundle --release --obfuscate --split-debug-info='D'",
         "flutter build appbundle --release --obfuscate --split-debug-info=\"D\""},
        {"ios", "flutter build ios --release --no-codesign --obfuscate --split-debug-info='D'",
         "flutter build ios --release --no-codesign --obfuscate --split-debug-info=\"D\""},
        {"linux", "flutter build linux --release --obfuscate --split-debug-info='D'",
         "flutter build linux --release --obfuscate --split-debug-info=\"D\""},
        {"macos", "flutter build macos --release --obfuscate --split-debug-info='D'",
         "flutter build macos --release --obfuscate --split-debug-info=\"D\""},
        {"windows", "flutter build windows --release --obfuscate --split-debug-info='D'",
         "flutter build windows --release --obfuscate --split-debug-info=\"D\""},
        {"web", "flutter build web --release --base-href=./",
         "flutter build web --release --base-href=./"},
        {"fuchsia", "flutter build 'fuchsia' --release --obfuscate --split-debug-info='D'",
         "flutter build \"fuchsia\" --release --obfuscate --split-debug-info=\"D\""},
        {"apk ", "flutter build 'apk ' --release --obfuscate --split-debug-info='D'",
         "flutter build \"apk \" --release --obfuscate --split-debug-info=\"D\""},
        {"", "flutter build '' --release --obfuscate --split-debug-info='D'",
         "flutter build \"\" --release --obfuscate --split-debug-info=\"D\""},
        {"x; rm -rf ~", "flutter build 'x; rm -rf ~' --release --obfuscate --split-debug-info='D'",
         "flutter build \"x; rm -rf ~\" --release --obfuscate --split-debug-info=\"D\""},
    };
    // The failing target is printed with the mismatch.
    for (const auto& [target, posix, cmd] : cases) EXPECT_EQ(releaseCommand(target, "D"), bySystem(posix, cmd)) << target;
}

// Gives each test a temporary project folder and a page recording that is attached to the App.
class BuildPlatformTest : public ::testing::Test {
protected:
    BuildPlatformTest() { app.setCtx(page.ctx); }
    // Declared first so that it outlives the App, whose tasks may still write in it.
    testing::TempFolder project;
    PageRecorder page;
    App app;
};

// "APK" comes out as apk. The folder name holds a space, which shows that both the folder change
// and the debug-info path are quoted.
TEST_F(BuildPlatformTest, ReportsSendsTheCommandAndCreatesTheDebugInfoFolder) {
    std::filesystem::path folder = project.path() / "My App";
    CapturedShellInput shell(app);
    BuildPlatform(app, folder.string(), "APK");
    std::string debugInfo = (folder / "build" / "debug-info").string();
    const std::string command = bySystem("flutter build apk --release --obfuscate --split-debug-info='" + debugInfo + "'",
                                         "flutter build apk --release --obfuscate --split-debug-info=\"" + debugInfo + "\"");
    EXPECT_EQ(shell.readLines(1), (std::vector<std::string>{
                                      bySystem("cd -- '" + folder.string() + "' && ", "cd /d \"" + folder.string() + "\" && ") +
                                      command,
                                  }));
    ASSERT_TRUE(page.waitForTerminal(">> Build command sent to shell.\n"));
    // The page shows the header, then the command without the folder change, then the notice, in
    // that order.
    EXPECT_EQ(page.terminalEvents(), (std::vector<std::string>{
                                         ">> [RELEASE] Building Secured: apk\n",
                                         command + "\n",
                                         ">> Build command sent to shell.\n",
                                     }));
    // BuildPlatform created the debug-info folder itself.
    EXPECT_TRUE(std::filesystem::is_directory(debugInfo));
}

TEST_F(BuildPlatformTest, TheWebTargetStillGetsItsDebugInfoFolder) {
    CapturedShellInput shell(app);
    BuildPlatform(app, project.path().string(), "web");
    // The web command has no --split-debug-info flag, yet the folder is still made. It is polled
    // because it can appear after the line is written.
    EXPECT_TRUE(shell.readLines(1).at(0).ends_with(bySystem("'", "\"") + " && flutter build web --release --base-href=./"));
    EXPECT_TRUE(testing::eventually([&] { return std::filesystem::is_directory(project.path() / "build" / "debug-info"); }));
}

// With no input attached to the shell, no command text is shown, but the header and the notice
// still are.
TEST_F(BuildPlatformTest, WithoutAShellBothMessagesStillShow) {
    BuildPlatform(app, project.path().string(), "linux");
    ASSERT_TRUE(page.waitForTerminal(">> Build command sent to shell.\n"));
    EXPECT_EQ(page.terminalText(), ">> [RELEASE] Building Secured: linux\n>> Build command sent to shell.\n");
}

// Two identical calls are neither merged nor dropped.
TEST_F(BuildPlatformTest, TwoCallsGiveTwoBuilds) {
    CapturedShellInput shell(app);
    // A folder under the test's own, never one on the machine at large.
    const std::string folder = (project.path() / "p").string();
    BuildPlatform(app, folder, "ios");
    BuildPlatform(app, folder, "ios");
    auto lines = shell.readLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
    ASSERT_TRUE(testing::eventually([&] {
        auto text = page.terminalText();
        // The notice appears at least twice when its first and last positions differ.
        return text.find(">> Build command sent to shell.\n") != text.rfind(">> Build command sent to shell.\n");
    }));
}

}  // namespace
}  // namespace ketril

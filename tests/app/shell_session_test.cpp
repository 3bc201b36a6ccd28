#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "app/terminal_events.hpp"
#include "platform/shell_dialect.hpp"
#include "shell/command_shell.hpp"
#include "shell/toolchain.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using nlohmann::json;
using testing::PageRecorder;
using testing::TempFolder;

// Sets HOME for the test's life, so that the shell reads start-up files of the test's own.
class HomeOverride {
public:
    explicit HomeOverride(const std::string& home) : m_home("HOME", home) {}

private:
    testing::EnvironmentOverride m_home;
};

// The real bash on a pseudo-terminal, driven as the page drives it.
class ShellSessionTest : public ::testing::Test {
protected:
    void SetUp() override { startShell(); }

    void startShell() {
        app.setCtx(page.ctx);
        app.shell().start();
        ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\r\n")) << page.terminalText();
    }
    // The data of every event called `name`, in order.
    std::vector<json> events(std::string_view name) {
        std::vector<json> found;
        for (const auto& item : page.items())
            if (item["k"] == "e" && item["n"] == name) found.push_back(item["d"]);
        return found;
    }
    // Waits for the `count`-th command end and returns its exit status.
    std::optional<int> endStatus(size_t count) {
        std::optional<int> status;
        testing::eventually([&] {
            auto ends = events(kTerminalCommandEndEvent);
            if (ends.size() < count) return false;
            status = ends[count - 1][0].get<int>();
            return true;
        });
        return status;
    }
    bool waitUntilRunning() {
        return testing::eventually([&] { return app.shell().commandRunning(); });
    }

    testing::StandInTools tools;  // on the search path before the shell starts
    PageRecorder page;
    App app;
};

TEST_F(ShellSessionTest, ReportsEachCommandsStartAndEndAndNoMarkerReachesThePage) {
    ExecuteCommand(app, "echo )");  // a syntax error: no command runs, and the shell stays
    ExecuteCommand(app, "(exit 4)");
    ASSERT_EQ(endStatus(1), 4);
    ExecuteCommand(app, "printf 'ok\\n'");
    ASSERT_EQ(endStatus(2), 0);
    ASSERT_TRUE(page.waitForTerminal("ok\r\n"));
    auto starts = events(kTerminalCommandStartEvent);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], json::array({"(exit 4)"}));
    EXPECT_EQ(starts[1], json::array({"printf 'ok\\n'"}));
    auto ends = events(kTerminalCommandEndEvent);
    EXPECT_TRUE(ends[0][1].is_number_integer());
    EXPECT_GE(ends[0][1].get<std::int64_t>(), 0);
    std::string text = page.terminalText();
    EXPECT_NE(text.find("syntax error"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b]6973"), std::string::npos) << text;
}

TEST_F(ShellSessionTest, RefusesAFeaturesLineWhileACommandRunsAndStopEndsItWith130) {
    TempFolder project;
    ExecuteCommand(app, "sleep 30");
    ASSERT_TRUE(waitUntilRunning());
    PubGet(app, project.path().string());
    EXPECT_TRUE(page.waitForTerminal("[terminal] \"sleep 30\" is still running; press Stop to end it first.\n"));
    EXPECT_EQ(page.terminalText().find("flutter pub get"), std::string::npos);

    app.shell().stopCommand();
    ASSERT_EQ(endStatus(1), 130);
    // The shell survived, and the feature's line now runs in its folder.
    PubGet(app, project.path().string());
    EXPECT_TRUE(page.waitForTerminal("[flutter] pub get @ " + project.path().string() + "\r\n")) << page.terminalText();
}

TEST_F(ShellSessionTest, AnOpenQuoteIsReportedAndHoldsFeatureLinesUntilTheLineIsComplete) {
    TempFolder project;
    ExecuteCommand(app, "echo \"unbalanced");  // the shell waits for the closing quote
    ASSERT_TRUE(testing::eventually([&] { return app.shell().waitingForLine(); }));
    EXPECT_EQ(events(kTerminalContinuationEvent), std::vector<json>{json::array({true, "echo \"unbalanced"})});
    PubGet(app, project.path().string());
    EXPECT_TRUE(page.waitForTerminal(
        "[terminal] The shell is waiting for the rest of \"echo \"unbalanced\"; press Stop to cancel that line first.\n"))
        << page.terminalText();
    ExecuteCommand(app, "closing\"");  // typed: completes the command
    ASSERT_EQ(endStatus(1), 0);
    EXPECT_TRUE(page.waitForTerminal("unbalanced\r\nclosing\r\n")) << page.terminalText();
    EXPECT_EQ(events(kTerminalCommandStartEvent).at(0), json::array({"echo \"unbalanced"}));
    EXPECT_EQ(events(kTerminalContinuationEvent).back(), json::array({false, ""}));
    // Nothing is left counted as waiting: a feature's line runs again.
    PubGet(app, project.path().string());
    EXPECT_TRUE(page.waitForTerminal("[flutter] pub get @ " + project.path().string() + "\r\n")) << page.terminalText();
}

TEST_F(ShellSessionTest, StopCancelsAHalfTypedLineAndTheNextCommandIsAnswered) {
    TempFolder project;
    ExecuteCommand(app, "echo 'never printed");
    ASSERT_TRUE(testing::eventually([&] { return app.shell().waitingForLine(); }));
    app.shell().stopCommand();
    ASSERT_TRUE(testing::eventually([&] { return !app.shell().waitingForLine(); }));
    EXPECT_EQ(events(kTerminalContinuationEvent).back(), json::array({false, ""}));
    ExecuteCommand(app, "echo answered");
    ASSERT_TRUE(page.waitForTerminal("answered\r\n")) << page.terminalText();
    EXPECT_EQ(page.terminalText().find("never printed\r\n"), std::string::npos);
    // No command ran for the cancelled text; the typed one is the first.
    EXPECT_EQ(events(kTerminalCommandStartEvent).at(0), json::array({"echo answered"}));
    PubGet(app, project.path().string());
    EXPECT_TRUE(page.waitForTerminal("[flutter] pub get @ " + project.path().string() + "\r\n")) << page.terminalText();
}

TEST_F(ShellSessionTest, AFeaturesCommandIsNamedWithoutItsChangeOfFolder) {
    TempFolder project;
    // The stand-in flutter ends at once; a run that waits shows what the page is told.
    std::string line = "sleep 30";
    app.shell().runLine(line, line, project.path().string());
    ASSERT_TRUE(waitUntilRunning());
    EXPECT_EQ(events(kTerminalCommandStartEvent).at(0), json::array({"sleep 30"}));
    PubGet(app, project.path().string());
    EXPECT_TRUE(page.waitForTerminal("[terminal] \"sleep 30\" is still running; press Stop to end it first.\n"))
        << page.terminalText();
    app.shell().stopCommand();
    ASSERT_EQ(endStatus(1), 130);
}

TEST_F(ShellSessionTest, APasteIntoAProgramThatReadsNothingNeverHoldsUpTheCallerAndStopDropsIt) {
    ExecuteCommand(app, "sleep 120");
    ASSERT_TRUE(waitUntilRunning());
    // About 38 KB of lines and 70 keys: more than the terminal's input queue takes.
    std::string paste;
    for (int i = 0; paste.size() < 38'000; ++i) paste += "printf 'pasted-%s\\n' " + std::to_string(i) + "\n";
    auto typed = std::async(std::launch::async, [&] {
        app.shell().sendKeys(paste);
        for (int i = 0; i < 70; ++i) app.shell().sendKeys("k");
        // Past the bound the input is refused, with one line that says so.
        app.shell().sendKeys(std::string(ShellSession::kMostQueuedInput, 'x'));
        app.shell().sendKeys("y");
    });
    EXPECT_EQ(typed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(page.waitForTerminal("[terminal] The program in the terminal is not reading its input"));
    app.shell().stopCommand();
    ASSERT_EQ(endStatus(1), 130);
    ExecuteCommand(app, "echo alive");
    ASSERT_TRUE(page.waitForTerminal("alive\r\n")) << page.terminalText();
    // Nothing of the paste became a command once the program had gone.
    EXPECT_EQ(page.terminalText().find("pasted-0"), std::string::npos) << page.terminalText();
    EXPECT_EQ(events(kTerminalCommandStartEvent).size(), 2u);
    std::string text = page.terminalText();
    EXPECT_EQ(text.find("not reading its input"), text.rfind("not reading its input"));
}

TEST_F(ShellSessionTest, AQuerysAnswerReachesOnlyTheProgramThatAskedWhileItRuns) {
    // A program that asks and reads the answer gets it.
    ExecuteCommand(app, "bash -c 'printf \"\\033[c\"; IFS= read -rs -d c -t 10 reply; printf \"got %q\\n\" \"$reply\"'");
    ASSERT_TRUE(page.waitForTerminal("\x1b[c")) << page.terminalText();
    app.shell().answerQuery("\x1b[?1;2c");
    ASSERT_EQ(endStatus(1), 0);
    EXPECT_TRUE(page.waitForTerminal("got $'\\E[?1;2'\r\n")) << page.terminalText();

    // The shell itself asked (printf is built in), and what runs now is another program:
    // an answer arriving now is dropped instead of waiting for the next command line.
    ExecuteCommand(app, "printf '\\033[c'; sleep 2");
    ASSERT_TRUE(testing::eventually([&] { return events(kTerminalCommandStartEvent).size() == 2; }));
    ASSERT_TRUE(testing::eventually([&] { return page.terminalText().rfind("\x1b[c") > page.terminalText().find("\x1b[c"); }));
    app.shell().answerQuery("\x1b[?1;2c");
    ASSERT_EQ(endStatus(2), 0);
    ExecuteCommand(app, "echo hi");
    ASSERT_EQ(endStatus(3), 0);
    EXPECT_TRUE(page.waitForTerminal("hi\r\n"));
    EXPECT_EQ(page.terminalText().find("command not found"), std::string::npos) << page.terminalText();
    // No command at all: dropped.
    app.shell().answerQuery("\x1b[?1;2c");
    ExecuteCommand(app, "echo after");
    ASSERT_EQ(endStatus(4), 0);
    EXPECT_EQ(page.terminalText().find("command not found"), std::string::npos) << page.terminalText();
}

TEST_F(ShellSessionTest, ASecondStopEndsAProgramThatIgnoresInterrupts) {
    ExecuteCommand(app, "bash -c \"trap '' INT TERM; echo deaf; sleep 30\"");
    ASSERT_TRUE(page.waitForTerminal("deaf\r\n"));
    app.shell().stopCommand();
    EXPECT_TRUE(app.shell().commandRunning());  // ignored
    app.shell().stopCommand();                  // terminate, then kill after the grace
    ASSERT_EQ(endStatus(1), 128 + 9);
    ExecuteCommand(app, "echo alive");
    EXPECT_TRUE(page.waitForTerminal("alive\r\n"));
}

TEST_F(ShellSessionTest, TypedLinesAndKeysGoToTheRunningProgram) {
    ExecuteCommand(app, "read -r answer; echo \"got [$answer]\"");
    ASSERT_TRUE(waitUntilRunning());
    ExecuteCommand(app, "yes, go on");  // typed: not refused, read by the program
    ASSERT_TRUE(page.waitForTerminal("got [yes, go on]\r\n")) << page.terminalText();
    ASSERT_EQ(endStatus(1), 0);

    // Keys without a running command are dropped, so they never join the next line.
    app.shell().sendKeys("x");
    ExecuteCommand(app, "read -r -n 1 key; echo \" key [$key]\"");
    ASSERT_TRUE(waitUntilRunning());
    app.shell().sendKeys("r");
    EXPECT_TRUE(page.waitForTerminal(" key [r]\r\n")) << page.terminalText();
}

TEST_F(ShellSessionTest, AFeatureLearnsTheExitStatusOfItsLine) {
    EXPECT_EQ(app.shell().runLineToEnd("three", "(exit 3)"), 3);
    EXPECT_EQ(app.shell().runLineToEnd("ok", "true"), 0);
    auto syntaxError = app.shell().runLineToEnd("bad", "echo )");  // the shell rejects the line: no command
    ASSERT_FALSE(syntaxError);

    // A line refused while a command runs fails at once, as Busy.
    ExecuteCommand(app, "sleep 30");
    ASSERT_TRUE(waitUntilRunning());
    auto refused = app.shell().runLineToEnd("refused", "true");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Busy);
    app.shell().stopCommand();
    ASSERT_EQ(endStatus(3), 130);

    // A caller waiting for a long command is let go when the shell stops.
    std::thread waiter([&] {
        auto stopped = app.shell().runLineToEnd("long", "sleep 30");
        EXPECT_FALSE(stopped);
    });
    ASSERT_TRUE(waitUntilRunning());
    app.shell().stop();
    waiter.join();
}

TEST_F(ShellSessionTest, TheSizeReachesTheShellAndLaterShells) {
    ASSERT_TRUE(app.shell().resize(132, 43));
    EXPECT_FALSE(app.shell().resize(0, 10));
    ExecuteCommand(app, "stty size");
    ASSERT_TRUE(page.waitForTerminal("43 132\r\n"));
    ExecuteCommand(app, "exit");
    ASSERT_TRUE(page.waitForTerminal("[terminal] shell exited"));
    ExecuteCommand(app, "stty size");
    EXPECT_TRUE(page.waitForTerminal("[terminal] started a new shell in "));
    EXPECT_TRUE(testing::eventually([&] {
        auto text = page.terminalText();
        return text.find("43 132\r\n") != text.rfind("43 132\r\n");
    })) << page.terminalText();
}

TEST_F(ShellSessionTest, OutputPausesWhileThePageIsBehindAndResumes) {
    app.shell().consumed(0);
    // Six million characters: more than the page may fall behind by.
    ExecuteCommand(app, "head -c 6000000 /dev/zero | tr '\\0' 'a'; echo");
    ASSERT_TRUE(testing::eventually([&] { return app.shell().outputPaused(); })) << page.ctx->terminalCharactersSent();
    std::uint64_t sent = page.ctx->terminalCharactersSent();
    EXPECT_GT(sent, ShellSession::kMostUnshownCharacters);
    EXPECT_LE(sent, ShellSession::kMostUnshownCharacters + 2 * 4096 + 1024);
    EXPECT_TRUE(app.shell().commandRunning());  // the writer waits
    app.shell().consumed(sent);
    ASSERT_EQ(endStatus(1), 0);
    EXPECT_FALSE(app.shell().outputPaused());
}

TEST_F(ShellSessionTest, APageThatStartsCountingAfreshIsHeldToTheSameBound) {
    // Output sent before the page began counting (a page that loaded again) counts as shown.
    ExecuteCommand(app, "head -c 6000000 /dev/zero | tr '\\0' 'b'; echo");
    ASSERT_EQ(endStatus(1), 0);
    app.shell().consumed(0);
    std::uint64_t before = page.ctx->terminalCharactersSent();
    ExecuteCommand(app, "head -c 6000000 /dev/zero | tr '\\0' 'a'; echo");
    ASSERT_TRUE(testing::eventually([&] { return app.shell().outputPaused(); })) << page.ctx->terminalCharactersSent();
    std::uint64_t sent = page.ctx->terminalCharactersSent() - before;
    EXPECT_GT(sent, ShellSession::kMostUnshownCharacters);
    EXPECT_LE(sent, ShellSession::kMostUnshownCharacters + 2 * 4096 + 1024);
    // A report handled late, after a newer one, does not take the count back.
    app.shell().consumed(sent);
    app.shell().consumed(1);
    ASSERT_EQ(endStatus(2), 0);
    EXPECT_FALSE(app.shell().outputPaused());
}

TEST(ShellSessionStartUp, FindsFlutterWhereTheUsersStartUpFilesPutIt) {
    TempFolder home;
    HomeOverride homeOverride(home.path().string());
    std::filesystem::create_directories(home.path() / "sdk/flutter/bin");
    auto flutter = home.path() / "sdk/flutter/bin/flutter";
    std::ofstream(flutter) << "#!/bin/sh\necho 'Flutter 9.9.9 from the shell'\n";
    std::filesystem::permissions(flutter, std::filesystem::perms::owner_all);
    std::ofstream(home.path() / ".bashrc") << "export PATH=\"$HOME/sdk/flutter/bin:$PATH\"\n";

    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    app.shell().start();
    EXPECT_EQ(GetFlutterVersion(app), "Flutter 9.9.9 from the shell\n");
    ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\r\n"));
    EXPECT_EQ(page.terminalText().find("not on the search path"), std::string::npos) << page.terminalText();
}

TEST(ShellSessionStartUp, SaysOnceWhenFlutterIsNowhere) {
    TempFolder home;
    HomeOverride homeOverride(home.path().string());
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    app.shell().start();
    EXPECT_EQ(GetFlutterVersion(app), "Flutter Unknown");
    ASSERT_TRUE(page.waitForTerminal("[terminal] flutter is not on the search path. " +
                                     platform::hostShellDialect().searchPathAdvice() + ", then restart Ketril Builder."));
    ExecuteCommand(app, "exit");
    ASSERT_TRUE(page.waitForTerminal("[terminal] shell exited"));
    ExecuteCommand(app, "echo again");
    ASSERT_TRUE(page.waitForTerminal("again\r\n"));
    auto text = page.terminalText();
    EXPECT_EQ(text.find("not on the search path"), text.rfind("not on the search path")) << text;
}

TEST(ShellSessionStartUp, WithoutBashAPlainShellRunsOnPipes) {
    // A search path without bash; the fallback shell is named by its full path.
    TempFolder empty;
    testing::SearchPathOverride path(empty.path().string());
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    app.shell().start();
    ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\n")) << page.terminalText();
    ExecuteCommand(app, "echo plain; echo err >&2");
    EXPECT_TRUE(page.waitForTerminal("plain\nerr\n")) << page.terminalText();
}

TEST(ShellSessionLifetime, AnAppWithARunningCommandIsDestroyedCleanly) {
    PageRecorder page;
    {
        App app;
        app.setCtx(page.ctx);
        app.shell().start();
        ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\r\n"));
        ExecuteCommand(app, "sleep 300 & sleep 300");
        ASSERT_TRUE(testing::eventually([&] { return app.shell().commandRunning(); }));
    }  // must end the shell and join its threads, not hang on the background job
    SUCCEED();
}

}  // namespace
}  // namespace ketril

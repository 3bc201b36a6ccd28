/*
 * Runs programs on a pseudo-terminal, either real bash with the integration script or plain
 * commands under sh, and checks what comes back. TerminalUnderTest owns the terminal and a reader
 * thread. The thread passes each read through a marker parser and appends the text and markers
 * under one mutex, then wakes any waiter through a condition variable. Tests block on that shared
 * state with a timeout. IntegratedShellTest writes the script for a fresh token and starts bash
 * with HOME inside a temporary folder. It waits for the Ready marker before any line is typed.
 * Later markers report command starts, command ends with their status, continuations and the
 * search path.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/shell_integration.hpp"
#include "app/terminal_markers.hpp"
#include "platform/process.hpp"
#include "platform/pseudo_terminal.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using namespace std::chrono_literals;
using Kind = TerminalMarker::Kind;
using platform::Interruption;
using platform::PseudoTerminal;
using platform::PseudoTerminalOptions;

// A program on a pseudo-terminal with a reader that collects its output, split into
// text and markers, until the test ends.
class TerminalUnderTest {
public:
    // The token goes to the parser so it can tell markers from ordinary output. The reader thread
    // starts reading as soon as construction reaches it.
    TerminalUnderTest(std::unique_ptr<PseudoTerminal> terminal, std::string token)
        : m_terminal(std::move(terminal)), m_parser(token), m_reader([this] { readAll(); }) {}
    // Cancelling first lets the reader's blocked read return and its loop end, so join does not
    // wait on a program that is still running.
    ~TerminalUnderTest() {
        m_terminal->cancelReads();
        m_reader.join();
    }

    PseudoTerminal& terminal() { return *m_terminal; }

    // Returns a copy taken under the lock, so the caller can inspect it while the reader keeps
    // appending.
    std::string text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    std::vector<TerminalMarker> markers() {
        std::lock_guard lock(m_mutex);
        return m_markers;
    }
    // The predicate runs with the mutex held, both before sleeping and after each notify, so
    // conditions may read the members directly. The result is false if the condition still fails
    // after the timeout, which is 15 seconds unless given.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return condition(); });
    }
    // Searches all text collected so far, not only new output, so an occurrence printed by an
    // earlier command also satisfies it.
    bool waitForText(const std::string& needle) {
        return waitFor([&] { return m_text.find(needle) != std::string::npos; });
    }
    // Waits for the next marker of `kind` after the ones already seen, and returns it.
    std::optional<TerminalMarker> nextMarker(Kind kind) {
        // m_seen persists across calls, so each marker is returned at most once, and markers of
        // other kinds passed over here are never offered again. For example, with [Ready,
        // CommandStart, CommandEnd] and Ready already taken, nextMarker(CommandEnd) steps past
        // CommandStart and returns the end. The increment is inside the branch because returning
        // skips the loop's own ++m_seen. A timeout leaves found empty.
        std::optional<TerminalMarker> found;
        waitFor([&] {
            for (; m_seen < m_markers.size(); ++m_seen)
                if (m_markers[m_seen].kind == kind) {
                    found = m_markers[m_seen++];
                    return true;
                }
            return false;
        });
        return found;
    }
    // Set only by the reader's last, zero-count read.
    bool ended() {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    bool waitForEnd() {
        return waitFor([&] { return m_ended; });
    }
    // ASSERT_TRUE in a void helper returns only from this helper; the calling test carries on
    // after the failure is recorded.
    void type(std::string_view line) { ASSERT_TRUE(m_terminal->write(line)); }

private:
    // A zero-count read is still fed to the parser before the loop ends. Each piece is either
    // text, which is concatenated, or a marker, which is kept in arrival order. Waiters are woken
    // after every read, and once more on the last one.
    void readAll() {
        char buffer[4096];
        for (;;) {
            auto read = m_terminal->read(buffer, sizeof buffer);
            std::lock_guard lock(m_mutex);
            for (auto& piece : m_parser.feed(std::string_view(buffer, read.count))) {
                if (auto* text = std::get_if<std::string>(&piece))
                    m_text += *text;
                else
                    m_markers.push_back(std::get<TerminalMarker>(piece));
            }
            if (read.count == 0) {
                // Taken from the read's own flag, so a zero read that did not report an end leaves
                // m_ended false and waitForEnd times out.
                m_ended = read.ended;
                m_changed.notify_all();
                return;
            }
            m_changed.notify_all();
        }
    }

    std::unique_ptr<PseudoTerminal> m_terminal;
    TerminalMarkerParser m_parser;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    std::vector<TerminalMarker> m_markers;
    // Index of the first marker in m_markers that nextMarker has not yet examined.
    size_t m_seen = 0;
    bool m_ended = false;
    std::thread m_reader;  // last: starts once everything it uses exists
};

// The real bash with the integration script, in a home folder of the test's own.
class IntegratedShellTest : public ::testing::Test {
protected:
    // A new token is made on each start, so the script only recognises markers meant for this
    // shell. HOME and TERM are appended after any variables the caller passes. The terminal is 80
    // columns by 24 rows. If starting fails or Ready never arrives, the assertion returns early
    // from this helper.
    void startShell(std::vector<std::pair<std::string, std::string>> environment = {}) {
        std::string token = newMarkerToken();
        std::string script = (folder.path() / "integration.bash").string();
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before bash reads it.
        std::ofstream(script) << bashIntegrationScript(token);
        environment.emplace_back("HOME", home().string());
        environment.emplace_back("TERM", "xterm-256color");
        PseudoTerminalOptions options{bashIntegrationArguments(platform::findOnSearchPath("bash"), script), folder.path().string(),
                                      environment, 80, 24, false};
        auto terminal = PseudoTerminal::start(options);
        ASSERT_TRUE(terminal) << terminal.error().message;
        shell = std::make_unique<TerminalUnderTest>(std::move(*terminal), token);
        ASSERT_TRUE(shell->nextMarker(Kind::Ready)) << shell->text();
    }
    // Creates the folder on every call; creating one that already exists changes nothing, so
    // callers may use it freely.
    std::filesystem::path home() {
        auto path = folder.path() / "home";
        std::filesystem::create_directories(path);
        return path;
    }
    // Types `line` and returns the status of the command end that follows.
    std::optional<int> run(const std::string& line) {
        shell->type(line + "\n");
        auto end = shell->nextMarker(Kind::CommandEnd);
        if (!end) return std::nullopt;
        return end->status;
    }

    testing::TempFolder folder;
    std::unique_ptr<TerminalUnderTest> shell;
};

TEST_F(IntegratedShellTest, AMistypedLineCostsOneLineAndEveryEndCarriesItsStatus) {
    startShell();
    EXPECT_NE(shell->text().find("[KETRIL SHELL READY]\r\n"), std::string::npos);
    struct Case {
        std::string line;
        int status;
        bool started;  // whether the line ran as a command (syntax errors and empty lines do not)
    };
    // Syntax errors give status 2 and start no command. The empty line reports 1 because it
    // follows false.
    const Case cases[] = {
        {"echo )", 2, false}, {"fi", 2, false},      {"true", 0, true},       {"false", 1, true},
        {"", 1, false},  // an empty line keeps the last status
        {"(exit 7)", 7, true}, {"echo 'a!b'", 0, true},
    };
    for (const auto& c : cases) {
        size_t startsBefore = 0;
        // Starts are counted over every marker rather than through nextMarker, which run has
        // already moved past the start. A line's CommandStart arrives before its CommandEnd, so it
        // has been collected by the time run returns.
        for (const auto& m : shell->markers()) startsBefore += m.kind == Kind::CommandStart;
        EXPECT_EQ(run(c.line), c.status) << c.line;
        size_t startsAfter = 0;
        for (const auto& m : shell->markers()) startsAfter += m.kind == Kind::CommandStart;
        EXPECT_EQ(startsAfter - startsBefore, c.started ? 1u : 0u) << c.line;
    }
    EXPECT_EQ(run("echo still here"), 0);
    EXPECT_TRUE(shell->waitForText("still here\r\n"));
    // The text from the earlier case is still there. The exclamation mark surviving shows the line
    // was not history-expanded.
    EXPECT_TRUE(shell->waitForText("a!b\r\n"));
    // Nothing typed was echoed by the terminal.
    EXPECT_EQ(shell->text().find("echo still here"), std::string::npos);
}

TEST_F(IntegratedShellTest, AnOpenQuoteWaitsForMoreAndAnInterruptDropsIt) {
    startShell();
    // The unclosed quote makes bash ask for more, which the script reports as a Continuation
    // marker rather than a command end.
    shell->type("echo \"unbalanced\n");
    ASSERT_TRUE(shell->nextMarker(Kind::Continuation));
    auto sent = shell->terminal().interruptForeground(Interruption::Interrupt);
    // The result holds a value when the call worked, and that value is true when an interruption
    // was actually sent.
    ASSERT_TRUE(sent && *sent);
    auto end = shell->nextMarker(Kind::CommandEnd);
    ASSERT_TRUE(end);
    // 130 is 128 plus the number of SIGINT, the shell's usual status for a command ended by an
    // interrupt.
    EXPECT_EQ(end->status, 130);
    EXPECT_EQ(run("echo fine"), 0);
    EXPECT_TRUE(shell->waitForText("fine\r\n"));
}

TEST_F(IntegratedShellTest, AnInterruptEndsTheRunningCommandWith130AndTheShellStays) {
    startShell();
    // The program says when it runs: a signal that reaches the shell's child before it
    // has become the program is handled as the shell would.
    shell->type("sh -c 'echo started; exec sleep 30'\n");
    ASSERT_TRUE(shell->nextMarker(Kind::CommandStart));
    ASSERT_TRUE(shell->waitForText("started\r\n"));
    ASSERT_TRUE(shell->terminal().programInForeground());
    auto sent = shell->terminal().interruptForeground(Interruption::Interrupt);
    ASSERT_TRUE(sent && *sent);
    auto end = shell->nextMarker(Kind::CommandEnd);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 130);
    EXPECT_FALSE(shell->terminal().programInForeground());
    // Ending and killing are never sent to the shell itself, only to its command.
    for (auto how : {Interruption::Terminate, Interruption::Kill}) {
        auto idle = shell->terminal().interruptForeground(how);
        ASSERT_TRUE(idle);
        // There is no command in the foreground, so the call works but sends nothing.
        EXPECT_FALSE(*idle);
    }
    EXPECT_EQ(run("echo alive"), 0);
    EXPECT_TRUE(shell->waitForText("alive\r\n"));
}

TEST_F(IntegratedShellTest, AProgramThatIgnoresInterruptsEndsWhenKilled) {
    startShell();
    // The inner bash ignores both INT and TERM, so only a kill can end it.
    shell->type("bash -c \"trap '' INT TERM; echo deaf; sleep 30\"\n");
    ASSERT_TRUE(shell->nextMarker(Kind::CommandStart));
    ASSERT_TRUE(shell->waitForText("deaf\r\n"));
    for (auto how : {Interruption::Interrupt, Interruption::Terminate}) {
        auto sent = shell->terminal().interruptForeground(how);
        ASSERT_TRUE(sent && *sent);
    }
    // Both asked politely and were ignored; the command still runs.
    ASSERT_TRUE(shell->terminal().programInForeground());
    auto killed = shell->terminal().interruptForeground(Interruption::Kill);
    ASSERT_TRUE(killed && *killed);
    auto end = shell->nextMarker(Kind::CommandEnd);
    ASSERT_TRUE(end);
    // 128 plus the signal number: 137 for SIGKILL.
    EXPECT_EQ(end->status, 128 + SIGKILL);
    EXPECT_EQ(run("true"), 0);
}

TEST_F(IntegratedShellTest, AProgramReadsTheLineTypedWhileItRuns) {
    startShell();
    shell->type("read -r answer; echo \"got [$answer]\"\n");
    ASSERT_TRUE(shell->nextMarker(Kind::CommandStart));
    // Typed while read is waiting, so the line goes to the running command and not to the shell.
    shell->type("yes please\n");
    ASSERT_TRUE(shell->nextMarker(Kind::CommandEnd));
    EXPECT_TRUE(shell->waitForText("got [yes please]\r\n"));
}

TEST_F(IntegratedShellTest, LoadsTheUsersStartUpFilesOnceAndReportsTheSearchPath) {
    // Debian's ~/.profile reads ~/.bashrc; the script must not read it a second time.
    std::ofstream(home() / ".profile") << "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n"
                                          "PATH=\"$HOME/profile-bin:$PATH\"\n";
    std::ofstream(home() / ".bashrc") << "echo \"bashrc read\" >> \"$HOME/reads\"\n"
                                         "PATH=\"$HOME/flutter/bin:$PATH\"\n"
                                         "HISTFILE=\"$HOME/history\"\n";
    startShell({{"PATH", "/inherited/bin:" + std::string(std::getenv("PATH"))}});
    std::string searchPath;
    // Keeps the last SearchPath marker seen, which is the one reported once start-up is done.
    for (const auto& m : shell->markers())
        if (m.kind == Kind::SearchPath) searchPath = m.value;
    std::string profileBin = (home() / "profile-bin").string();
    std::string flutterBin = (home() / "flutter/bin").string();
    // .profile sources .bashrc, which puts flutter/bin first, and then puts profile-bin in front
    // of that. The expected order is therefore profile-bin, then flutter/bin, then the inherited
    // path.
    EXPECT_TRUE(searchPath.starts_with(profileBin + ":" + flutterBin + ":")) << searchPath;
    // Colons are added at both ends so the entry matches as a whole, even when it comes first or
    // last.
    EXPECT_NE((":" + searchPath + ":").find(":/inherited/bin:"), std::string::npos) << searchPath;
    std::ifstream reads(home() / "reads");
    std::string all((std::istreambuf_iterator<char>(reads)), {});
    // Exactly one line shows .bashrc ran once, even though .profile also sources it.
    EXPECT_EQ(all, "bashrc read\n");

    EXPECT_EQ(run("export PATH=/added:$PATH; printf '%s|%s\\n' \"$PAGER\" \"$GIT_PAGER\""), 0);
    EXPECT_TRUE(shell->waitForText("cat|cat\r\n"));
    bool reported = false;
    // After the export, a new SearchPath marker must report the changed path.
    for (const auto& m : shell->markers()) reported = reported || (m.kind == Kind::SearchPath && m.value.starts_with("/added:"));
    EXPECT_TRUE(reported);
    // Commands typed here stay out of the user's history file.
    shell->type("exit 0\n");
    // Waiting for the end lets bash exit fully before the test checks that no history file
    // appeared.
    ASSERT_TRUE(shell->waitForEnd());
    EXPECT_FALSE(std::filesystem::exists(home() / "history"));
}

TEST_F(IntegratedShellTest, ABashProfileIsReadInsteadOfTheProfileAndBashrcStillOnce) {
    std::ofstream(home() / ".bash_profile") << "echo bash_profile >> \"$HOME/reads\"\n";
    std::ofstream(home() / ".profile") << "echo profile >> \"$HOME/reads\"\n";
    std::ofstream(home() / ".bashrc") << "echo bashrc >> \"$HOME/reads\"\n";
    startShell();
    std::ifstream reads(home() / "reads");
    std::string all((std::istreambuf_iterator<char>(reads)), {});
    // .profile is not read when .bash_profile exists, and .bashrc is still read exactly once.
    EXPECT_EQ(all, "bash_profile\nbashrc\n");
}

TEST_F(IntegratedShellTest, TheShellEndsWithItsStatusAndTheReadsEnd) {
    startShell();
    shell->type("exit 3\n");
    EXPECT_TRUE(shell->waitForEnd());
    // A non-zero exit comes back as an error whose message names the status.
    auto status = shell->terminal().wait();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "exit status 3");
}

// Plain programs on the terminal, without the shell's script.
std::unique_ptr<TerminalUnderTest> startProgram(const std::string& script, std::string folder = {}) {
    // The child gets KETRIL_PROBE and a 100 by 30 terminal, so `stty size` prints "30 100". The
    // token is never seen because sh prints no markers.
    PseudoTerminalOptions options{{"sh", "-c", script}, std::move(folder), {{"KETRIL_PROBE", "probe value"}}, 100, 30, true};
    auto terminal = PseudoTerminal::start(options);
    if (!terminal) return nullptr;
    return std::make_unique<TerminalUnderTest>(std::move(*terminal), "unused");
}

TEST(PseudoTerminal, RunsInTheGivenFolderWithTheGivenVariablesSizeAndSignals) {
    testing::TempFolder folder;
    // The started program reads its own signal state: the shell reading it from a child
    // would race with the C library's fork, which blocks every signal in the parent until
    // the child has started.
    auto signals = startProgram("exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
    ASSERT_TRUE(signals);
    ASSERT_TRUE(signals->waitForEnd());
    std::string text = signals->text();
    // No signal blocked, and none of the ordinary signals 1 to 31 ignored, although this
    // test program ignores SIGPIPE. (The C library's spawn leaves its two internal
    // signals, 32 and 33, ignored; programs never use them.)
    EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
    size_t ignored = text.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos);
    // Skips the 8 characters of "SigIgn:\t" and reads 16 hex digits. Signal n is bit n-1, so the
    // mask 0x7FFFFFFF covers signals 1 to 31.
    EXPECT_EQ(std::stoull(text.substr(ignored + 8, 16), nullptr, 16) & 0x7FFFFFFFull, 0u) << text;

    // The program stops at read, which leaves time to resize the terminal between the two `stty
    // size` calls.
    auto program = startProgram("pwd; echo \"$KETRIL_PROBE\"; stty size; read -r line; stty size", folder.path().string());
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->waitForText("30 100\r\n"));
    text = program->text();
    EXPECT_NE(text.find(folder.path().string() + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("probe value\r\n"), std::string::npos);

    ASSERT_TRUE(program->terminal().resize(120, 40));
    // A zero width is refused.
    EXPECT_FALSE(program->terminal().resize(0, 40));
    program->type("go\n");
    // 120 columns by 40 rows prints as "40 120".
    EXPECT_TRUE(program->waitForText("40 120\r\n"));
    EXPECT_TRUE(program->waitForEnd());
    EXPECT_TRUE(program->terminal().wait());
}

TEST(PseudoTerminal, AMissingProgramOrFolderFailsToStart) {
    PseudoTerminalOptions missingProgram{{"ketril-no-such-program"}, {}, {}, 80, 24, true};
    auto started = PseudoTerminal::start(missingProgram);
    ASSERT_FALSE(started);
    // The message is the C library's text for ENOENT.
    EXPECT_EQ(started.error().message, "No such file or directory");

    PseudoTerminalOptions missingFolder{{"sh", "-c", "true"}, "/nonexistent/ketril", {}, 80, 24, true};
    EXPECT_FALSE(PseudoTerminal::start(missingFolder));
    PseudoTerminalOptions noSize{{"sh", "-c", "true"}, {}, {}, 0, 24, true};
    EXPECT_FALSE(PseudoTerminal::start(noSize));
}

TEST(PseudoTerminal, CancellingEndsABlockedReadAndDestroyingEndsTheProgram) {
    PseudoTerminalOptions options{{"sleep", "30"}, {}, {}, 80, 24, true};
    auto terminal = PseudoTerminal::start(options);
    ASSERT_TRUE(terminal);
    // The pid is kept so the process can be looked for after the terminal is gone.
    int pid = (*terminal)->pid();
    std::thread reader([&] {
        char buffer[16];
        auto read = (*terminal)->read(buffer, sizeof buffer);
        EXPECT_TRUE(read.cancelled);
    });
    (*terminal)->cancelReads();
    reader.join();
    terminal->reset();
    // kill with signal 0 only checks whether the pid exists. A non-zero result means the child was
    // ended and reaped when the terminal was destroyed.
    EXPECT_NE(::kill(pid, 0), 0);  // collected, not left behind
}

}  // namespace
}  // namespace ketril

#pragma once

// The command shell as a service: the one long-lived shell, its output reader and exit
// watcher, and the only code that writes to the shell's input. Features ask it to run a
// command (in a folder) or to change the shell's folder; none composes the directory-change
// line or writes to the shell itself.
//
// bash runs on a pseudo-terminal with the integration script (shell_integration.hpp), so
// a mistyped line costs one line, Ctrl+C semantics and colours work, and the shell's own
// markers say when each command starts and ends. Those markers never reach the page: they
// become "terminal_command_start" and "terminal_command_end" events. Only when bash is
// missing does a plain /bin/sh run on pipes, without any of that.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/file_handle.hpp"

namespace ketril {

class App;

class ShellSession {
public:
    // Lines from a feature (toolchain, extension, build, project creation, folder change)
    // are refused while a command runs, so that they are never typed into that program;
    // lines the user types go to whatever reads them, which is how a prompt is answered.
    enum class Origin { Feature, User };
    enum class Announce { No, Yes };

    // The page pauses the shell's output once this much has been sent and not yet shown.
    static constexpr std::uint64_t kMostUnshownCharacters = 4u * 1024 * 1024;
    // A second Stop within this time ends the same command harder.
    static constexpr std::chrono::milliseconds kHarderStopWindow{3000};
    // How long a command has to end after SIGTERM before it is killed.
    static constexpr std::chrono::milliseconds kKillGrace{1500};
    // How long a first Stop waits for the command's program to reach the foreground.
    static constexpr std::chrono::milliseconds kForegroundWait{1000};
    // Input the shell's terminal has not yet taken (a program that reads nothing leaves it
    // waiting) is kept up to this much; more is refused with a line in the terminal.
    static constexpr std::size_t kMostQueuedInput = 1u << 20;

    explicit ShellSession(App& app);
    // Stops the shell and joins its reader and watcher.
    ~ShellSession();
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    // Starts the shell, its output reader and its exit watcher in the App's working
    // folder. Failures are reported in the terminal view, and then there is no shell.
    void start();

    // Echoes `echo` in the terminal view and writes `line`; with a folder, the change to it
    // and the line go as one line that runs the command only if the change worked. A
    // feature's line is refused with a message while a command runs. When the shell has
    // ended, a fresh one is started first. Without a shell nothing is shown or written.
    void runLine(std::string_view echo, std::string_view line, std::optional<std::string_view> folder = std::nullopt,
                 Origin origin = Origin::Feature);

    // Runs a feature's line as runLine does and waits until the shell reports its end:
    // its exit status. Fails (showing nothing more) when the line is refused (ErrorKind::
    // Busy), when the shell reports no ends (a plain shell on pipes) or when the shell
    // ends, is stopped or rejects the line before the command has ended. Blocks its
    // caller for as long as the command runs.
    [[nodiscard]] Result<int> runLineToEnd(std::string_view echo, std::string_view line,
                                           std::optional<std::string_view> folder = std::nullopt);

    // Echoes and runs a feature's `command` as it stands.
    void run(std::string_view command, std::optional<std::string_view> folder = std::nullopt) {
        runLine(command, command, folder);
    }

    // Changes the shell's folder; with Announce::Yes the shell then prints
    // "Current Directory: " and its folder, if the change worked. Shows no echo; refused
    // like a feature's line.
    void changeDirectory(std::string_view folder, Announce announce);

    // Interrupts the running command (as Ctrl+C). A second call within kHarderStopWindow
    // while the same command runs sends SIGTERM to its process group, and SIGKILL when it
    // has not ended after kKillGrace. While the shell waits for the rest of a line (an
    // open quote), the pending text is cancelled instead, as Ctrl+C does at a prompt.
    void stopCommand();

    // Types `keys` straight into the running program (hot keys, prompts). Dropped when no
    // command runs, so that they never become part of the next command line.
    //
    // Neither this nor the line-writing calls wait for the shell's terminal to take the
    // bytes: they are queued (up to kMostQueuedInput) and written as it takes them, so a
    // program that reads nothing never holds up the caller. Stop drops what is queued.
    void sendKeys(std::string_view keys);

    // The terminal's answer to a query that a program printed (its device attributes,
    // cursor position, colours). Written only while the program that asked holds the
    // terminal's foreground; dropped otherwise, so that an answer never reaches a program
    // that did not ask or the shell's own command line.
    void answerQuery(std::string_view answer);

    // The terminal's size in character cells; kept for shells started later.
    [[nodiscard]] Result<void> resize(int columns, int rows);

    // The page has shown `characters` of terminal text in all (counted as the page counts
    // its strings). From the first report on, reading the shell's output pauses while more
    // than kMostUnshownCharacters have been sent and not shown, so the printing program
    // waits instead of the queue to the page growing. A page reports 0 as it starts, so
    // that the bound holds from the first byte; a report of 0 is a page that counts
    // afresh, and what was sent before it counts as shown.
    void consumed(std::uint64_t characters);

    // The search path the shell reported; waits a few seconds for a shell that is still
    // loading its start-up files. Empty when none was reported.
    [[nodiscard]] std::string searchPath();

    // Whether a command has started and not yet ended.
    [[nodiscard]] bool commandRunning() const;
    // Whether the shell waits for the rest of a line it has been given.
    [[nodiscard]] bool waitingForLine() const;
    // Whether reading the shell's output waits for the page.
    [[nodiscard]] bool outputPaused() const;

    // Ends the shell and waits for its reader and watcher to end.
    void stop();

    // Test seam: lines go to `input` instead of a started shell's input.
    void attachInput(platform::FileHandle input);

private:
    struct Shell;
    // A line written to an idle shell, numbered so that a caller can wait for its end.
    struct PendingLine {
        std::string text;
        std::uint64_t number = 0;
    };
    struct RunningCommand {
        std::string text;
        std::chrono::steady_clock::time_point started;
        std::uint64_t id = 0;
        std::uint64_t line = 0;  // the number of the line it came from; 0 when unknown
    };
    enum class Track { No, Yes };
    enum class Phase { NotStarted, Running, Ended, Failed };

    [[nodiscard]] Result<std::shared_ptr<Shell>> launch();
    void startThreads(const std::shared_ptr<Shell>& shell);
    void retire(std::shared_ptr<Shell> shell);
    [[nodiscard]] bool ensureShell();
    // The number of the first command line written; 0 when the shell reports no command
    // ends or the line is input for a running program. Fails when nothing was written.
    // `command` names the first line where it differs from the bytes the shell reads (a
    // feature's command behind its change of folder): the page is told it as the running
    // command, and refusals name it.
    [[nodiscard]] Result<std::uint64_t> write(std::optional<std::string_view> echo, std::string bytes, Origin origin,
                                              Track track = Track::No, std::string_view command = {});
    [[nodiscard]] bool lineInFlightLocked(std::uint64_t number) const;
    void readOutput(Shell* shell);
    void writeInput(Shell* shell);
    // Queues `bytes` for the shell's input; false (after saying so) when the queue is full.
    bool queueInput(Shell& shell, std::string_view bytes);
    // Drops the queued input and what the terminal holds unread.
    void discardInput(Shell& shell);
    void watchExit(Shell* shell);
    [[nodiscard]] bool busyLocked() const;
    void checkForFlutter(const std::string& searchPath);

    App& m_app;
    // Held across the check for a running command and the write, so that two lines can
    // not both find the shell idle and both be written.
    std::mutex m_writeMutex;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<Shell> m_shell;
    Phase m_phase = Phase::NotStarted;
    // Command lines written to an idle shell that have not yet started or been rejected.
    std::deque<PendingLine> m_pending;
    std::uint64_t m_lines = 0;
    // The lines a caller waits for, by number, with their exit status once they end.
    std::map<std::uint64_t, std::optional<int>> m_tracked;
    std::optional<RunningCommand> m_running;
    // The foreground programs of the running command that printed a query.
    std::set<long> m_askers;
    bool m_continuation = false;
    std::uint64_t m_commands = 0;
    std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> m_lastStop;
    std::string m_searchPath;
    bool m_flutterChecked = false;
    int m_columns = 80;
    int m_rows = 24;
    std::uint64_t m_consumed = 0;
    std::uint64_t m_sentBeforePage = 0;  // terminal text sent before the page's count began
    bool m_consumedReported = false;
    bool m_paused = false;
};

}  // namespace ketril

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
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
    // has not ended after kKillGrace.
    void stopCommand();

    // Types `keys` straight into the running program (hot keys, prompts). Dropped when no
    // command runs, so that they never become part of the next command line.
    void sendKeys(std::string_view keys);

    // The terminal's size in character cells; kept for shells started later.
    [[nodiscard]] Result<void> resize(int columns, int rows);

    // The page has shown `characters` of terminal text in all (counted as the page counts
    // its strings). From the first report on, reading the shell's output pauses while more
    // than kMostUnshownCharacters have been sent and not shown, so the printing program
    // waits instead of the queue to the page growing.
    void consumed(std::uint64_t characters);

    // The search path the shell reported; waits a few seconds for a shell that is still
    // loading its start-up files. Empty when none was reported.
    [[nodiscard]] std::string searchPath();

    // Whether a command has started and not yet ended.
    [[nodiscard]] bool commandRunning() const;
    // Whether reading the shell's output waits for the page.
    [[nodiscard]] bool outputPaused() const;

    // Ends the shell and waits for its reader and watcher to end.
    void stop();

    // Test seam: lines go to `input` instead of a started shell's input.
    void attachInput(platform::FileHandle input);

private:
    struct Shell;
    struct RunningCommand {
        std::string text;
        std::chrono::steady_clock::time_point started;
        std::uint64_t id = 0;
    };
    enum class Phase { NotStarted, Running, Ended, Failed };

    [[nodiscard]] Result<std::shared_ptr<Shell>> launch();
    void startThreads(const std::shared_ptr<Shell>& shell);
    void retire(std::shared_ptr<Shell> shell);
    [[nodiscard]] bool ensureShell();
    void write(std::optional<std::string_view> echo, std::string bytes, Origin origin);
    void readOutput(Shell* shell);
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
    std::deque<std::string> m_pending;
    std::optional<RunningCommand> m_running;
    bool m_continuation = false;
    std::uint64_t m_commands = 0;
    std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> m_lastStop;
    std::string m_searchPath;
    bool m_flutterChecked = false;
    int m_columns = 80;
    int m_rows = 24;
    std::uint64_t m_consumed = 0;
    bool m_consumedReported = false;
    bool m_paused = false;
};

}  // namespace ketril

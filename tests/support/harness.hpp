#pragma once

// Shared pieces of the back-end tests: a real outbound queue and bridge context that
// record what the page would receive, dialogs answered from a list, a real pipe standing
// in for the shell's input so that tests read the exact lines written, and stand-in
// `flutter` and `dart` programs on the search path.

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bridge/outbound_queue.hpp"
#include "platform/process.hpp"

namespace ketril::testing {

using namespace std::chrono_literals;

// Dialogs answered from a list, in order; an empty answer, or none left, cancels.
class AnsweredDialogs final : public platform::Dialogs {
public:
    void answer(std::string reply);
    Result<std::string> chooseFolder(const std::string& title) override;
    Result<std::string> chooseFile(const std::string& title, const std::vector<FileFilter>& filters) override;
    std::vector<std::string> titlesAsked() const;
    // The filters of the last open-file dialog asked for.
    std::vector<FileFilter> filtersAsked() const;

private:
    Result<std::string> next(const std::string& title);
    mutable std::mutex m_mutex;
    std::deque<std::string> m_answers;
    std::vector<std::string> m_titles;
    std::vector<FileFilter> m_filters;
};

// Everything the page would receive, in order.
class PageRecorder {
public:
    PageRecorder();

    OutboundQueue queue;
    AnsweredDialogs dialogs;
    std::shared_ptr<WindowContext> ctx;

    // Takes whatever has reached the queue.
    std::vector<nlohmann::json> items();
    // The texts of every "terminal_log" event so far, one entry per event.
    std::vector<std::string> terminalEvents();
    // All terminal text so far, joined.
    std::string terminalText();
    // Waits for the reply to the call `id`; null when none came in time.
    nlohmann::json waitForReply(const nlohmann::json& id, std::chrono::milliseconds timeout = 10s);
    // Waits until the joined terminal text holds `needle`.
    bool waitForTerminal(const std::string& needle, std::chrono::milliseconds timeout = 10s);

private:
    void collect();
    std::mutex m_mutex;
    std::vector<nlohmann::json> m_items;
};

// A pipe standing in for the shell's input: the app writes to it, the test reads it.
class CapturedShellInput {
public:
    explicit CapturedShellInput(App& app);
    // Reads until `count` lines have arrived or the timeout passes; returns the lines.
    std::vector<std::string> readLines(size_t count, std::chrono::milliseconds timeout = 5s);
    // Whatever arrives within `wait`.
    std::string readFor(std::chrono::milliseconds wait);

private:
    platform::FileHandle m_readEnd;
    std::string m_pending;
};

// A fresh temporary folder, removed when the test ends.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the test's life (an empty value sets it empty), then
// restores it, or removes it when it was not set.
class EnvironmentOverride {
public:
    EnvironmentOverride(std::string name, const std::string& value);
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// Replaces PATH for the test's life.
class SearchPathOverride {
public:
    explicit SearchPathOverride(const std::string& path);

private:
    EnvironmentOverride m_path;
};

// What separates the folders of PATH on this system.
extern const char kSearchPathSeparator;

// Puts stand-in `flutter` and `dart` scripts first on PATH for the test's life (shell
// scripts on POSIX, `.bat` files on Windows, as the real ones are there). They print
// "[flutter] ARGS @ PWD" (or "[dart] ..."; on Windows ARGS as cmd.exe passed them, with
// their quotes); `flutter --version` prints `version`;
// `flutter devices ...` prints what `setDevices` gave (an empty JSON list at first),
// ends with its status, and counts how often it ran; every other `flutter` command ends
// with the status `setStatus` gave (0 at first).
class StandInTools {
public:
    explicit StandInTools(const std::string& version = "Flutter 3.24.0 • channel stable\nDart 3.5.0\n");
    ~StandInTools();

    void setDevices(const std::string& output, int status = 0);
    void setStatus(int status);
    [[nodiscard]] int devicesRuns() const;

private:
    // Windows's stand-in carries its statuses in its own text: Wine's cmd.exe reads
    // nothing with `set /p` from a file.
    void writeWindowsFlutter() const;

    TempFolder m_folder;
    std::optional<SearchPathOverride> m_path;
    int m_status = 0;
    int m_devicesStatus = 0;
};

// True when the tests run on Windows (or under Wine).
[[nodiscard]] bool onWindows();

// The text a test expects on this system: `posix` on Linux (bash's lines, the C
// library's messages), `cmd` on Windows (cmd.exe's lines, the system's messages). Both
// are written out in full, so that each system's text is checked literally.
[[nodiscard]] std::string bySystem(std::string posix, std::string cmd);

// The system's message for a file or folder that is not there, as failures carry it.
[[nodiscard]] std::string missingFileMessage();

// True when this system lets the tests make symbolic links (Wine makes none).
[[nodiscard]] bool symbolicLinksWork();

// Makes a named pipe (FIFO) at `path`; false where the system has none in its file
// system (Windows) or making it failed.
[[nodiscard]] bool makeFifo(const std::filesystem::path& path);

// Whether the system's own glob matcher (fnmatch, no flags) matches `name` against
// `pattern`; nothing where the system has none (Windows).
[[nodiscard]] std::optional<bool> systemGlobMatch(const std::string& pattern, const std::string& name);

// Polls `condition` until it holds or the timeout passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

}  // namespace ketril::testing

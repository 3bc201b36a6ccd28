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

// Puts stand-in `flutter` and `dart` scripts first on PATH for the test's life. They
// print "[flutter] ARGS @ PWD" (or "[dart] ..."); `flutter --version` prints `version`;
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
    TempFolder m_folder;
    std::string m_savedPath;
};

// Replaces PATH for the test's life.
class SearchPathOverride {
public:
    explicit SearchPathOverride(const std::string& path);
    ~SearchPathOverride();

private:
    std::string m_savedPath;
};

// Polls `condition` until it holds or the timeout passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

}  // namespace ketril::testing

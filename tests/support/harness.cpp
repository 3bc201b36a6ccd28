/*
 * Provides the helpers the shell tests share. AnsweredDialogs plays the file dialogs from queued
 * replies, and PageRecorder collects the JSON batches the window context pushes and filters them
 * into events, replies and terminal text. CapturedShellInput gives the shell a pipe as input and
 * reads it with deadlines. TempFolder, EnvironmentOverride and SearchPathOverride set up and undo
 * files and variables, and StandInTools writes flutter and dart scripts into a temporary folder
 * placed first on the search path. Polling with eventually is how tests wait for work done on
 * other threads.
 */
#include "tests/support/harness.hpp"

#include "platform/host_system.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

// The test harness is the one place of the tests where the systems' own calls meet: the
// shell's input is a real pipe read with a timeout, and the environment is set as each
// system sets it. Everything else in the tests goes through the platform layer.
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/windows_text.hpp"
#else
#include <fnmatch.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ketril::testing {

// The replies are consumed in order, one per dialog asked.
void AnsweredDialogs::answer(std::string reply) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(reply));
}

// The title is recorded before a reply is looked for, so titlesAsked also counts dialogs that were
// cancelled. An empty reply cancels just as an empty queue does.
Result<std::string> AnsweredDialogs::next(const std::string& title) {
    std::lock_guard lock(m_mutex);
    m_titles.push_back(title);
    if (m_answers.empty()) return cancelled();
    std::string reply = std::move(m_answers.front());
    m_answers.pop_front();
    if (reply.empty()) return cancelled();
    return reply;
}

Result<std::string> AnsweredDialogs::chooseFolder(const std::string& title) { return next(title); }

// Only the filters of the latest call are kept. The lock is dropped before next, which takes it
// again.
Result<std::string> AnsweredDialogs::chooseFile(const std::string& title, const std::vector<FileFilter>& filters) {
    {
        std::lock_guard lock(m_mutex);
        m_filters = filters;
    }
    return next(title);
}

std::vector<FileFilter> AnsweredDialogs::filtersAsked() const {
    std::lock_guard lock(m_mutex);
    return m_filters;
}

std::vector<std::string> AnsweredDialogs::titlesAsked() const {
    std::lock_guard lock(m_mutex);
    return m_titles;
}

// Items from the context go into the queue. The dialogs pointer is built with the aliasing
// constructor over an empty owner, so it points at this object's dialogs member without owning it,
// and the recorder must outlive any use of the context.
PageRecorder::PageRecorder()
    : ctx(std::make_shared<WindowContext>([this](std::string item) { queue.push(std::move(item)); },
                                          std::shared_ptr<platform::Dialogs>(std::shared_ptr<void>(), &dialogs))) {}

// Each batch drained is parsed as one JSON array, and the loop goes on until the queue hands back
// nothing.
void PageRecorder::collect() {
    for (;;) {
        std::string batch = queue.drain(1u << 20);
        if (batch.empty()) return;
        for (auto& item : nlohmann::json::parse(batch)) m_items.push_back(std::move(item));
    }
}

// The lock keeps two callers from collecting the same batches at once. Every call returns all
// items seen so far.
std::vector<nlohmann::json> PageRecorder::items() {
    std::lock_guard lock(m_mutex);
    collect();
    return m_items;
}

// The text of a terminal_log event is the first element of its d array.
std::vector<std::string> PageRecorder::terminalEvents() {
    std::vector<std::string> texts;
    for (const auto& item : items())
        if (item["k"] == "e" && item["n"] == "terminal_log") texts.push_back(item["d"][0].get<std::string>());
    return texts;
}

std::string PageRecorder::terminalText() {
    std::string text;
    for (const auto& event : terminalEvents()) text += event;
    return text;
}

// Looks for a reply item whose id matches. When none comes in time, the reply stays a null JSON
// value.
nlohmann::json PageRecorder::waitForReply(const nlohmann::json& id, std::chrono::milliseconds timeout) {
    nlohmann::json reply;
    eventually(
        [&] {
            for (const auto& item : items())
                if (item["k"] == "r" && item["id"] == id) {
                    reply = item;
                    return true;
                }
            return false;
        },
        timeout);
    return reply;
}

bool PageRecorder::waitForTerminal(const std::string& needle, std::chrono::milliseconds timeout) {
    return eventually([&] { return terminalText().find(needle) != std::string::npos; }, timeout);
}

// The shell gets the write end and this object keeps the read end.
CapturedShellInput::CapturedShellInput(App& app) {
    auto pipe = platform::createPipe();
    m_readEnd = std::move(pipe->readEnd);
    app.shell().attachInput(std::move(pipe->writeEnd));
}

namespace {

// Waits up to `wait` for the pipe to hold something to read; false when nothing came.
bool waitForInput(int fd, std::chrono::milliseconds wait) {
#ifdef _WIN32
    // An anonymous pipe has no handle to wait on and no overlapped reads, so its content
    // is peeked at in short steps until the deadline.
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // A failed peek, such as on a closed pipe, counts as nothing to read.
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
#else
    // poll takes the wait in milliseconds, and both an error and a timeout give false.
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(wait.count())) > 0;
#endif
}

}  // namespace

// Data is read and kept until the deadline passes or the pipe hits end-of-file or an error, so a
// call normally lasts the whole wait. std::exchange returns what was gathered and leaves the
// buffer empty.
std::string CapturedShellInput::readFor(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (!waitForInput(m_readEnd.fd(), left)) break;
        char buffer[4096];
        auto n = platform::readSome(m_readEnd.fd(), buffer, sizeof buffer);
        if (!n || *n == 0) break;
        m_pending.append(buffer, *n);
    }
    return std::exchange(m_pending, {});
}

// The collected text is split again after each 20 ms read, until at least count complete lines
// exist or time runs out. The result can hold more or fewer lines than count. A trailing part with
// no newline, and anything read in this call, is not kept for a later call.
std::vector<std::string> CapturedShellInput::readLines(size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    std::string data;
    while (std::chrono::steady_clock::now() < deadline) {
        data += readFor(20ms);
        lines.clear();
        size_t start = 0;
        for (size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(data.substr(start, end - start));
        if (lines.size() >= count) break;
    }
    return lines;
}

// The name comes from one random number and is not checked against a folder that already exists.
TempFolder::TempFolder() {
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() / ("ketril-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

// Removal errors are ignored so that the destructor never throws.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

namespace {

// An unset PATH reads as empty.
std::string currentSearchPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "";
}

// A value of nullopt removes the variable. On POSIX an empty value is set as empty.
void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // Both copies: the C runtime's, which getenv reads, and the system's, which children
    // inherit. The runtime cannot hold an empty value (_wputenv_s removes the variable),
    // so an empty value is empty only in the system's copy.
    std::wstring wideName = std::filesystem::path(name).wstring();
    if (value && !value->empty()) {
        std::wstring wideValue = std::filesystem::path(*value).wstring();
        ::_wputenv_s(wideName.c_str(), wideValue.c_str());
        ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
    } else {
        ::_wputenv_s(wideName.c_str(), L"");
        ::SetEnvironmentVariableW(wideName.c_str(), value ? L"" : nullptr);
    }
#else
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
#endif
}

// The permissions are replaced rather than added to: the owner gets all rights, the group read and
// execute, others none.
void writeScript(const std::filesystem::path& file, const std::string& body) {
#ifdef _WIN32
    std::ofstream(file) << "@echo off\n" << body;
#else
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
#endif
}

}  // namespace

#ifdef _WIN32
// This joins folders in PATH, as StandInTools does when it puts its folder first.
const char kSearchPathSeparator = ';';
#else
const char kSearchPathSeparator = ':';
#endif

// m_saved stays unset when the variable did not exist, so the destructor removes it again rather
// than leaving it empty.
EnvironmentOverride::EnvironmentOverride(std::string name, const std::string& value) : m_name(std::move(name)) {
    if (const char* saved = std::getenv(m_name.c_str())) m_saved = saved;
    setEnvironment(m_name, value);
}

EnvironmentOverride::~EnvironmentOverride() { setEnvironment(m_name, m_saved); }

// The POSIX flutter script reads the status files each time it runs, so setDevices and setStatus
// work without rewriting it. On Windows the numbers are written into the batch file, which is why
// those setters rewrite it. With no arguments the tools print no devices and exit 0.
StandInTools::StandInTools(const std::string& version) {
    std::ofstream(m_folder.path() / "version.txt", std::ios::binary) << version;
    setDevices("[]\n");
    setStatus(0);
    const std::string here = m_folder.path().string();
#ifdef _WIN32
    writeWindowsFlutter();
    writeScript(m_folder.path() / "dart.bat", "echo [dart] %* @ %CD%\n");
#else
    writeScript(m_folder.path() / "flutter",
                "if [ \"$1\" = \"--version\" ]; then cat '" + here + "/version.txt'; exit 0; fi\n"
                "if [ \"$1\" = \"devices\" ]; then echo run >> '" + here + "/devices.runs'; cat '" + here +
                    "/devices.txt'; exit \"$(cat '" + here + "/devices.status')\"; fi\n"
                "echo \"[flutter] $* @ $PWD\"\n"
                "exit \"$(cat '" + here + "/status')\"\n");
    writeScript(m_folder.path() / "dart", "echo \"[dart] $* @ $PWD\"\n");
#endif
    // The script folder goes ahead of the current search path, so its flutter and dart are found
    // first.
    m_path.emplace(here + kSearchPathSeparator + currentSearchPath());
}

StandInTools::~StandInTools() = default;

// Both exit statuses are baked into the script, so it has to be rewritten whenever either one
// changes. Each devices run adds a line to devices.runs.
void StandInTools::writeWindowsFlutter() const {
    const std::string here = m_folder.path().string();
    writeScript(m_folder.path() / "flutter.bat",
                "setlocal\n"
                "if \"%~1\"==\"--version\" goto version\n"
                "if \"%~1\"==\"devices\" goto devices\n"
                "echo [flutter] %* @ %CD%\n"
                "exit /b " + std::to_string(m_status) + "\n"
                ":version\n"
                "type \"" + here + "\\version.txt\"\n"
                "exit /b 0\n"
                ":devices\n"
                "echo run>>\"" + here + "\\devices.runs\"\n"
                "type \"" + here + "\\devices.txt\"\n"
                "exit /b " + std::to_string(m_devicesStatus) + "\n");
}

// Both files are rewritten, so the last call wins.
void StandInTools::setDevices(const std::string& output, int status) {
    std::ofstream(m_folder.path() / "devices.txt") << output;
    std::ofstream(m_folder.path() / "devices.status") << status;
    m_devicesStatus = status;
    if (onWindows()) writeWindowsFlutter();
}

void StandInTools::setStatus(int status) {
    std::ofstream(m_folder.path() / "status") << status;
    m_status = status;
    if (onWindows()) writeWindowsFlutter();
}

// One line is added per devices run, and a missing file counts as zero.
int StandInTools::devicesRuns() const {
    std::ifstream runs(m_folder.path() / "devices.runs");
    int count = 0;
    for (std::string line; std::getline(runs, line);) ++count;
    return count;
}

SearchPathOverride::SearchPathOverride(const std::string& path) : m_path("PATH", path) {}

bool onWindows() { return platform::hostOperatingSystem() == platform::OperatingSystem::Windows; }

// The choice is made when the program runs, from the host system.
std::string bySystem(std::string posix, std::string cmd) { return onWindows() ? std::move(cmd) : std::move(posix); }

// Gives the text the platform layer reports for a missing file, so tests can compare error
// messages.
std::string missingFileMessage() {
#ifdef _WIN32
    // The platform layer's failures carry the system's text for the error code.
    return platform::windows::systemMessage(ERROR_FILE_NOT_FOUND);
#else
    return std::strerror(ENOENT);
#endif
}

bool symbolicLinksWork() {
    // The check runs once per process and its result is cached in a static.
    static const bool works = [] {
        TempFolder folder;
        std::error_code error;
        std::filesystem::create_directory_symlink(folder.path(), folder.path() / "link", error);
        return !error;
    }();
    return works;
}

bool makeFifo(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    // Mode 0644 is further masked by the umask.
    return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}

// nullopt means the system offers no glob match to compare with. fnmatch is called with no flags.
std::optional<bool> systemGlobMatch(const std::string& pattern, const std::string& name) {
#ifdef _WIN32
    (void)pattern;
    (void)name;
    return std::nullopt;
#else
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
#endif
}

// The condition is polled every 10 ms and checked once more after the deadline, so even a zero
// timeout evaluates it once.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

}  // namespace ketril::testing

#include "platform/pseudo_terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace ketril::platform {

namespace {

std::string systemMessage(int error) {
    return std::strerror(error);
}

std::string describeFailedEnd(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return std::string("signal: ") + (name ? name : std::to_string(WTERMSIG(status)));
    }
    return "exit status unknown";
}

// Closes the descriptors it holds unless released, so that every early return of
// start() leaves nothing open.
struct OwnedDescriptors {
    std::vector<int> fds;
    ~OwnedDescriptors() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    int add(int fd) {
        fds.push_back(fd);
        return fd;
    }
    void release() { fds.clear(); }
};

// This process's environment with the given variables set, as "NAME=value" texts.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [extraName, value] : extra) replaced = replaced || extraName == name;
        if (!replaced) result.emplace_back(text);
    }
    for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool validSize(int columns, int rows) {
    return columns > 0 && rows > 0 && columns <= 0xFFFF && rows <= 0xFFFF;
}

}  // namespace

Result<std::unique_ptr<PseudoTerminal>> PseudoTerminal::start(const PseudoTerminalOptions& options) {
    if (options.argv.empty()) return fail("no program to start");
    if (!validSize(options.columns, options.rows)) return fail("invalid terminal size");
    OwnedDescriptors owned;

    int controller = owned.add(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (controller < 0) return fail(systemMessage(errno));
    if (::grantpt(controller) != 0 || ::unlockpt(controller) != 0) return fail(systemMessage(errno));
    char name[256];
    if (int error = ::ptsname_r(controller, name, sizeof name); error != 0) return fail(systemMessage(error));

    // The terminal's settings are made on this side before the program starts, so that
    // they hold from its first byte on.
    int programSide = owned.add(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (programSide < 0) return fail(systemMessage(errno));
    termios settings {};
    if (::tcgetattr(programSide, &settings) != 0) return fail(systemMessage(errno));
    settings.c_iflag |= IUTF8;  // erasing a character in a typed line removes a whole UTF-8 sequence
    if (options.echo)
        settings.c_lflag |= ECHO;
    else
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (::tcsetattr(programSide, TCSANOW, &settings) != 0) return fail(systemMessage(errno));
    winsize size {};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    if (::ioctl(controller, TIOCSWINSZ, &size) != 0) return fail(systemMessage(errno));

    // Writes never block for good: a program that reads nothing fills the terminal's
    // input queue, and the writer then waits for room with a bound (writeSome).
    if (::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK) != 0) return fail(systemMessage(errno));

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return fail(systemMessage(errno));
    owned.add(wake[0]);
    owned.add(wake[1]);

    // The child becomes a session leader first and then opens the terminal by name, which
    // makes it the session's controlling terminal; the standard streams are that one
    // descriptor.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    // Every signal starts with its default handling (this process ignores SIGPIPE, and
    // ignored signals would otherwise be inherited) and none is blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> arguments = options.argv;
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> envp = pointersTo(environment);

    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return fail(systemMessage(error));

    // Only the program keeps its side open, so that reads here end when it and its
    // children are gone.
    ::close(programSide);
    owned.release();
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(pid, controller, wake[0], wake[1]));
}

PseudoTerminal::PseudoTerminal(int pid, int controller, int wakeRead, int wakeWrite)
    : m_pid(pid), m_controller(controller), m_wakeRead(wakeRead), m_wakeWrite(wakeWrite) {}

PseudoTerminal::~PseudoTerminal() {
    {
        std::lock_guard lock(m_processMutex);
        if (!m_collected) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_collected = true;
        }
    }
    ::close(m_controller);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

TerminalRead PseudoTerminal::read(char* buffer, size_t capacity) {
    for (;;) {
        pollfd watched[2] = {{m_controller, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return TerminalRead{0, false, false, systemMessage(errno)};
        }
        if (watched[1].revents != 0) return TerminalRead{0, false, true, {}};
        ssize_t n = ::read(m_controller, buffer, capacity);
        if (n > 0) return TerminalRead{static_cast<size_t>(n), false, false, {}};
        if (n == 0) return TerminalRead{0, true, false, {}};
        if (errno == EINTR || errno == EAGAIN) continue;
        // Linux reports the closing of the program's side as EIO, after all of its output.
        if (errno == EIO) return TerminalRead{0, true, false, {}};
        return TerminalRead{0, false, false, systemMessage(errno)};
    }
}

void PseudoTerminal::cancelReads() {
    // The pipe is never read, so one byte keeps it readable for good.
    char byte = 1;
    while (::write(m_wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
}

Result<void> PseudoTerminal::write(std::string_view bytes) {
    std::lock_guard lock(m_writeMutex);
    while (!bytes.empty()) {
        ssize_t written = ::write(m_controller, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd watched{m_controller, POLLOUT, 0};
                if (::poll(&watched, 1, -1) < 0 && errno != EINTR) return fail(systemMessage(errno));
                continue;
            }
            return fail(systemMessage(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Result<std::size_t> PseudoTerminal::writeSome(std::string_view bytes, std::chrono::milliseconds wait) {
    std::lock_guard lock(m_writeMutex);
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::size_t total = 0;
    while (total < bytes.size()) {
        ssize_t written = ::write(m_controller, bytes.data() + total, bytes.size() - total);
        if (written > 0) {
            total += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return fail(systemMessage(errno));
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (total > 0 || left.count() <= 0) break;
        pollfd watched{m_controller, POLLOUT, 0};
        if (::poll(&watched, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return fail(systemMessage(errno));
    }
    return total;
}

void PseudoTerminal::discardTypedInput() {
    // Typed bytes wait in the input queue of the program's side, which only a descriptor
    // of that side can flush; this side's own flush drops the program's output instead.
    char name[256];
    if (::ptsname_r(m_controller, name, sizeof name) != 0) return;
    int programSide = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (programSide < 0) return;
    ::tcflush(programSide, TCIFLUSH);
    ::close(programSide);
}

Result<void> PseudoTerminal::resize(int columns, int rows) {
    if (!validSize(columns, rows)) return fail("invalid terminal size");
    winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::ioctl(m_controller, TIOCSWINSZ, &size) != 0) return fail(systemMessage(errno));
    return {};
}

Result<bool> PseudoTerminal::interruptForeground(Interruption how) {
    pid_t group = ::tcgetpgrp(m_controller);
    if (group <= 0) return fail(systemMessage(errno));
    // The started program leads its own session, so its group id is its pid.
    bool ownGroup = group == m_pid;
    int signal = SIGINT;
    if (how == Interruption::Terminate) signal = SIGTERM;
    if (how == Interruption::Kill) signal = SIGKILL;
    if (ownGroup && how != Interruption::Interrupt) return false;
    if (::killpg(group, signal) != 0) {
        // The group may have ended since it was looked up; then there is nothing to stop.
        if (errno == ESRCH) return false;
        return fail(systemMessage(errno));
    }
    return true;
}

bool PseudoTerminal::programInForeground() const {
    pid_t group = ::tcgetpgrp(m_controller);
    return group > 0 && group != m_pid;
}

long PseudoTerminal::foregroundProgram() const {
    pid_t group = ::tcgetpgrp(m_controller);
    return group > 0 && group != m_pid ? group : 0;
}

long PseudoTerminal::foregroundWriter() const {
    long group = foregroundProgram();
    if (group == 0) return 0;
    DIR* processes = ::opendir("/proc");
    if (!processes) return group;  // no process table to ask
    bool written = false;
    while (dirent* entry = ::readdir(processes)) {
        if (written) break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::string folder = std::string("/proc/") + entry->d_name;
        // The group is the fifth field of stat, after the command name in parentheses
        // (which may itself hold spaces and parentheses).
        std::ifstream statFile(folder + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        long processGroup = 0;
        if (!(fields >> state >> parent >> processGroup) || processGroup != group) continue;
        std::ifstream io(folder + "/io");
        for (std::string line; std::getline(io, line);) {
            if (line.starts_with("wchar: ")) {
                written = std::strtoull(line.c_str() + 7, nullptr, 10) > 0;
                break;
            }
        }
    }
    ::closedir(processes);
    return written ? group : 0;
}

void PseudoTerminal::signalProgram(int signal) {
    std::lock_guard lock(m_processMutex);
    if (!m_collected) ::kill(m_pid, signal);
}

void PseudoTerminal::hangUp() {
    signalProgram(SIGHUP);
}

void PseudoTerminal::kill() {
    signalProgram(SIGKILL);
}

Result<void> PseudoTerminal::wait() {
    // Wait without collecting first: until the program is collected under the lock, its
    // pid cannot be reused, so kill() never reaches another process.
    siginfo_t info {};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno == EINTR) continue;
        if (errno == ECHILD) break;  // already collected by an earlier wait
        return fail(systemMessage(errno));
    }
    std::lock_guard lock(m_processMutex);
    if (!m_collected) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0) {
            if (errno != EINTR) return fail(systemMessage(errno));
        }
        m_collected = true;
        m_waitStatus = status;
    }
    if (WIFEXITED(m_waitStatus) && WEXITSTATUS(m_waitStatus) == 0) return {};
    return fail(describeFailedEnd(m_waitStatus));
}

int PseudoTerminal::exitStatus() {
    std::lock_guard lock(m_processMutex);
    if (!m_collected) return -1;
    if (WIFEXITED(m_waitStatus)) return WEXITSTATUS(m_waitStatus);
    if (WIFSIGNALED(m_waitStatus)) return 128 + WTERMSIG(m_waitStatus);
    return -1;
}

}  // namespace ketril::platform

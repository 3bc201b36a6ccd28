/*
 * Implements the process declarations on POSIX with posix_spawnp. spawnProcess wires the three
 * standard streams, signal defaults and an optional process group, and ChildProcess waits on or
 * kills by pid. launchDetached runs programs through a short-lived sh, and findOnSearchPath walks
 * a colon list for an executable regular file.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ketril::platform {

namespace {

std::string systemMessage(int error) {
    return std::strerror(error);
}

}  // namespace

Result<void> ChildProcess::wait() {
    int status = 0;
    for (;;) {
        // waitpid is retried when a signal interrupts it; any other error is returned with its
        // message.
        pid_t done = ::waitpid(m_pid, &status, 0);
        if (done == m_pid) break;
        if (done < 0 && errno == EINTR) continue;
        return fail(systemMessage(errno));
    }
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        if (code == 0) return {};
        return fail("exit status " + std::to_string(code));
    }
    if (WIFSIGNALED(status)) {
        // sigabbrev_np gives the name without its SIG prefix, such as "KILL"; an unknown number is
        // shown as digits.
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return fail(std::string("signal: ") + (name ? name : std::to_string(WTERMSIG(status)).c_str()));
    }
    return fail("exit status unknown");
}

// A negative pid signals the whole group; with ownGroup, the group's id is the child's pid.
void ChildProcess::killGroup() {
    ::kill(-m_pid, SIGKILL);
}

Result<std::unique_ptr<ChildProcess>> spawnProcess(const SpawnOptions& options) {
    if (options.argv.empty()) return fail("no program to start");

    // The null device stands in for any stream the caller leaves unset.
    FileHandle nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
    auto pick = [&](int fd) { return fd >= 0 ? fd : nullDevice.fd(); };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 runs in the child, and the copy on 0, 1 or 2 stays open across exec even when the
    // source is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, pick(options.stdinFd), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pick(options.stdoutFd), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pick(options.stderrFd), STDERR_FILENO);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    // The child starts with default signal handling, even though this process ignores
    // SIGPIPE; otherwise programs run in the shell would not stop on a closed pipe.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's own pid its group id, which killGroup relies on.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting
    // errno.
    int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return fail(systemMessage(error));
    return std::make_unique<ChildProcess>(pid);
}

Result<void> launchDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("no program to start");
    // A short-lived sh starts the program in the background and ends at once, so the
    // program is adopted by the system's reaper and nobody here has to wait for it.
    // The arguments travel as sh's positional parameters, never as script text.
    std::vector<std::string> viaShell{"/bin/sh", "-c", "\"$@\" >/dev/null 2>&1 </dev/null &", "sh"};
    // For argv {"viewer", "a b"}, sh runs with $0 = "sh", and "$@" expands to viewer and "a b" as
    // two words, so no argument is parsed again.
    viaShell.insert(viaShell.end(), argv.begin(), argv.end());
    SpawnOptions options;
    options.argv = std::move(viaShell);
    auto starter = spawnProcess(options);
    if (!starter) return std::unexpected(starter.error());
    // This waits only for sh, which exits as soon as the program is in the background.
    return (*starter)->wait();
}

void ignoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

std::string currentDirectory() {
    // The buffer starts at 4096 bytes and doubles on ERANGE until the path fits; any other error
    // yields empty text.
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string findOnSearchPath(std::string_view program) {
    const char* searchPath = std::getenv("PATH");
    // The fallback list is used only when PATH is unset, not when it is empty.
    return findOnSearchPath(program, searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin");
}

std::string findOnSearchPath(std::string_view program, std::string_view searchPath) {
    // A name with a slash is checked as given, with no search.
    if (program.find('/') != std::string_view::npos) {
        std::string path(program);
        return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
    }
    std::string_view rest = searchPath;
    while (true) {
        size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // An empty element means the current folder, so "/bin::/usr/bin" tries "./prog" second.
        std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(program);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // The last element has no colon after it, and the search ends there.
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace ketril::platform

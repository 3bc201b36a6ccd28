#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ketril::platform {

namespace {

std::string systemMessage(int error) {
    return std::strerror(error);
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileHandle::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

Result<Pipe> createPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(systemMessage(errno));
    return Pipe{FileHandle(fds[0]), FileHandle(fds[1])};
}

Result<void> writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(systemMessage(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

ReadResult readSome(int fd, char* buffer, size_t capacity) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, capacity);
        if (n > 0) return ReadResult{static_cast<size_t>(n), false, {}};
        if (n == 0) return ReadResult{0, true, {}};
        if (errno == EINTR) continue;
        return ReadResult{0, false, systemMessage(errno)};
    }
}

Result<void> ChildProcess::wait() {
    int status = 0;
    for (;;) {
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
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return fail(std::string("signal: ") + (name ? name : std::to_string(WTERMSIG(status)).c_str()));
    }
    return fail("exit status unknown");
}

Result<std::unique_ptr<ChildProcess>> spawnProcess(const SpawnOptions& options) {
    if (options.argv.empty()) return fail("no program to start");

    // The null device stands in for any stream the caller leaves unset.
    FileHandle nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
    auto pick = [&](int fd) { return fd >= 0 ? fd : nullDevice.fd(); };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pick(options.stdinFd), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pick(options.stdoutFd), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pick(options.stderrFd), STDERR_FILENO);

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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return fail(systemMessage(error));
    return std::make_unique<ChildProcess>(pid);
}

CapturedRun runAndCapture(const std::vector<std::string>& argv) {
    CapturedRun run;
    auto pipe = createPipe();
    if (!pipe) return run;
    auto child = spawnProcess({argv, -1, pipe->writeEnd.fd(), -1});
    pipe->writeEnd = FileHandle();
    if (!child) return run;

    char buffer[4096];
    for (;;) {
        ReadResult read = readSome(pipe->readEnd.fd(), buffer, sizeof buffer);
        if (read.count > 0) run.standardOutput.append(buffer, read.count);
        if (read.endOfFile || !read.error.empty()) break;
    }
    run.succeeded = (*child)->wait().has_value();
    return run;
}

Result<void> launchDetached(const std::vector<std::string>& argv) {
    auto child = spawnProcess({argv, -1, -1, -1});
    if (!child) return std::unexpected(child.error());
    // Collect the child's end so it does not linger as a zombie.
    std::thread([process = std::move(*child)]() mutable { (void)process->wait(); }).detach();
    return {};
}

void ignoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

std::string currentDirectory() {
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
    if (program.find('/') != std::string_view::npos) {
        std::string path(program);
        return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
    }
    const char* searchPath = std::getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(program);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace ketril::platform

#pragma once

// Child processes and pipes, as the command shell, the version query and the file
// manager need them. The POSIX build implements this in process_posix.cpp; a Windows
// build adds process_windows.cpp behind the same declarations.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"

namespace ketril::platform {

// Owns one end of a pipe (or any descriptor) and closes it when dropped.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

struct Pipe {
    FileHandle readEnd;
    FileHandle writeEnd;
};

// A pipe whose ends are not inherited by children unless handed to them explicitly.
[[nodiscard]] Result<Pipe> createPipe();

// Writes every byte, retrying short writes; fails with the system's message.
[[nodiscard]] Result<void> writeAll(int fd, std::string_view bytes);

// The outcome of one read: bytes (possibly none), and whether the stream ended or failed.
struct ReadResult {
    size_t count = 0;
    bool endOfFile = false;
    std::string error;  // non-empty when the read failed
};
ReadResult readSome(int fd, char* buffer, size_t capacity);

// A started child process that can be waited for once.
class ChildProcess {
public:
    explicit ChildProcess(int pid) : m_pid(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] int pid() const { return m_pid; }
    // Blocks until the child ends. Fails with "exit status N" or "signal: NAME" when it
    // did not end cleanly, or with the system's message when waiting failed.
    [[nodiscard]] Result<void> wait();

private:
    int m_pid;
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up on the search path
    int stdinFd = -1;               // -1: the null device
    int stdoutFd = -1;
    int stderrFd = -1;
};

// Starts a child with the given descriptors as its standard streams, the program's
// environment and current directory. Fails with the system's message.
[[nodiscard]] Result<std::unique_ptr<ChildProcess>> spawnProcess(const SpawnOptions& options);

struct CapturedRun {
    bool succeeded = false;  // started and ended with status 0
    std::string standardOutput;
};

// Runs a program to its end and captures its standard output; standard error is dropped.
[[nodiscard]] CapturedRun runAndCapture(const std::vector<std::string>& argv);

// Starts a program and lets it run on its own; its end is collected in the background.
[[nodiscard]] Result<void> launchDetached(const std::vector<std::string>& argv);

// A broken pipe must surface as a failed write, not end the whole program.
void ignoreBrokenPipeSignal();

// The process's current working directory, or empty text when it cannot be had.
std::string currentDirectory();

// The full path of a program found on the search path, or empty text.
std::string findOnSearchPath(std::string_view program);

}  // namespace ketril::platform

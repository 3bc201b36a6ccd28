#pragma once

// Child processes and pipes, as the command shell, the version query and the file
// manager need them. The POSIX build implements this in process_posix.cpp; a Windows
// build adds process_windows.cpp behind the same declarations.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/file_handle.hpp"

namespace ketril::platform {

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
    // Ends the child and every process of its group at once (SIGKILL on POSIX). Only
    // for children started with `ownGroup`; harmless once the child has ended.
    void killGroup();

private:
    int m_pid;
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up on the search path
    int stdinFd = -1;               // -1: the null device
    int stdoutFd = -1;
    int stderrFd = -1;
    // Start the child as the leader of a new process group (on Windows: in a job of its
    // own, whose remaining processes end once the child has been waited for).
    bool ownGroup = false;
    std::string workingFolder;  // empty: this process's own
};

// Starts a child with the given descriptors as its standard streams, the program's
// environment and current directory. Fails with the system's message.
[[nodiscard]] Result<std::unique_ptr<ChildProcess>> spawnProcess(const SpawnOptions& options);

// Runs a program to its end and returns its standard output; standard error is dropped.
// Fails when it cannot be started or does not end with status 0.
[[nodiscard]] Result<std::string> runAndCapture(const std::vector<std::string>& argv);

// Starts a program and lets it run on its own; its end is collected in the background.
[[nodiscard]] Result<void> launchDetached(const std::vector<std::string>& argv);

// A broken pipe must surface as a failed write, not end the whole program.
void ignoreBrokenPipeSignal();

// The process's current working directory, or empty text when it cannot be had.
std::string currentDirectory();

// The full path of a program found on the search path, or empty text.
std::string findOnSearchPath(std::string_view program);
// The same on the given search path (a list as PATH holds it) instead of this process's.
std::string findOnSearchPath(std::string_view program, std::string_view searchPath);

}  // namespace ketril::platform

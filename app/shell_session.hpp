#pragma once

// The command shell as a service: the one long-lived shell, its output readers and exit
// watcher, and the only code that writes to the shell's input. Features ask it to run a
// command (in a folder) or to change the shell's folder; none composes the directory-change
// line or writes to the shell itself.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_handle.hpp"
#include "platform/process.hpp"

namespace ketril {

class App;

class ShellSession {
public:
    explicit ShellSession(App& app) : m_app(app) {}
    // Stops the shell and joins its readers.
    ~ShellSession();
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    // Starts the shell, its two output readers and its exit watcher. Failures are
    // reported in the terminal view.
    void start();

    // Echoes `echo` in the terminal view and writes `line`, after a change to `folder`
    // when one is given, in one write, so that no other line can run between them.
    void runLine(std::string_view echo, std::string_view line, std::optional<std::string_view> folder = std::nullopt);

    // Echoes and runs `command` as it stands.
    void run(std::string_view command, std::optional<std::string_view> folder = std::nullopt) {
        runLine(command, command, folder);
    }

    enum class Announce { No, Yes };
    // Changes the shell's folder; with Announce::Yes the shell then prints
    // "Current Directory: " and its folder. Shows no echo.
    void changeDirectory(std::string_view folder, Announce announce);

    // Closes the shell's input and waits for the shell's readers and watcher to end.
    void stop();

    // Test seam: lines go to `input` instead of a started shell's input.
    void attachInput(platform::FileHandle input);

private:
    void write(std::string bytes);
    void streamOutput(int fd);
    void watchExit(std::shared_ptr<platform::ChildProcess> process);

    App& m_app;
    std::mutex m_inputMutex;
    platform::FileHandle m_input;
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_threads;
    std::mutex m_readersMutex;
    std::condition_variable m_readersEnded;
    int m_readersRunning = 0;
    std::shared_ptr<platform::ChildProcess> m_process;
};

}  // namespace ketril

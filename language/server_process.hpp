#pragma once

// One language server's process: started with pipes for its standard streams (not a
// terminal: the protocol is bytes, and a terminal would echo and translate them), its
// standard output cut into message bodies, its standard input fed framed messages by a
// writer thread from a bounded queue, its standard error appended to a log file of
// bounded size. Every thread it starts is joined by finish() or the destructor.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "platform/file_handle.hpp"
#include "platform/process.hpp"

namespace ketril {

struct ServerProcessOptions {
    std::vector<std::string> argv;  // argv[0]: the program's full path
    std::string workingFolder;
    std::string logPath;  // where standard error goes; empty: dropped
    // Called on the reader thread for each whole message body, in order.
    std::function<void(std::string body)> onMessage;
    // Called once on the reader thread when the server breaks the framing; nothing more
    // is read from it as messages after that.
    std::function<void(std::string reason)> onFault;
    // Called once on the watcher thread when the process has ended; `status` is empty
    // for a clean end, else "exit status N" or "signal: NAME".
    std::function<void(std::string status)> onExit;
};

class ServerProcess {
public:
    // Input queued and not yet taken by the server is kept up to this much; a message
    // that would pass it is refused.
    static constexpr std::size_t kMostQueuedInput = 16u << 20;
    // The log file is moved aside (to PATH.1) once it holds this much.
    static constexpr std::size_t kLargestLog = 2u << 20;

    [[nodiscard]] static Result<std::unique_ptr<ServerProcess>> start(ServerProcessOptions options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Frames `body` and queues it for the server's input, without waiting for the server
    // to read it. Fails when the queue is full or the server has ended.
    [[nodiscard]] Result<void> send(std::string_view body);

    // The polite end: the `shutdown` request, up to `replyWait` for its answer, the `exit`
    // notification, up to `exitWait` for the process to end, then the process is killed.
    // Messages the server sends meanwhile are not passed on. Joins every thread.
    void shutdown(std::chrono::milliseconds replyWait, std::chrono::milliseconds exitWait);

    // Ends the process at once (with every process it started) and joins every thread.
    void finish();

    // Whether the process has ended.
    [[nodiscard]] bool ended() const;
    // After finish(): how the process ended ("" for a clean end) and what was wrong with
    // its output stream at its end (a message cut short), if anything.
    [[nodiscard]] std::string exitStatus() const;
    [[nodiscard]] std::string streamProblem() const;

private:
    explicit ServerProcess(ServerProcessOptions options) : m_options(std::move(options)) {}
    void readOutput();
    void readErrors();
    void writeInput();
    void watchExit();

    ServerProcessOptions m_options;
    std::unique_ptr<platform::ChildProcess> m_child;
    platform::FileHandle m_input;
    platform::FileHandle m_output;
    platform::FileHandle m_errors;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_queued;
    bool m_writerStopping = false;
    bool m_inputBroken = false;
    bool m_exited = false;
    bool m_quiet = false;  // shutting down: bodies are no longer passed on
    bool m_shutdownAnswered = false;
    std::string m_exitStatus;
    std::string m_streamProblem;
    bool m_finished = false;

    std::thread m_reader;
    std::thread m_errorReader;
    std::thread m_writer;
    std::thread m_watcher;
};

}  // namespace ketril

#pragma once

// A child process that speaks a message protocol on its standard streams, as language
// servers, debug adapters and the Flutter tool's daemon do: started with pipes (not a
// terminal: the protocols are bytes, and a terminal would echo and translate them), its
// standard output cut into messages (Content-Length framing, or one message a line), its
// standard input fed messages by a writer thread from a bounded queue, its standard
// error appended to a log file of bounded size. Every thread it starts is joined by
// finish() or the destructor.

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

// How messages are cut and written: with a Content-Length header (the language server
// and debug adapter protocols), or one message a line, ended by a line feed.
enum class Framing { ContentLength, Lines };

struct FramedProcessOptions {
    std::vector<std::string> argv;  // argv[0]: the program's full path
    std::string workingFolder;
    std::string logPath;  // where standard error goes; empty: dropped
    Framing framing = Framing::ContentLength;
    // What the process is, in the messages of failed sends ("the language server").
    std::string name = "the process";
    // Called on the reader thread for each whole message body (for Lines: each line
    // without its line ending), in order.
    std::function<void(std::string body)> onMessage;
    // Called once on the reader thread when the process breaks the framing; nothing more
    // is read from it as messages after that.
    std::function<void(std::string reason)> onFault;
    // Called once on the watcher thread when the process has ended; `status` is empty
    // for a clean end, else "exit status N" or "signal: NAME".
    std::function<void(std::string status)> onExit;
};

class FramedProcess {
public:
    // Input queued and not yet taken by the process is kept up to this much; a message
    // that would pass it is refused.
    static constexpr std::size_t kMostQueuedInput = 16u << 20;
    // The log file is moved aside (to PATH.1) once it holds this much.
    static constexpr std::size_t kLargestLog = 2u << 20;

    // Longest line kept in Lines framing; the rest of a longer line is dropped.
    static constexpr std::size_t kLongestLine = 16u << 20;

    [[nodiscard]] static Result<std::unique_ptr<FramedProcess>> start(FramedProcessOptions options);
    ~FramedProcess();
    FramedProcess(const FramedProcess&) = delete;
    FramedProcess& operator=(const FramedProcess&) = delete;

    // Frames `body` and queues it for the process's input, without waiting for the
    // process to read it. Fails when the queue is full, the input is closed or the
    // process has ended.
    [[nodiscard]] Result<void> send(std::string_view body);

    // From now on bodies are no longer passed to onMessage; a body for which `awaited`
    // returns true is noted instead, for waitForAwaited() (a polite end's last answer).
    void silence(std::function<bool(std::string_view body)> awaited);
    // Up to `wait` for a body that silence() awaits, or the process's end; whether the
    // body came.
    bool waitForAwaited(std::chrono::milliseconds wait);

    // Closes the process's input once what is queued has been written: a process that
    // reads until its input ends then ends by itself. Later sends fail.
    void closeInput();

    // Up to `wait` for the process to end; whether it has.
    bool waitForEnd(std::chrono::milliseconds wait);

    // Ends the process at once (with every process it started) and joins every thread.
    void finish();

    // Whether the process has ended.
    [[nodiscard]] bool ended() const;
    // After finish(): how the process ended ("" for a clean end) and what was wrong with
    // its output stream at its end (a message cut short), if anything.
    [[nodiscard]] std::string exitStatus() const;
    [[nodiscard]] std::string streamProblem() const;

private:
    explicit FramedProcess(FramedProcessOptions options) : m_options(std::move(options)) {}
    void readOutput();
    void deliver(std::string body);
    void readErrors();
    void writeInput();
    void watchExit();

    FramedProcessOptions m_options;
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
    bool m_quiet = false;  // ending: bodies are no longer passed on
    std::function<bool(std::string_view)> m_awaited;
    bool m_awaitedCame = false;
    bool m_closeInput = false;
    std::string m_exitStatus;
    std::string m_streamProblem;
    bool m_finished = false;

    std::thread m_reader;
    std::thread m_errorReader;
    std::thread m_writer;
    std::thread m_watcher;
};

}  // namespace ketril

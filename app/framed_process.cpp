/*
 * Runs a child process on three pipes and four threads: a watcher waits for its exit, a reader
 * cuts standard output into bodies and hands them to deliver(), an error reader appends standard
 * error to a size-bounded log, and a writer drains a byte queue that send() fills. One mutex and
 * one condition variable carry all state shared between them. finish() kills the process group
 * before joining, since blocked reads and writes only end once the child is gone.
 */
#include "app/framed_process.hpp"

#include <filesystem>
#include <fstream>

#include "base/message_framing.hpp"

namespace ketril {

namespace {

// Built from a u8string so the bytes are taken as UTF-8 whatever the system's narrow encoding is.
std::filesystem::path fileSystemPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Appends the process's standard error to its log, moving a full log aside first.
class ErrorLog {
public:
    explicit ErrorLog(const std::string& path) : m_path(path.empty() ? std::filesystem::path() : fileSystemPath(path)) {
        if (m_path.empty()) return;
        std::error_code ignored;
        std::filesystem::create_directories(m_path.parent_path(), ignored);
        open();
    }

    void append(std::string_view bytes) {
        if (!m_file.is_open()) return;
        // Example: with 2 MiB less 100 bytes logged, a 4096-byte read does not fit, so the file
        // becomes PATH.1 and the read starts a fresh log; if the fresh file cannot be opened, the
        // read is dropped.
        if (m_size + bytes.size() > FramedProcess::kLargestLog) {
            m_file.close();
            std::error_code ignored;
            std::filesystem::path aside = m_path;
            aside += ".1";
            std::filesystem::rename(m_path, aside, ignored);
            open();
            if (!m_file.is_open()) return;
        }
        m_file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_file.flush();
        m_size += bytes.size();
    }

private:
    void open() {
        std::error_code error;
        auto size = std::filesystem::file_size(m_path, error);
        m_size = error ? 0 : static_cast<std::size_t>(size);
        m_file.open(m_path, std::ios::binary | std::ios::app);
    }

    std::filesystem::path m_path;
    std::ofstream m_file;
    std::size_t m_size = 0;
};

}  // namespace

Result<std::unique_ptr<FramedProcess>> FramedProcess::start(FramedProcessOptions options) {
    auto input = platform::createPipe();
    if (!input) return std::unexpected(input.error());
    auto output = platform::createPipe();
    if (!output) return std::unexpected(output.error());
    auto errors = platform::createPipe();
    if (!errors) return std::unexpected(errors.error());

    platform::SpawnOptions spawn;
    spawn.argv = options.argv;
    spawn.stdinFd = input->readEnd.fd();
    spawn.stdoutFd = output->writeEnd.fd();
    spawn.stderrFd = errors->writeEnd.fd();
    // Its own group, so that ending it also ends the processes it started.
    spawn.ownGroup = true;
    spawn.workingFolder = options.workingFolder;

    // If the spawn fails, this object is destroyed here; its finish() finds no child and no thread
    // to join.
    std::unique_ptr<FramedProcess> process(new FramedProcess(std::move(options)));
    auto child = platform::spawnProcess(spawn);
    if (!child) return std::unexpected(child.error());
    process->m_child = std::move(*child);
    // The child's ends are its own now; holding them here would keep its streams open.
    input->readEnd = platform::FileHandle();
    output->writeEnd = platform::FileHandle();
    errors->writeEnd = platform::FileHandle();
    process->m_input = std::move(input->writeEnd);
    process->m_output = std::move(output->readEnd);
    process->m_errors = std::move(errors->readEnd);

    FramedProcess* raw = process.get();
    // The threads get a raw pointer; the object joins them all in finish() before it goes, so the
    // pointer outlives every thread.
    process->m_watcher = std::thread([raw] { raw->watchExit(); });
    process->m_reader = std::thread([raw] { raw->readOutput(); });
    process->m_errorReader = std::thread([raw] { raw->readErrors(); });
    process->m_writer = std::thread([raw] { raw->writeInput(); });
    return process;
}

FramedProcess::~FramedProcess() {
    finish();
}

Result<void> FramedProcess::send(std::string_view body) {
    std::string framed;
    if (m_options.framing == Framing::Lines) {
        framed.reserve(body.size() + 1);
        framed.append(body);
        framed.push_back('\n');
    } else {
        framed = frameMessage(body);
    }
    std::lock_guard lock(m_mutex);
    if (m_closeInput) return fail(m_options.name + " is being stopped: its input is closed");
    if (m_exited || m_inputBroken || m_writerStopping) return fail(m_options.name + " has ended");
    // Example: with 16 MiB less 10 bytes queued, a 20-byte frame is refused as Busy; a single
    // frame above 16 MiB is refused even on an empty queue.
    if (m_queued.size() + framed.size() > kMostQueuedInput)
        return fail(m_options.name + " is not reading its input (" + std::to_string(m_queued.size() >> 10) +
                        " KiB wait for it): the message was not sent",
                    ErrorKind::Busy);
    m_queued += framed;
    m_changed.notify_all();
    return {};
}

void FramedProcess::silence(std::function<bool(std::string_view body)> awaited) {
    std::lock_guard lock(m_mutex);
    m_quiet = true;
    m_awaited = std::move(awaited);
}

bool FramedProcess::waitForAwaited(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] { return m_awaitedCame || m_exited; });
    return m_awaitedCame;
}

void FramedProcess::closeInput() {
    std::lock_guard lock(m_mutex);
    m_closeInput = true;
    m_changed.notify_all();
}

bool FramedProcess::waitForEnd(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, wait, [&] { return m_exited; });
}

void FramedProcess::finish() {
    {
        std::lock_guard lock(m_mutex);
        // Only the first call tears down; later calls, the destructor's included, return at once.
        if (m_finished) return;
        m_finished = true;
        // Quiet from here on, so onMessage is not called while the object is being torn down.
        m_quiet = true;
    }
    // Also when the process has ended: processes it started may still hold its streams.
    if (m_child) m_child->killGroup();
    // The watcher returns only once the child's wait ends, which the kill above brings about.
    if (m_watcher.joinable()) m_watcher.join();
    {
        std::lock_guard lock(m_mutex);
        m_writerStopping = true;
        m_changed.notify_all();
    }
    // A write blocked on a full pipe fails once the process is gone.
    if (m_writer.joinable()) m_writer.join();
    // The readers end when their streams reach end of file, once the process group holding the
    // write ends is gone.
    if (m_reader.joinable()) m_reader.join();
    if (m_errorReader.joinable()) m_errorReader.join();
    m_input = platform::FileHandle();
    m_output = platform::FileHandle();
    m_errors = platform::FileHandle();
}

bool FramedProcess::ended() const {
    std::lock_guard lock(m_mutex);
    return m_exited;
}

std::string FramedProcess::exitStatus() const {
    std::lock_guard lock(m_mutex);
    return m_exitStatus;
}

std::string FramedProcess::streamProblem() const {
    std::lock_guard lock(m_mutex);
    return m_streamProblem;
}

void FramedProcess::deliver(std::string body) {
    {
        std::lock_guard lock(m_mutex);
        if (m_quiet) {
            // m_awaited runs under m_mutex, so it must not call members of this object that take
            // the lock.
            if (m_awaited && m_awaited(body)) {
                m_awaitedCame = true;
                m_changed.notify_all();
            }
            return;
        }
    }
    // onMessage is called without the lock, so it may call send() or other members that take
    // m_mutex.
    if (m_options.onMessage) m_options.onMessage(std::move(body));
}

void FramedProcess::readOutput() {
    MessageReader reader;
    std::string line;
    bool lineTooLong = false;
    bool faulted = false;
    char buffer[65536];
    for (;;) {
        auto read = platform::readSome(m_output.fd(), buffer, sizeof buffer);
        if (!read || *read == 0) break;
        // After a fault the rest is read and dropped, so that the process never blocks on
        // a full pipe before it is ended.
        if (faulted) continue;
        if (m_options.framing == Framing::Lines) {
            std::string_view bytes(buffer, *read);
            for (;;) {
                std::size_t end = bytes.find('\n');
                std::string_view part = bytes.substr(0, end);
                if (!lineTooLong) {
                    // line never holds more than kLongestLine bytes, so room cannot wrap below
                    // zero; once it is full, the rest up to the next line feed is dropped and the
                    // cut line is still delivered.
                    std::size_t room = kLongestLine - line.size();
                    line.append(part.substr(0, room));
                    if (part.size() > room) lineTooLong = true;
                }
                if (end == std::string_view::npos) break;
                // One trailing carriage return is removed, so CR LF lines arrive like LF lines; a
                // last line with no line feed keeps it.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                deliver(std::move(line));
                line.clear();
                lineTooLong = false;
                bytes.remove_prefix(end + 1);
            }
            continue;
        }
        for (auto& body : reader.feed(std::string_view(buffer, *read))) deliver(std::move(body));
        if (!reader.error().empty()) {
            faulted = true;
            if (m_options.onFault) m_options.onFault(reader.error());
        }
    }
    if (m_options.framing == Framing::Lines) {
        if (!line.empty()) deliver(std::move(line));
        return;
    }
    // A stream that ends in the middle of a message, with no fault before, is recorded for
    // streamProblem().
    if (!faulted && !reader.finish()) {
        std::lock_guard lock(m_mutex);
        m_streamProblem = reader.error();
    }
}

void FramedProcess::readErrors() {
    // With no log path the stream is still read to its end, so the process never blocks writing
    // its standard error.
    ErrorLog log(m_options.logPath);
    char buffer[4096];
    for (;;) {
        auto read = platform::readSome(m_errors.fd(), buffer, sizeof buffer);
        if (!read || *read == 0) break;
        log.append(std::string_view(buffer, *read));
    }
}

void FramedProcess::writeInput() {
    constexpr std::size_t kPiece = 65536;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_writerStopping || !m_queued.empty() || m_closeInput; });
        if (m_writerStopping) return;
        // The queue is checked before m_closeInput, so everything queued is written before the
        // input is closed.
        if (m_queued.empty()) {
            // Everything asked for is written: the process sees the end of its input.
            m_input = platform::FileHandle();
            m_changed.wait(lock, [&] { return m_writerStopping; });
            return;
        }
        // Writes go in pieces of at most 64 KiB, copied out so the lock can be released and send()
        // can keep queuing while the write blocks.
        std::string piece = m_queued.substr(0, kPiece);
        lock.unlock();
        // Blocks while the process reads nothing; finish() ends the process, which ends it.
        bool written = static_cast<bool>(platform::writeAll(m_input.fd(), piece));
        lock.lock();
        // A failed write drops the queue and marks the input broken, so later sends fail as for an
        // ended process; the thread then waits until finish() joins it.
        if (!written) {
            m_inputBroken = true;
            m_queued.clear();
            m_changed.wait(lock, [&] { return m_writerStopping; });
            return;
        }
        m_queued.erase(0, piece.size());
    }
}

void FramedProcess::watchExit() {
    Result<void> ended = m_child->wait();
    std::string status = ended ? std::string() : ended.error().message;
    {
        std::lock_guard lock(m_mutex);
        m_exited = true;
        m_exitStatus = status;
        m_changed.notify_all();
    }
    // onExit runs after the lock is released, so it may call members that take m_mutex.
    if (m_options.onExit) m_options.onExit(status);
}

}  // namespace ketril

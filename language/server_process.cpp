/*
 * Runs one language server as a child process with three pipes and four threads. The watcher waits
 * for the exit, the reader cuts standard output into bodies, the error reader appends standard
 * error to the log, and the writer drains the input queue that send() fills. All shared flags and
 * the queue sit under m_mutex, and m_changed is notified on every change that someone waits for:
 * queued input, the exit, the shutdown answer and the writer's stop. finish() kills the process
 * group and joins the threads, watcher first, then writer, then both readers.
 */
#include "language/server_process.hpp"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/message_framing.hpp"

namespace ketril {

namespace {

// The id of our own `shutdown` request: the largest a 32-bit server takes, far above the
// ids the page's client counts up from.
constexpr std::int64_t kShutdownId = 2147483647;

std::filesystem::path fileSystemPath(const std::string& utf8) {
    // Passing the bytes as char8_t makes the path read as UTF-8, not in the local narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Appends the server's standard error to its log, moving a full log aside first.
class ErrorLog {
public:
    // An empty path leaves the log closed, so append() drops everything. A folder that cannot be
    // made leaves it closed too.
    explicit ErrorLog(const std::string& path) : m_path(path.empty() ? std::filesystem::path() : fileSystemPath(path)) {
        if (m_path.empty()) return;
        std::error_code ignored;
        std::filesystem::create_directories(m_path.parent_path(), ignored);
        open();
    }

    void append(std::string_view bytes) {
        if (!m_file.is_open()) return;
        // The move comes before a write that would pass the limit. A log at 2 MiB minus 10 bytes
        // that receives a 100-byte chunk is moved to PATH.1, and the new file starts with those
        // 100 bytes.
        if (m_size + bytes.size() > ServerProcess::kLargestLog) {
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
        // The size of an existing file counts toward the limit, so a log that grows across
        // restarts is still moved aside. A file that does not exist counts as 0.
        auto size = std::filesystem::file_size(m_path, error);
        m_size = error ? 0 : static_cast<std::size_t>(size);
        m_file.open(m_path, std::ios::binary | std::ios::app);
    }

    std::filesystem::path m_path;
    std::ofstream m_file;
    std::size_t m_size = 0;
};

}  // namespace

Result<std::unique_ptr<ServerProcess>> ServerProcess::start(ServerProcessOptions options) {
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

    // Made before the spawn. If the spawn fails, the destructor's finish() finds no child and no
    // threads to join.
    std::unique_ptr<ServerProcess> server(new ServerProcess(std::move(options)));
    auto child = platform::spawnProcess(spawn);
    if (!child) return std::unexpected(child.error());
    server->m_child = std::move(*child);
    // The child's ends are its own now; holding them here would keep its streams open.
    input->readEnd = platform::FileHandle();
    output->writeEnd = platform::FileHandle();
    errors->writeEnd = platform::FileHandle();
    server->m_input = std::move(input->writeEnd);
    server->m_output = std::move(output->readEnd);
    server->m_errors = std::move(errors->readEnd);

    // The threads hold a raw pointer; that is valid only because finish(), run by the destructor
    // at the latest, joins all four before the object goes.
    ServerProcess* raw = server.get();
    server->m_watcher = std::thread([raw] { raw->watchExit(); });
    server->m_reader = std::thread([raw] { raw->readOutput(); });
    server->m_errorReader = std::thread([raw] { raw->readErrors(); });
    server->m_writer = std::thread([raw] { raw->writeInput(); });
    return server;
}

ServerProcess::~ServerProcess() {
    finish();
}

Result<void> ServerProcess::send(std::string_view body) {
    // Framed before the lock is taken, so the copying does not hold up the threads.
    std::string framed = frameMessage(body);
    std::lock_guard lock(m_mutex);
    if (m_exited || m_inputBroken || m_writerStopping) return fail("the language server has ended");
    // The message that would overflow the queue is refused whole, never cut. With 16 MiB minus 1
    // KiB queued, a 2 KiB message fails as Busy, and the size is reported in KiB by shifting right
    // by 10.
    if (m_queued.size() + framed.size() > kMostQueuedInput)
        return fail("the language server is not reading its input (" + std::to_string(m_queued.size() >> 10) +
                        " KiB wait for it): the message was not sent",
                    ErrorKind::Busy);
    m_queued += framed;
    m_changed.notify_all();
    return {};
}

void ServerProcess::shutdown(std::chrono::milliseconds replyWait, std::chrono::milliseconds exitWait) {
    {
        std::lock_guard lock(m_mutex);
        // Set before the request goes out, so the reader already drops other bodies and watches
        // for the answer's id.
        m_quiet = true;
    }
    nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", kShutdownId}, {"method", "shutdown"}};
    // A failed send means the server has ended or its input broke, so there is nothing to wait
    // for.
    if (send(request.dump())) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, replyWait, [&] { return m_shutdownAnswered || m_exited; });
    }
    if (send(R"({"jsonrpc":"2.0","method":"exit"})")) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, exitWait, [&] { return m_exited; });
    }
    finish();
}

void ServerProcess::finish() {
    {
        std::lock_guard lock(m_mutex);
        // A second call, such as the destructor's after shutdown(), returns at once.
        if (m_finished) return;
        m_finished = true;
        m_quiet = true;
    }
    // Also when the server has ended: processes it started may still hold its streams.
    if (m_child) m_child->killGroup();
    // The watcher's wait returns only once the child is gone, so it must be joined after the kill,
    // never before.
    if (m_watcher.joinable()) m_watcher.join();
    {
        std::lock_guard lock(m_mutex);
        m_writerStopping = true;
        m_changed.notify_all();
    }
    // A write blocked on a full pipe fails once the process is gone.
    if (m_writer.joinable()) m_writer.join();
    // The readers reach end of stream once every holder of the pipes' write ends has ended.
    if (m_reader.joinable()) m_reader.join();
    if (m_errorReader.joinable()) m_errorReader.join();
    m_input = platform::FileHandle();
    m_output = platform::FileHandle();
    m_errors = platform::FileHandle();
}

bool ServerProcess::ended() const {
    std::lock_guard lock(m_mutex);
    return m_exited;
}

std::string ServerProcess::exitStatus() const {
    std::lock_guard lock(m_mutex);
    return m_exitStatus;
}

std::string ServerProcess::streamProblem() const {
    std::lock_guard lock(m_mutex);
    return m_streamProblem;
}

void ServerProcess::readOutput() {
    MessageReader reader;
    bool faulted = false;
    char buffer[65536];
    for (;;) {
        auto read = platform::readSome(m_output.fd(), buffer, sizeof buffer);
        // A read error or end of stream ends the thread; the server has ended or its output was
        // closed.
        if (!read || *read == 0) break;
        // After a fault the rest is read and dropped, so that the server never blocks on
        // a full pipe before it is ended.
        if (faulted) continue;
        for (auto& body : reader.feed(std::string_view(buffer, *read))) {
            bool quiet = false;
            {
                std::lock_guard lock(m_mutex);
                quiet = m_quiet;
                if (quiet) {
                    // Only the answer to our shutdown request matters now.
                    auto message = nlohmann::json::parse(body, nullptr, false);
                    if (message.is_object() && message.value("id", nlohmann::json()) == kShutdownId &&
                        (message.contains("result") || message.contains("error"))) {
                        m_shutdownAnswered = true;
                        m_changed.notify_all();
                    }
                }
            }
            // Called outside the lock, so a callback can call send(), which takes the same mutex.
            if (!quiet && m_options.onMessage) m_options.onMessage(std::move(body));
        }
        if (!reader.error().empty()) {
            faulted = true;
            if (m_options.onFault) m_options.onFault(reader.error());
        }
    }
    // A stream that ends inside a message leaves finish() false. That is kept as streamProblem
    // unless a framing fault was already reported through onFault.
    if (!faulted && !reader.finish()) {
        std::lock_guard lock(m_mutex);
        m_streamProblem = reader.error();
    }
}

void ServerProcess::readErrors() {
    // Made on this thread, so creating the folder and opening the log never hold up start().
    ErrorLog log(m_options.logPath);
    char buffer[4096];
    for (;;) {
        auto read = platform::readSome(m_errors.fd(), buffer, sizeof buffer);
        if (!read || *read == 0) break;
        log.append(std::string_view(buffer, *read));
    }
}

void ServerProcess::writeInput() {
    constexpr std::size_t kPiece = 65536;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_writerStopping || !m_queued.empty(); });
        if (m_writerStopping) return;
        // Copies at most 64 KiB, then unlocks during the write, so send() can keep queueing
        // meanwhile.
        std::string piece = m_queued.substr(0, kPiece);
        lock.unlock();
        // Blocks while the server reads nothing; finish() ends the process, which ends it.
        bool written = static_cast<bool>(platform::writeAll(m_input.fd(), piece));
        lock.lock();
        // After a failed write, later send() calls fail, and the thread stays until finish() sets
        // m_writerStopping.
        if (!written) {
            m_inputBroken = true;
            m_queued.clear();
            m_changed.wait(lock, [&] { return m_writerStopping; });
            return;
        }
        // Erased only after the write, so a piece in flight still counts against kMostQueuedInput.
        m_queued.erase(0, piece.size());
    }
}

void ServerProcess::watchExit() {
    Result<void> ended = m_child->wait();
    // An empty status means a clean end; anything else is the wait's error message, which onExit
    // receives.
    std::string status = ended ? std::string() : ended.error().message;
    {
        std::lock_guard lock(m_mutex);
        m_exited = true;
        m_exitStatus = status;
        // Wakes shutdown() while it waits for the shutdown answer or for the exit.
        m_changed.notify_all();
    }
    if (m_options.onExit) m_options.onExit(status);
}

}  // namespace ketril

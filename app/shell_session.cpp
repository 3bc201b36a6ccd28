#include "app/shell_session.hpp"

#include <chrono>

#include "app/app.hpp"
#include "app/terminal_events.hpp"
#include "base/utf8.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

namespace {

constexpr size_t kReadSize = 4096;

}  // namespace

ShellSession::~ShellSession() {
    stop();
}

void ShellSession::start() {
    auto ctx = m_app.ctx();
    auto input = platform::createPipe();
    if (!input) return emitTerminalLine(ctx, "[terminal] stdin failed: " + input.error().message);
    auto output = platform::createPipe();
    if (!output) return emitTerminalLine(ctx, "[terminal] stdout failed: " + output.error().message);
    auto errors = platform::createPipe();
    if (!errors) return emitTerminalLine(ctx, "[terminal] stderr failed: " + errors.error().message);

    const platform::ShellDialect& dialect = platform::hostShellDialect();
    platform::SpawnOptions options{dialect.shellCommand(), input->readEnd.fd(), output->writeEnd.fd(),
                                   errors->writeEnd.fd(), true, m_app.workingFolder()};
    auto process = platform::spawnProcess(options);
    if (!process && !dialect.fallbackShellCommand().empty()) {
        options.argv = dialect.fallbackShellCommand();
        process = platform::spawnProcess(options);
    }
    if (!process) return emitTerminalLine(ctx, "[terminal] shell start failed: " + process.error().message);

    // Only the shell keeps these ends; holding them here would hide the shell's exit
    // from the readers.
    input->readEnd = platform::FileHandle();
    output->writeEnd = platform::FileHandle();
    errors->writeEnd = platform::FileHandle();

    {
        std::lock_guard lock(m_inputMutex);
        m_input = std::move(input->writeEnd);
    }
    if (std::string ready = dialect.readyLine(); !ready.empty()) write(ready + "\n");
    std::shared_ptr<platform::ChildProcess> shell = std::move(*process);

    std::lock_guard lock(m_threadsMutex);
    m_process = shell;
    {
        std::lock_guard readers(m_readersMutex);
        m_readersRunning = 2;
    }
    m_threads.emplace_back([this, pipe = std::move(output->readEnd)] { streamOutput(pipe.fd()); });
    m_threads.emplace_back([this, pipe = std::move(errors->readEnd)] { streamOutput(pipe.fd()); });
    m_threads.emplace_back([this, shell] { watchExit(shell); });
}

void ShellSession::streamOutput(int fd) {
    // One buffer for the life of the reader. A UTF-8 sequence cut by a read boundary is
    // carried into the next event, so multi-byte marks arrive whole.
    std::string buffer(kReadSize + 4, '\0');
    size_t carried = 0;
    for (;;) {
        auto read = platform::readSome(fd, buffer.data() + carried, kReadSize);
        if (read && *read > 0) {
            std::string_view chunk(buffer.data(), carried + *read);
            size_t tail = incompleteUtf8Tail(chunk);
            if (tail < chunk.size()) emitTerminalText(m_app.ctx(), chunk.substr(0, chunk.size() - tail));
            std::copy(chunk.end() - static_cast<std::ptrdiff_t>(tail), chunk.end(), buffer.begin());
            carried = tail;
            continue;
        }
        if (carried > 0) emitTerminalText(m_app.ctx(), std::string_view(buffer.data(), carried));
        if (!read) emitTerminalLine(m_app.ctx(), "\n[terminal] read failed: " + read.error().message);
        break;
    }
    std::lock_guard lock(m_readersMutex);
    --m_readersRunning;
    m_readersEnded.notify_all();
}

void ShellSession::watchExit(std::shared_ptr<platform::ChildProcess> process) {
    auto ended = process->wait();
    {
        // A program the shell left in the background may hold the pipes open for good,
        // so the wait for the shell's last output is short.
        std::unique_lock lock(m_readersMutex);
        m_readersEnded.wait_for(lock, std::chrono::milliseconds(500), [&] { return m_readersRunning == 0; });
    }
    if (ended)
        emitTerminalLine(m_app.ctx(), "\n[terminal] shell exited");
    else
        emitTerminalLine(m_app.ctx(), "\n[terminal] shell exited: " + ended.error().message);
}

void ShellSession::write(std::string bytes) {
    std::lock_guard lock(m_inputMutex);
    if (!m_input.valid()) return;
    // A failed write is ignored: the shell may have exited, and callers go on as if the
    // line had been written.
    (void)platform::writeAll(m_input.fd(), bytes);
}

void ShellSession::runLine(std::string_view echo, std::string_view line, std::optional<std::string_view> folder) {
    {
        std::lock_guard lock(m_inputMutex);
        if (!m_input.valid()) return;
    }
    emitTerminalLine(m_app.ctx(), echo);
    std::string bytes;
    if (folder) {
        bytes += platform::hostShellDialect().directoryChange(*folder);
        bytes.push_back('\n');
    }
    bytes += line;
    bytes.push_back('\n');
    write(std::move(bytes));
}

void ShellSession::changeDirectory(std::string_view folder, Announce announce) {
    const platform::ShellDialect& dialect = platform::hostShellDialect();
    std::string bytes = dialect.directoryChange(folder) + "\n";
    if (announce == Announce::Yes) bytes += dialect.printCurrentDirectory() + "\n";
    write(std::move(bytes));
}

void ShellSession::attachInput(platform::FileHandle input) {
    std::lock_guard lock(m_inputMutex);
    m_input = std::move(input);
}

void ShellSession::stop() {
    {
        std::lock_guard lock(m_inputMutex);
        m_input = platform::FileHandle();
    }
    std::vector<std::thread> threads;
    std::shared_ptr<platform::ChildProcess> process;
    {
        std::lock_guard lock(m_threadsMutex);
        threads.swap(m_threads);
        process.swap(m_process);
    }
    if (process) {
        // The closed input ends an idle shell; a shell busy with a command, and whatever
        // it started, is ended with its whole group so that the readers see the end.
        std::unique_lock lock(m_readersMutex);
        if (!m_readersEnded.wait_for(lock, std::chrono::seconds(1), [&] { return m_readersRunning == 0; }))
            process->killGroup();
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace ketril

#include "shell/command_shell.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/terminal_events.hpp"
#include "app/text.hpp"
#include "shell/shell_dialect.hpp"

namespace ketril {

namespace {

constexpr size_t kReadSize = 4096;

// A typed "cd" target may carry the quotes the user would write in a shell; the target
// is quoted again for the dialect, so one surrounding pair is taken off first.
std::string_view withoutSurroundingQuotes(std::string_view target) {
    if (target.size() >= 2 && (target.front() == '"' || target.front() == '\'') && target.back() == target.front())
        return target.substr(1, target.size() - 2);
    return target;
}

bool isCdShortcut(std::string_view trimmed) {
    return trimmed.size() >= 3 && (trimmed[0] == 'c' || trimmed[0] == 'C') && (trimmed[1] == 'd' || trimmed[1] == 'D') &&
           trimmed[2] == ' ';
}

// Counts the output readers still running, so that the exit watcher can let the shell's
// last output reach the page before the message about its end.
struct ReaderCount {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 2;

    void finish() {
        std::lock_guard lock(mutex);
        --running;
        ended.notify_all();
    }
    // A program the shell left in the background may hold the pipes open for good, so
    // the wait is short.
    void awaitShortly() {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::milliseconds(500), [&] { return running == 0; });
    }
};

void watchExit(App& app, std::shared_ptr<platform::ChildProcess> process, std::shared_ptr<ReaderCount> readers) {
    auto ended = process->wait();
    readers->awaitShortly();
    if (ended)
        emitTerminalLine(app.ctx(), "\n[terminal] shell exited");
    else
        emitTerminalLine(app.ctx(), "\n[terminal] shell exited: " + ended.error().message);
}

}  // namespace

void initTerminal(App& app) {
    auto ctx = app.ctx();
    auto input = platform::createPipe();
    if (!input) return emitTerminalLine(ctx, "[terminal] stdin failed: " + input.error().message);
    auto output = platform::createPipe();
    if (!output) return emitTerminalLine(ctx, "[terminal] stdout failed: " + output.error().message);
    auto errors = platform::createPipe();
    if (!errors) return emitTerminalLine(ctx, "[terminal] stderr failed: " + errors.error().message);

    const ShellDialect& dialect = hostShellDialect();
    platform::SpawnOptions options{dialect.shellCommand(), input->readEnd.fd(), output->writeEnd.fd(), errors->writeEnd.fd()};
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

    auto writer = std::make_shared<ShellInput>(std::move(input->writeEnd));
    if (std::string ready = dialect.readyLine(); !ready.empty()) writer->writeLines({ready});
    std::shared_ptr<platform::ChildProcess> shell = std::move(*process);
    app.setShell(writer, shell);

    auto readers = std::make_shared<ReaderCount>();
    std::thread([&app, readers, pipe = std::move(output->readEnd)] {
        streamTerminal(app, pipe.fd());
        readers->finish();
    }).detach();
    std::thread([&app, readers, pipe = std::move(errors->readEnd)] {
        streamTerminal(app, pipe.fd());
        readers->finish();
    }).detach();
    std::thread([&app, shell, readers] { watchExit(app, shell, readers); }).detach();
}

void streamTerminal(App& app, int fd) {
    // One buffer for the life of the reader. A UTF-8 sequence cut by a read boundary is
    // carried into the next event, so multi-byte marks arrive whole.
    std::string buffer(kReadSize + 4, '\0');
    size_t carried = 0;
    for (;;) {
        platform::ReadResult read = platform::readSome(fd, buffer.data() + carried, kReadSize);
        if (read.count > 0) {
            std::string_view chunk(buffer.data(), carried + read.count);
            size_t tail = incompleteUtf8Tail(chunk);
            if (tail < chunk.size()) emitTerminalText(app.ctx(), chunk.substr(0, chunk.size() - tail));
            std::copy(chunk.end() - static_cast<std::ptrdiff_t>(tail), chunk.end(), buffer.begin());
            carried = tail;
        }
        if (read.endOfFile || !read.error.empty()) {
            if (carried > 0) emitTerminalText(app.ctx(), std::string_view(buffer.data(), carried));
            if (!read.error.empty()) emitTerminalLine(app.ctx(), "\n[terminal] read failed: " + read.error);
            return;
        }
    }
}

std::string shellLineFor(std::string_view command) {
    std::string_view trimmed = trimUnicodeSpace(command);
    if (!isCdShortcut(trimmed)) return std::string(command);
    std::string_view target = withoutSurroundingQuotes(trimUnicodeSpace(trimmed.substr(3)));
    return hostShellDialect().cdShortcut(target);
}

void ExecuteCommand(App& app, std::string_view command) {
    runInFolder(app, std::nullopt, command);
}

void CdIntoFolder(App& app, std::string_view path) {
    auto input = app.shellStdin();
    if (!input) return;
    input->writeLines({hostShellDialect().directoryChange(path)});
}

void runInFolder(App& app, std::optional<std::string_view> folder, std::string_view command) {
    auto input = app.shellStdin();
    if (!input) return;
    emitTerminalLine(app.ctx(), command);
    std::string line = shellLineFor(command);
    if (folder)
        input->writeLines({hostShellDialect().directoryChange(*folder), line});
    else
        input->writeLines({line});
}

}  // namespace ketril

#include "app/shell_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <variant>

#include "app/app.hpp"
#include "app/shell_integration.hpp"
#include "app/terminal_events.hpp"
#include "app/terminal_markers.hpp"
#include "app/terminal_queries.hpp"
#include "platform/private_file.hpp"
#include "platform/process.hpp"
#include "platform/pseudo_terminal.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

namespace {

constexpr size_t kReadSize = 4096;
using Clock = std::chrono::steady_clock;

// Shell output goes to the page in events of at most kReadSize bytes, cut between whole
// UTF-8 sequences. A read is at most that long already; text held back from an earlier
// read (a cut sequence, a look-alike of a marker) can make it a little longer.
void emitOutput(const std::shared_ptr<WindowContext>& ctx, std::string_view text) {
    while (text.size() > kReadSize) {
        size_t cut = kReadSize;
        while (cut > kReadSize - 4 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        emitTerminalText(ctx, text.substr(0, cut));
        text.remove_prefix(cut);
    }
    if (!text.empty()) emitTerminalText(ctx, text);
}

std::int64_t millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// One started shell: bash on a pseudo-terminal, or sh (or a test's pipe) on pipes.
struct ShellSession::Shell {
    std::unique_ptr<platform::PseudoTerminal> terminal;
    std::unique_ptr<platform::PrivateFile> script;  // removed once the shell has read it
    std::string token;                              // of the shell's markers
    bool markers = false;                           // whether the shell reports markers

    std::mutex inputMutex;       // pipes only: writes and closing
    platform::FileHandle input;  // pipes only
    platform::FileHandle output;
    std::unique_ptr<platform::ChildProcess> process;

    // Input on its way to the shell, written by `writer` as the terminal or pipe takes it.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    // Held by the writer across each bounded write to the terminal, so that a discard
    // waits for the write in flight instead of leaving its rest to land after the flush.
    std::mutex flightMutex;
    std::string queued;
    std::uint64_t discards = 0;  // counts discardInput(), so a write in flight is not taken off new input
    bool overflowReported = false;
    bool writerStopping = false;

    std::thread reader;
    std::thread watcher;
    std::thread writer;
    // Guarded by the session's mutex.
    bool ready = false;
    bool readerDone = false;
    bool watcherDone = false;
    bool stopping = false;
};

ShellSession::ShellSession(App& app) : m_app(app) {}

ShellSession::~ShellSession() {
    stop();
}

Result<std::shared_ptr<ShellSession::Shell>> ShellSession::launch() {
    auto shell = std::make_shared<Shell>();
    const platform::ShellDialect& dialect = platform::hostShellDialect();
    std::string folder = m_app.workingFolder();
    shell->token = newMarkerToken();

    std::string bash =
        dialect.usesBashIntegration() ? platform::findOnSearchPath(dialect.shellCommand().front()) : std::string();
    if (!bash.empty()) {
        auto script = platform::PrivateFile::create("ketril-shell", bashIntegrationScript(shell->token));
        if (!script) return fail("shell start failed: " + script.error().message);
        platform::PseudoTerminalOptions options;
        options.argv = bashIntegrationArguments(bash, (*script)->path());
        options.workingFolder = folder;
        options.environment = {{"TERM", "xterm-256color"}, {"PAGER", "cat"}, {"GIT_PAGER", "cat"}};
        {
            std::lock_guard lock(m_mutex);
            options.columns = m_columns;
            options.rows = m_rows;
        }
        options.echo = false;  // the workbench echoes each command itself
        auto terminal = platform::PseudoTerminal::start(options);
        if (!terminal) return fail("shell start failed: " + terminal.error().message);
        shell->terminal = std::move(*terminal);
        shell->script = std::move(*script);
        shell->markers = true;
        return shell;
    }

    // Without bash (or where the system's shell is not bash at all, as cmd.exe): the
    // shell on pipes, its standard output and error on one pipe.
    std::vector<std::string> command =
        dialect.usesBashIntegration() ? dialect.fallbackShellCommand() : dialect.shellCommand();
    auto input = platform::createPipe();
    if (!input) return fail("stdin failed: " + input.error().message);
    auto output = platform::createPipe();
    if (!output) return fail("stdout failed: " + output.error().message);
    platform::SpawnOptions options{std::move(command), input->readEnd.fd(), output->writeEnd.fd(),
                                   output->writeEnd.fd(), true, folder};
    auto process = platform::spawnProcess(options);
    if (!process) return fail("shell start failed: " + process.error().message);
    // Only the shell keeps its ends of the pipes, so that the reader sees the shell's end.
    shell->input = std::move(input->writeEnd);
    shell->output = std::move(output->readEnd);
    shell->process = std::move(*process);
    return shell;
}

void ShellSession::startThreads(const std::shared_ptr<Shell>& shell) {
    {
        std::lock_guard lock(m_mutex);
        m_shell = shell;
        m_phase = Phase::Running;
        m_pending.clear();
        m_running.reset();
        m_continuation = false;
        m_changed.notify_all();
    }
    // The threads get the plain pointer: retire() joins them before the shell goes.
    Shell* raw = shell.get();
    shell->reader = std::thread([this, raw] { readOutput(raw); });
    shell->watcher = std::thread([this, raw] { watchExit(raw); });
    shell->writer = std::thread([this, raw] { writeInput(raw); });
    if (!shell->markers) {
        if (std::string ready = platform::hostShellDialect().readyLine(); !ready.empty())
            (void)queueInput(*shell, ready + "\n");
        const char* path = std::getenv("PATH");
        checkForFlutter(path ? path : "");
    }
}

void ShellSession::start() {
    std::lock_guard writeLock(m_writeMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_phase != Phase::NotStarted) return;
    }
    auto shell = launch();
    if (!shell) {
        emitTerminalLine(m_app.ctx(), "[terminal] " + shell.error().message);
        std::lock_guard lock(m_mutex);
        m_phase = Phase::Failed;  // no retry when the first start fails
        return;
    }
    startThreads(*shell);
}

bool ShellSession::ensureShell() {
    std::shared_ptr<Shell> ended;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Running) return true;
        if (m_phase != Phase::Ended) return false;
        ended = std::move(m_shell);
    }
    retire(std::move(ended));
    auto shell = launch();
    if (!shell) {
        // The phase stays Ended, so the next line tries again.
        emitTerminalLine(m_app.ctx(), "[terminal] " + shell.error().message);
        return false;
    }
    startThreads(*shell);
    emitTerminalLine(m_app.ctx(), "[terminal] started a new shell in " + m_app.workingFolder());
    return true;
}

bool ShellSession::busyLocked() const {
    return m_running.has_value() || m_continuation || !m_pending.empty();
}

Result<std::uint64_t> ShellSession::write(std::optional<std::string_view> echo, std::string bytes, Origin origin,
                                          Track track, std::string_view command) {
    std::lock_guard writeLock(m_writeMutex);
    if (!ensureShell()) return fail("no shell is running");
    std::shared_ptr<Shell> shell;
    std::string refusal;
    std::uint64_t first = 0;
    {
        std::lock_guard lock(m_mutex);
        shell = m_shell;
        if (!shell) return fail("no shell is running");
        bool commandActive = m_running.has_value() || m_continuation;
        if (shell->markers && busyLocked() && (origin == Origin::Feature || commandActive)) {
            if (origin == Origin::Feature) {
                std::string running = m_running         ? m_running->text
                                      : m_pending.empty() ? std::string()
                                                          : m_pending.front().text;
                if (m_continuation && !m_running)
                    refusal = "[terminal] The shell is waiting for the rest of \"" + running +
                              "\"; press Stop to cancel that line first.";
                else if (running.empty())
                    refusal = "[terminal] A command is still running; press Stop to end it first.";
                else
                    refusal = "[terminal] \"" + running + "\" is still running; press Stop to end it first.";
            }
            // A user's line while a command runs is input for that command, not a command.
        } else if (shell->markers) {
            // Each line the shell itself will read becomes one command (or one rejected line).
            // A line typed before the one ahead of it has started counts as one too, until
            // that one starts (see the command start below).
            size_t start = 0;
            for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string text = first == 0 && !command.empty() ? std::string(command) : bytes.substr(start, end - start);
                m_pending.push_back(PendingLine{std::move(text), ++m_lines});
                if (first == 0) first = m_lines;
            }
            if (track == Track::Yes && first != 0) m_tracked.emplace(first, std::nullopt);
        }
    }
    if (!refusal.empty()) {
        emitTerminalLine(m_app.ctx(), refusal);
        return fail(refusal, ErrorKind::Busy);
    }
    if (echo) emitTerminalLine(m_app.ctx(), *echo);
    // A failed write is ignored: the shell may have ended, and callers go on as if the
    // line had been written.
    (void)queueInput(*shell, bytes);
    return first;
}

bool ShellSession::queueInput(Shell& shell, std::string_view bytes) {
    std::size_t waiting = 0;
    {
        std::lock_guard lock(shell.queueMutex);
        if (shell.queued.size() + bytes.size() <= kMostQueuedInput) {
            shell.queued.append(bytes);
            shell.queueChanged.notify_all();
            return true;
        }
        if (shell.overflowReported) return false;
        shell.overflowReported = true;
        waiting = shell.queued.size();
    }
    emitTerminalLine(m_app.ctx(), "[terminal] The program in the terminal is not reading its input (" +
                                      std::to_string(waiting / 1024) +
                                      " KiB wait for it): what is typed now is not sent. Press Stop to end it.");
    return false;
}

void ShellSession::discardInput(Shell& shell) {
    // Only a terminal's writes are bounded in time (pipes have nothing to flush either).
    std::unique_lock<std::mutex> flight;
    if (shell.terminal) flight = std::unique_lock(shell.flightMutex);
    {
        std::lock_guard lock(shell.queueMutex);
        shell.queued.clear();
        ++shell.discards;
        shell.overflowReported = false;
    }
    if (shell.terminal) shell.terminal->discardTypedInput();
}

void ShellSession::writeInput(Shell* shell) {
    constexpr std::size_t kPiece = 4096;
    std::unique_lock lock(shell->queueMutex);
    for (;;) {
        shell->queueChanged.wait(lock, [&] { return shell->writerStopping || !shell->queued.empty(); });
        if (shell->writerStopping) return;
        std::string piece = shell->queued.substr(0, kPiece);
        std::uint64_t discards = shell->discards;
        lock.unlock();
        std::size_t written = 0;
        bool failed = false;
        if (shell->terminal) {
            // Bounded, so that a stop is noticed while the program reads nothing.
            std::lock_guard flight(shell->flightMutex);
            {
                // A discard that came after the piece was taken leaves it unwritten.
                std::lock_guard queueLock(shell->queueMutex);
                if (shell->discards != discards) piece.clear();
            }
            auto got = piece.empty() ? Result<std::size_t>(0)
                                     : shell->terminal->writeSome(piece, std::chrono::milliseconds(100));
            failed = !got;
            if (got) written = *got;
        } else {
            // Pipes block until the shell reads; retire() ends the shell first, which ends
            // such a write.
            std::lock_guard inputLock(shell->inputMutex);
            failed = !shell->input.valid() || !platform::writeAll(shell->input.fd(), piece);
            if (!failed) written = piece.size();
        }
        lock.lock();
        if (failed) {
            // The shell has gone; the watcher reports its end, and a new shell starts afresh.
            shell->queued.clear();
            continue;
        }
        if (shell->discards == discards) shell->queued.erase(0, written);
        if (shell->queued.empty()) shell->overflowReported = false;
    }
}

bool ShellSession::lineInFlightLocked(std::uint64_t number) const {
    if (m_running && m_running->line == number) return true;
    for (const PendingLine& line : m_pending)
        if (line.number == number) return true;
    return false;
}

void ShellSession::runLine(std::string_view echo, std::string_view line, std::optional<std::string_view> folder,
                           Origin origin) {
    std::string bytes = folder ? platform::hostShellDialect().inFolder(*folder, line) : std::string(line);
    bytes.push_back('\n');
    // Behind a change of folder, the command is named without it.
    (void)write(echo, std::move(bytes), origin, Track::No, folder ? line : std::string_view());
}

Result<int> ShellSession::runLineToEnd(std::string_view echo, std::string_view line,
                                       std::optional<std::string_view> folder) {
    std::string bytes = folder ? platform::hostShellDialect().inFolder(*folder, line) : std::string(line);
    bytes.push_back('\n');
    auto number = write(echo, std::move(bytes), Origin::Feature, Track::Yes, folder ? line : std::string_view());
    if (!number) return std::unexpected(number.error());
    if (*number == 0) return fail("the shell does not report when a command ends");
    std::unique_lock lock(m_mutex);
    // The line ends with a status, or leaves the shell's books without one: the shell
    // ended or was stopped, or the line was dropped as input of another command.
    m_changed.wait(lock, [&] { return m_tracked.at(*number).has_value() || !lineInFlightLocked(*number); });
    std::optional<int> status = m_tracked.at(*number);
    m_tracked.erase(*number);
    if (!status) return fail("the shell did not run the command to its end");
    return *status;
}

void ShellSession::changeDirectory(std::string_view folder, Announce announce) {
    const platform::ShellDialect& dialect = platform::hostShellDialect();
    // One line, as every line the shell runs for a feature is one command.
    std::string bytes = dialect.directoryChange(folder);
    if (announce == Announce::Yes) bytes = dialect.andThen(bytes, dialect.printCurrentDirectory());
    bytes.push_back('\n');
    (void)write(std::nullopt, std::move(bytes), Origin::Feature);
}

void ShellSession::readOutput(Shell* shell) {
    TerminalMarkerParser parser(shell->token);
    TerminalQueryScanner queries;
    std::string buffer(kReadSize, '\0');
    auto ctx = m_app.ctx();
    for (;;) {
        {
            // Flow control: wait while the page is far behind.
            std::unique_lock lock(m_mutex);
            auto mustWait = [&] {
                return !shell->stopping && m_consumedReported && ctx &&
                       ctx->terminalCharactersSent() - m_sentBeforePage > m_consumed + kMostUnshownCharacters;
            };
            if (mustWait()) {
                m_paused = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !mustWait(); });
                m_paused = false;
            }
            if (shell->stopping) break;
        }
        platform::TerminalRead read;
        if (shell->terminal) {
            read = shell->terminal->read(buffer.data(), buffer.size());
        } else {
            auto got = platform::readSome(shell->output.fd(), buffer.data(), buffer.size());
            if (!got)
                read.error = got.error().message;
            else if (*got == 0)
                read.ended = true;
            else
                read.count = *got;
        }
        for (auto& piece : parser.feed(std::string_view(buffer.data(), read.count))) {
            if (auto* text = std::get_if<std::string>(&piece)) {
                if (queries.feed(*text) && shell->terminal) {
                    // Read as it is printed: the program in front now asked, unless it
                    // has written nothing yet (the shell printed the query and started it).
                    if (long asker = shell->terminal->foregroundWriter(); asker != 0) {
                        std::lock_guard lock(m_mutex);
                        if (m_running) m_askers.insert(asker);
                    }
                }
                emitOutput(ctx, *text);
                continue;
            }
            const TerminalMarker& marker = std::get<TerminalMarker>(piece);
            std::optional<nlohmann::json> start;
            std::optional<nlohmann::json> end;
            std::optional<nlohmann::json> continuation;
            bool nowReady = false;
            std::string path;
            {
                std::lock_guard lock(m_mutex);
                const bool wasWaiting = m_continuation;
                switch (marker.kind) {
                    case TerminalMarker::Kind::Ready:
                        shell->ready = nowReady = true;
                        path = m_searchPath;
                        break;
                    case TerminalMarker::Kind::SearchPath:
                        m_searchPath = marker.value;
                        break;
                    case TerminalMarker::Kind::CommandStart: {
                        // The command is the oldest line waiting. The lines after it are
                        // forgotten: they may be the rest of this command (after an open
                        // quote) or input the command reads, and a line counted for good
                        // would hold every feature line back. Lines typed ahead of the
                        // shell then start with no text.
                        PendingLine line;
                        if (!m_pending.empty()) line = std::move(m_pending.front());
                        m_pending.clear();
                        m_running = RunningCommand{line.text, Clock::now(), ++m_commands, line.number};
                        m_askers.clear();
                        m_continuation = false;
                        start = nlohmann::json::array({m_running->text});
                        break;
                    }
                    case TerminalMarker::Kind::CommandEnd:
                        if (m_running) {
                            end = nlohmann::json::array({marker.status, millisecondsSince(m_running->started)});
                            if (auto tracked = m_tracked.find(m_running->line); tracked != m_tracked.end())
                                tracked->second = marker.status;
                            m_running.reset();
                            m_askers.clear();
                        } else if (!m_pending.empty()) {
                            m_pending.pop_front();  // an empty line, a syntax error or a dropped line
                        }
                        m_continuation = false;
                        break;
                    case TerminalMarker::Kind::Continuation:
                        // Shown once, when the shell starts waiting; each further line it
                        // reads for the same command asks again.
                        if (!m_continuation && !m_running)
                            continuation = nlohmann::json::array({true, m_pending.empty() ? std::string() : m_pending.front().text});
                        m_continuation = true;
                        break;
                }
                if (wasWaiting && !m_continuation) continuation = nlohmann::json::array({false, ""});
                m_changed.notify_all();
            }
            // The end of a wait goes first: a line completed by its rest starts at once.
            if (continuation && ctx) ctx->emitEvent(kTerminalContinuationEvent, *continuation);
            if (start && ctx) ctx->emitEvent(kTerminalCommandStartEvent, *start);
            if (end && ctx) ctx->emitEvent(kTerminalCommandEndEvent, *end);
            if (nowReady) {
                shell->script.reset();  // read by now
                checkForFlutter(path);
            }
        }
        if (read.count == 0) {
            if (!read.cancelled) emitOutput(ctx, parser.finish());
            if (!read.error.empty()) emitTerminalLine(ctx, "\n[terminal] read failed: " + read.error);
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    shell->readerDone = true;
    m_changed.notify_all();
}

void ShellSession::watchExit(Shell* shell) {
    Result<void> ended = shell->terminal ? shell->terminal->wait() : shell->process->wait();
    int status = shell->terminal ? shell->terminal->exitStatus() : -1;
    std::optional<RunningCommand> running;
    bool stopping = false;
    bool wasWaiting = false;
    {
        // A program the shell left in the background may hold the terminal open for good,
        // so the wait for the shell's last output is short.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return shell->readerDone || shell->stopping; });
        stopping = shell->stopping;
        if (!stopping && m_shell.get() == shell) {
            m_phase = Phase::Ended;
            running = std::exchange(m_running, std::nullopt);
            m_pending.clear();
            wasWaiting = std::exchange(m_continuation, false);
        }
        shell->watcherDone = true;
        m_changed.notify_all();
    }
    if (stopping) return;
    auto ctx = m_app.ctx();
    // `exit` itself, or the command that took the shell with it, ends with the shell.
    if (running && ctx) ctx->emitEvent(kTerminalCommandEndEvent, nlohmann::json::array({status, millisecondsSince(running->started)}));
    if (wasWaiting && ctx) ctx->emitEvent(kTerminalContinuationEvent, nlohmann::json::array({false, ""}));
    if (ended)
        emitTerminalLine(ctx, "\n[terminal] shell exited");
    else
        emitTerminalLine(ctx, "\n[terminal] shell exited: " + ended.error().message);
}

void ShellSession::retire(std::shared_ptr<Shell> shell) {
    if (!shell) return;
    {
        std::lock_guard lock(m_mutex);
        shell->stopping = true;
        m_changed.notify_all();
    }
    {
        std::lock_guard lock(shell->queueMutex);
        shell->writerStopping = true;
        shell->queueChanged.notify_all();
    }
    if (shell->terminal) {
        shell->terminal->cancelReads();
        if (shell->reader.joinable()) shell->reader.join();
        // As a closed terminal window: bash passes the hang-up on to its jobs and ends.
        shell->terminal->hangUp();
        bool ended = false;
        if (shell->watcher.joinable()) {
            std::unique_lock lock(m_mutex);
            ended = m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return shell->watcherDone; });
        }
        if (!ended) shell->terminal->kill();
        if (shell->writer.joinable()) shell->writer.join();
    } else {
        {
            // The closed input ends an idle shell; one busy with a command, and whatever it
            // started, is ended with its whole group so that the reader sees the end. A
            // writer still waiting for a busy shell to read holds the input: it is closed
            // once the shell's end has ended that write.
            std::unique_lock lock(shell->inputMutex, std::try_to_lock);
            if (lock.owns_lock()) shell->input = platform::FileHandle();
        }
        if (shell->process) {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return shell->readerDone; })) {
                lock.unlock();
                shell->process->killGroup();
            }
        }
        if (shell->reader.joinable()) shell->reader.join();
        if (shell->writer.joinable()) shell->writer.join();
        std::lock_guard lock(shell->inputMutex);
        shell->input = platform::FileHandle();
    }
    if (shell->watcher.joinable()) shell->watcher.join();
}

void ShellSession::stop() {
    std::shared_ptr<Shell> shell;
    {
        std::lock_guard lock(m_mutex);
        shell = std::move(m_shell);
        m_phase = Phase::NotStarted;
        m_pending.clear();
        m_running.reset();
        m_continuation = false;
        m_changed.notify_all();  // a caller waiting for a line's end sees it gone
    }
    retire(std::move(shell));
}

void ShellSession::attachInput(platform::FileHandle input) {
    auto shell = std::make_shared<Shell>();
    shell->input = std::move(input);
    Shell* raw = shell.get();
    shell->writer = std::thread([this, raw] { writeInput(raw); });
    std::shared_ptr<Shell> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_shell, shell);
        m_phase = Phase::Running;
    }
    retire(std::move(previous));
}

void ShellSession::stopCommand() {
    std::shared_ptr<Shell> shell;
    std::uint64_t id = 0;
    bool harder = false;
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        shell = m_shell;
        if (!shell || !shell->terminal || m_phase != Phase::Running || !busyLocked()) return;
        if (m_continuation && !m_running) {
            // The shell itself reads the rest of the line: interrupting it drops the
            // pending text and brings it back to its prompt, which reports the end.
            waiting = true;
        }
        auto now = Clock::now();
        id = m_running ? m_running->id : 0;
        harder = m_running && m_lastStop && m_lastStop->first == id && now - m_lastStop->second < kHarderStopWindow;
        m_lastStop = std::make_pair(id, now);
    }
    // As Ctrl+C in a terminal: what was typed and not yet read goes, so that it cannot
    // become the shell's next command once the program has ended.
    discardInput(*shell);
    if (waiting) {
        (void)shell->terminal->interruptForeground(platform::Interruption::Interrupt);
        return;
    }
    if (!harder) {
        // The start marker comes from bash just before it starts the command's program:
        // a Stop in that moment would interrupt bash, not the program, and be lost. Give
        // the program a moment to reach the foreground (a command bash runs itself never
        // does, and is interrupted as it is after that moment).
        auto deadline = Clock::now() + kForegroundWait;
        while (!shell->terminal->programInForeground() && Clock::now() < deadline) {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(10),
                                   [&] { return !m_running || m_running->id != id || m_shell != shell; }))
                return;
        }
        (void)shell->terminal->interruptForeground(platform::Interruption::Interrupt);
        return;
    }
    (void)shell->terminal->interruptForeground(platform::Interruption::Terminate);
    std::unique_lock lock(m_mutex);
    bool ended = m_changed.wait_for(lock, kKillGrace, [&] { return !m_running || m_running->id != id || m_shell != shell; });
    lock.unlock();
    if (!ended) (void)shell->terminal->interruptForeground(platform::Interruption::Kill);
}

void ShellSession::sendKeys(std::string_view keys) {
    std::lock_guard writeLock(m_writeMutex);
    std::shared_ptr<Shell> shell;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || !m_shell || !m_shell->terminal) return;
        shell = m_shell;
    }
    (void)queueInput(*shell, keys);
}

void ShellSession::answerQuery(std::string_view answer) {
    std::lock_guard writeLock(m_writeMutex);
    std::shared_ptr<Shell> shell;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_askers.empty() || !m_shell || !m_shell->terminal) return;
        shell = m_shell;
        if (!m_askers.contains(shell->terminal->foregroundProgram())) return;
    }
    (void)queueInput(*shell, answer);
}

Result<void> ShellSession::resize(int columns, int rows) {
    if (columns <= 0 || rows <= 0 || columns > 0xFFFF || rows > 0xFFFF) return fail("invalid terminal size");
    std::shared_ptr<Shell> shell;
    {
        std::lock_guard lock(m_mutex);
        m_columns = columns;
        m_rows = rows;
        shell = m_shell;
    }
    if (shell && shell->terminal) return shell->terminal->resize(columns, rows);
    return {};
}

void ShellSession::consumed(std::uint64_t characters) {
    std::lock_guard lock(m_mutex);
    if (characters == 0) {
        auto ctx = m_app.ctx();
        m_sentBeforePage = ctx ? ctx->terminalCharactersSent() : 0;
    }
    // Calls may be handled out of order; a page's count only grows.
    m_consumed = characters == 0 ? 0 : std::max(m_consumed, characters);
    m_consumedReported = true;
    m_changed.notify_all();
}

std::string ShellSession::searchPath() {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
        return m_phase != Phase::Running || !m_shell || !m_shell->markers || m_shell->ready;
    });
    return m_searchPath;
}

bool ShellSession::commandRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running.has_value();
}

bool ShellSession::waitingForLine() const {
    std::lock_guard lock(m_mutex);
    return m_continuation && !m_running;
}

bool ShellSession::outputPaused() const {
    std::lock_guard lock(m_mutex);
    return m_paused;
}

void ShellSession::checkForFlutter(const std::string& searchPath) {
    {
        std::lock_guard lock(m_mutex);
        if (m_flutterChecked) return;
        m_flutterChecked = true;
    }
    if (!platform::findOnSearchPath("flutter", searchPath).empty()) return;
    emitTerminalLine(m_app.ctx(),
                     "[terminal] flutter is not on the search path. " + platform::hostShellDialect().searchPathAdvice() +
                         ", then restart Ketril Builder.");
}

}  // namespace ketril

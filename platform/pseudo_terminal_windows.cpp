#include "platform/pseudo_terminal.hpp"

// The pseudo-terminal on Windows: a pseudo console (ConPTY, Windows 10 1809 and later),
// or, where the system has none, plain pipes. ConPTY's functions are looked up in
// kernel32 at run time, so the program links with older MinGW headers and still starts
// on a system without them.
//
// The shared declarations name the terminal by ints; the handles live in a table here,
// keyed by the id kept in m_controller (m_wakeRead and m_wakeWrite are unused).
//
// What differs from a POSIX terminal:
// - Echo is the console program's own choice (its console mode): `echo` cannot switch it
//   off from this side. On pipes nothing is echoed.
// - The console's output pipe stays open after the program ends (the console host holds
//   it), so when the program has ended the pseudo console is closed on a thread of the
//   terminal's own; the host then flushes what is left and closes the pipe, and read()
//   reports the end after the last byte.
// - "The foreground" is the started program's descendants: Interrupt types Ctrl+C into
//   the console (on pipes, where no console can carry it, it ends them); Terminate and
//   Kill end them, never the program itself.
// - hangUp() closes the pseudo console, which sends the attached programs the event of a
//   closed console window; on pipes it closes the program's input.

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <windows.h>
#include <tlhelp32.h>

#include "platform/process.hpp"
#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

using PseudoConsole = void*;
using CreatePseudoConsoleFunction = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ResizePseudoConsoleFunction = HRESULT(WINAPI*)(PseudoConsole, COORD);
using ClosePseudoConsoleFunction = void(WINAPI*)(PseudoConsole);

// The attribute that hands a pseudo console to CreateProcess (ProcThreadAttributeValue(
// 22, FALSE, TRUE, FALSE)), spelled out for headers that lack it.
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

struct ConPtyFunctions {
    CreatePseudoConsoleFunction create = nullptr;
    ResizePseudoConsoleFunction resize = nullptr;
    ClosePseudoConsoleFunction close = nullptr;
    // Without ConPTY, or with KETRIL_NO_CONPTY set (so that tests can take the pipes).
    [[nodiscard]] bool available() const {
        return create && resize && close && ::GetEnvironmentVariableW(L"KETRIL_NO_CONPTY", nullptr, 0) == 0;
    }
};

const ConPtyFunctions& conPty() {
    static const ConPtyFunctions functions = [] {
        ConPtyFunctions found;
        if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
            found.create = reinterpret_cast<CreatePseudoConsoleFunction>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
            found.resize = reinterpret_cast<ResizePseudoConsoleFunction>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "ResizePseudoConsole")));
            found.close = reinterpret_cast<ClosePseudoConsoleFunction>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
        }
        return found;
    }();
    return functions;
}

void closeHandle(HANDLE& handle) {
    if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

// Everything one terminal holds. Reads go through an overlapped named pipe, so that a
// read can also wait for cancelReads() and for the program's end.
struct Terminal {
    PseudoConsole console = nullptr;  // null on pipes
    HANDLE process = nullptr;
    HANDLE job = nullptr;         // the program and everything it starts
    HANDLE input = nullptr;       // this side's end of the program's input
    HANDLE output = nullptr;      // this side's end of the program's output (overlapped)
    HANDLE wake = nullptr;        // manual-reset event: set by cancelReads()
    HANDLE readDone = nullptr;    // the overlapped read's event
    DWORD pid = 0;

    std::mutex inputMutex;  // guards `input` against hangUp() closing it
    std::mutex consoleMutex;
    std::thread closer;  // closes the pseudo console once; joined when the terminal goes
    bool closing = false;

    // The overlapped read outlives a cancelled read() call, so it reads into a buffer of
    // its own; what a caller's smaller buffer could not take waits in `pending`.
    OVERLAPPED overlapped{};
    bool readInFlight = false;
    char readBuffer[4096];
    std::string pending;
    bool ended = false;

    // Closes the pseudo console on the closer thread (once): ClosePseudoConsole may wait
    // until its output has been read, which the reader is doing at the same time.
    void closeConsole() {
        std::lock_guard lock(consoleMutex);
        if (!console || closing) return;
        closing = true;
        PseudoConsole held = console;
        closer = std::thread([held] { conPty().close(held); });
    }

    ~Terminal() {
        // This side's end of the output goes first: a console host still writing then
        // fails at once instead of holding up the closing of the console.
        if (readInFlight) {
            ::CancelIoEx(output, &overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(output, &overlapped, &ignored, TRUE);
        }
        closeHandle(output);
        if (closer.joinable()) closer.join();
        if (console && !closing) conPty().close(console);
        closeHandle(process);
        closeHandle(job);
        closeHandle(input);
        closeHandle(output);
        closeHandle(wake);
        closeHandle(readDone);
    }
};

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, std::shared_ptr<Terminal>>& terminalTable() {
    static std::map<int, std::shared_ptr<Terminal>> table;
    return table;
}

std::shared_ptr<Terminal> terminalFor(int id) {
    std::lock_guard lock(tableMutex());
    auto found = terminalTable().find(id);
    return found == terminalTable().end() ? nullptr : found->second;
}

bool validSize(int columns, int rows) {
    return columns > 0 && rows > 0 && columns <= 0x7FFF && rows <= 0x7FFF;
}

std::string lastError() {
    return windows::systemMessage(::GetLastError());
}

// A pipe whose reading end (this side's) is overlapped; CreatePipe's pipes are not.
// The name is unique to this process and call, and the first instance is ours alone.
bool createOutputPipe(HANDLE& readEnd, HANDLE& writeEnd) {
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"\\\\.\\pipe\\ketril-terminal-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64());
    readEnd = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                 65536, 0, nullptr);
    if (readEnd == INVALID_HANDLE_VALUE) {
        readEnd = nullptr;
        return false;
    }
    writeEnd = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (writeEnd == INVALID_HANDLE_VALUE) {
        writeEnd = nullptr;
        closeHandle(readEnd);
        return false;
    }
    return true;
}

// This process's environment with the given variables set (names compared without
// regard to case, as Windows does), as the block CreateProcessW takes.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::pair<std::wstring, std::wstring>> wideExtra;
    for (const auto& [name, value] : extra) wideExtra.emplace_back(windows::widen(name), windows::widen(value));
    std::wstring block;
    if (wchar_t* current = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = current; *entry; entry += std::wcslen(entry) + 1) {
            std::wstring_view text(entry);
            // Entries such as "=C:=C:\x" keep their leading "=" in the name.
            std::wstring_view name = text.substr(0, text.find(L'=', 1));
            bool replaced = std::any_of(wideExtra.begin(), wideExtra.end(), [&](const auto& pair) {
                return ::CompareStringOrdinal(pair.first.data(), static_cast<int>(pair.first.size()), name.data(),
                                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
            });
            if (!replaced) block.append(text).push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(current);
    }
    for (const auto& [name, value] : wideExtra) block.append(name + L"=" + value).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The ids of every process descended from `root` (not `root` itself).
std::vector<DWORD> descendantsOf(DWORD root) {
    std::vector<std::pair<DWORD, DWORD>> parents;  // (process, its parent)
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        parents.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    ::CloseHandle(snapshot);
    std::vector<DWORD> found;
    std::vector<DWORD> frontier{root};
    while (!frontier.empty()) {
        DWORD parent = frontier.back();
        frontier.pop_back();
        for (const auto& [process, itsParent] : parents) {
            if (itsParent != parent || process == root || process == 0) continue;
            if (std::find(found.begin(), found.end(), process) != found.end()) continue;
            found.push_back(process);
            frontier.push_back(process);
        }
    }
    return found;
}

// Descendants other than the console host that serves the pseudo console.
std::vector<DWORD> commandsOf(const Terminal& terminal) {
    std::vector<DWORD> commands;
    for (DWORD process : descendantsOf(terminal.pid)) {
        HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
        if (!handle) continue;
        // Only processes of the terminal's job: a reused id of an unrelated process that
        // happens to name the program as its parent is left alone.
        BOOL inJob = FALSE;
        if (terminal.job && ::IsProcessInJob(handle, terminal.job, &inJob) && inJob) commands.push_back(process);
        ::CloseHandle(handle);
    }
    return commands;
}

}  // namespace

Result<std::unique_ptr<PseudoTerminal>> PseudoTerminal::start(const PseudoTerminalOptions& options) {
    if (options.argv.empty()) return fail("no program to start");
    if (!validSize(options.columns, options.rows)) return fail("invalid terminal size");
    std::string program = findOnSearchPath(options.argv[0]);
    if (program.empty()) return fail(options.argv[0] + ": " + windows::systemMessage(ERROR_FILE_NOT_FOUND));
    auto line = windows::commandLine(windows::widen(program), options.argv);
    if (!line) return std::unexpected(line.error());

    auto terminal = std::make_shared<Terminal>();
    terminal->wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    terminal->readDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    terminal->job = ::CreateJobObjectW(nullptr, nullptr);
    if (!terminal->wake || !terminal->readDone || !terminal->job) return fail(lastError());

    // The program's ends of its two pipes; closed here once it has started.
    HANDLE programInput = nullptr;
    HANDLE programOutput = nullptr;
    auto closeProgramEnds = [&] {
        closeHandle(programInput);
        closeHandle(programOutput);
    };
    if (!::CreatePipe(&programInput, &terminal->input, nullptr, 0)) return fail(lastError());
    if (!createOutputPipe(terminal->output, programOutput)) {
        std::string message = lastError();
        closeProgramEnds();
        return fail(message);
    }

    const bool console = conPty().available();
    if (console) {
        COORD size{static_cast<SHORT>(options.columns), static_cast<SHORT>(options.rows)};
        HRESULT made = conPty().create(size, programInput, programOutput, 0, &terminal->console);
        if (FAILED(made)) {
            closeProgramEnds();
            return fail(windows::systemMessage(static_cast<unsigned long>(made)));
        }
    } else {
        // On pipes the program's ends are inherited, and only those.
        for (HANDLE end : {programInput, programOutput})
            ::SetHandleInformation(end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }

    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeStorage(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    ::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize);
    HANDLE inherited[2] = {programInput, programOutput};
    if (console)
        ::UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute, terminal->console, sizeof(PseudoConsole),
                                    nullptr, nullptr);
    else
        ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                    nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    // With a pseudo console the standard handles are left empty on purpose: the program
    // then takes the console's, never this process's own (which may be redirected).
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    if (!console) {
        startup.StartupInfo.hStdInput = programInput;
        startup.StartupInfo.hStdOutput = programOutput;
        startup.StartupInfo.hStdError = programOutput;
    }
    std::wstring environment = environmentBlock(options.environment);
    std::wstring folder = windows::widen(options.workingFolder);
    std::wstring mutableLine = *line;
    PROCESS_INFORMATION started{};
    // Started suspended so that it is in its job before it can start anything. No
    // console window: the pseudo console has none, and on pipes CREATE_NO_WINDOW.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                  (console ? 0 : CREATE_NO_WINDOW);
    BOOL ok = ::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, console ? FALSE : TRUE, flags,
                               environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                               &started);
    DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    // The console host and the program hold their own copies of these now.
    closeProgramEnds();
    if (!ok) return fail(program + ": " + windows::systemMessage(error));
    ::AssignProcessToJobObject(terminal->job, started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    terminal->process = started.hProcess;
    terminal->pid = started.dwProcessId;

    static std::atomic<int> nextId{1};
    int id = nextId++;
    {
        std::lock_guard lock(tableMutex());
        terminalTable()[id] = terminal;
    }
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(static_cast<int>(started.dwProcessId), id, -1, -1));
}

PseudoTerminal::PseudoTerminal(int pid, int controller, int wakeRead, int wakeWrite)
    : m_pid(pid), m_controller(controller), m_wakeRead(wakeRead), m_wakeWrite(wakeWrite) {}

PseudoTerminal::~PseudoTerminal() {
    std::shared_ptr<Terminal> terminal;
    {
        std::lock_guard lock(tableMutex());
        auto found = terminalTable().find(m_controller);
        if (found == terminalTable().end()) return;
        terminal = std::move(found->second);
        terminalTable().erase(found);
    }
    {
        std::lock_guard lock(m_processMutex);
        if (!m_collected) {
            ::TerminateProcess(terminal->process, 1);
            ::WaitForSingleObject(terminal->process, INFINITE);
            m_collected = true;
        }
    }
    // Whatever the program started goes with it, as a closed terminal would end it.
    ::TerminateJobObject(terminal->job, 1);
}

TerminalRead PseudoTerminal::read(char* buffer, size_t capacity) {
    auto terminal = terminalFor(m_controller);
    if (!terminal) return TerminalRead{0, false, false, "the terminal is closed"};
    Terminal& t = *terminal;
    for (;;) {
        if (::WaitForSingleObject(t.wake, 0) == WAIT_OBJECT_0) return TerminalRead{0, false, true, {}};
        if (!t.pending.empty()) {
            size_t count = std::min(capacity, t.pending.size());
            std::copy_n(t.pending.data(), count, buffer);
            t.pending.erase(0, count);
            return TerminalRead{count, false, false, {}};
        }
        if (t.ended) return TerminalRead{0, true, false, {}};
        if (!t.readInFlight) {
            t.overlapped = OVERLAPPED{};
            t.overlapped.hEvent = t.readDone;
            ::ResetEvent(t.readDone);
            if (!::ReadFile(t.output, t.readBuffer, sizeof t.readBuffer, nullptr, &t.overlapped)) {
                DWORD error = ::GetLastError();
                if (error == ERROR_BROKEN_PIPE) {
                    t.ended = true;
                    continue;
                }
                if (error != ERROR_IO_PENDING) return TerminalRead{0, false, false, windows::systemMessage(error)};
            }
            t.readInFlight = true;
        }
        // The program's end matters only with a pseudo console, whose host keeps the
        // output open until the console is closed.
        HANDLE waited[3] = {t.readDone, t.wake, t.process};
        DWORD count = t.console && !t.closing ? 3 : 2;
        DWORD which = ::WaitForMultipleObjects(count, waited, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0 + 1) continue;  // cancelled: reported at the top
        if (which == WAIT_OBJECT_0 + 2) {
            t.closeConsole();
            continue;
        }
        if (which != WAIT_OBJECT_0) return TerminalRead{0, false, false, lastError()};
        DWORD got = 0;
        BOOL done = ::GetOverlappedResult(t.output, &t.overlapped, &got, FALSE);
        DWORD error = done ? 0 : ::GetLastError();
        t.readInFlight = false;
        if (!done) {
            if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED) {
                t.ended = true;
                continue;
            }
            if (error != ERROR_MORE_DATA) return TerminalRead{0, false, false, windows::systemMessage(error)};
        }
        t.pending.append(t.readBuffer, got);
    }
}

void PseudoTerminal::cancelReads() {
    if (auto terminal = terminalFor(m_controller)) ::SetEvent(terminal->wake);
}

Result<void> PseudoTerminal::write(std::string_view bytes) {
    auto terminal = terminalFor(m_controller);
    if (!terminal) return fail("the terminal is closed");
    std::lock_guard lock(m_writeMutex);
    std::lock_guard inputLock(terminal->inputMutex);
    if (!terminal->input) return fail(windows::systemMessage(ERROR_BROKEN_PIPE));
    while (!bytes.empty()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
        if (!::WriteFile(terminal->input, bytes.data(), chunk, &written, nullptr)) return fail(lastError());
        bytes.remove_prefix(written);
    }
    return {};
}

Result<std::size_t> PseudoTerminal::writeSome(std::string_view bytes, std::chrono::milliseconds) {
    // The console host reads its input as it comes and keeps it in the console's own
    // buffer, so a write here does not wait on the program: it goes whole.
    if (auto written = write(bytes); !written) return std::unexpected(written.error());
    return bytes.size();
}

void PseudoTerminal::discardTypedInput() {
    // The pseudo console offers this side no call that empties its input buffer; what was
    // typed ahead stays there.
}

Result<void> PseudoTerminal::resize(int columns, int rows) {
    if (!validSize(columns, rows)) return fail("invalid terminal size");
    auto terminal = terminalFor(m_controller);
    if (!terminal) return fail("the terminal is closed");
    std::lock_guard lock(terminal->consoleMutex);
    // On pipes there is no window to size.
    if (!terminal->console || terminal->closing) return {};
    HRESULT resized = conPty().resize(terminal->console, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
    if (FAILED(resized)) return fail(windows::systemMessage(static_cast<unsigned long>(resized)));
    return {};
}

Result<bool> PseudoTerminal::interruptForeground(Interruption how) {
    auto terminal = terminalFor(m_controller);
    if (!terminal) return fail("the terminal is closed");
    if (how == Interruption::Interrupt && terminal->console) {
        // Ctrl+C typed into the console reaches every program attached to it.
        if (auto typed = write("\x03"); !typed) return std::unexpected(typed.error());
        return true;
    }
    bool sent = false;
    for (DWORD process : commandsOf(*terminal)) {
        HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, process);
        if (!handle) continue;
        sent = ::TerminateProcess(handle, how == Interruption::Interrupt ? STATUS_CONTROL_C_EXIT : 1) || sent;
        ::CloseHandle(handle);
    }
    return sent;
}

bool PseudoTerminal::programInForeground() const {
    auto terminal = terminalFor(m_controller);
    return terminal && !commandsOf(*terminal).empty();
}

long PseudoTerminal::foregroundProgram() const {
    // A console has no process groups; the newest command attached to it stands for the
    // program in front.
    auto terminal = terminalFor(m_controller);
    if (!terminal) return 0;
    auto commands = commandsOf(*terminal);
    return commands.empty() ? 0 : static_cast<long>(commands.back());
}

long PseudoTerminal::foregroundWriter() const {
    return foregroundProgram();
}

void PseudoTerminal::hangUp() {
    auto terminal = terminalFor(m_controller);
    if (!terminal) return;
    if (terminal->console) {
        terminal->closeConsole();
        return;
    }
    std::lock_guard lock(terminal->inputMutex);
    closeHandle(terminal->input);
}

void PseudoTerminal::kill() {
    auto terminal = terminalFor(m_controller);
    if (!terminal) return;
    std::lock_guard lock(m_processMutex);
    if (!m_collected) ::TerminateProcess(terminal->process, 1);
}

Result<void> PseudoTerminal::wait() {
    auto terminal = terminalFor(m_controller);
    if (!terminal) return fail("the terminal is closed");
    if (::WaitForSingleObject(terminal->process, INFINITE) != WAIT_OBJECT_0) return fail(lastError());
    std::lock_guard lock(m_processMutex);
    if (!m_collected) {
        DWORD code = 0;
        if (!::GetExitCodeProcess(terminal->process, &code)) return fail(lastError());
        m_collected = true;
        m_waitStatus = static_cast<int>(code);
    }
    if (m_waitStatus == 0) return {};
    return fail("exit status " + std::to_string(static_cast<DWORD>(m_waitStatus)));
}

int PseudoTerminal::exitStatus() {
    std::lock_guard lock(m_processMutex);
    if (!m_collected) return -1;
    return m_waitStatus;
}

void PseudoTerminal::signalProgram(int) {}

}  // namespace ketril::platform

#include "platform/process.hpp"

// Child processes with CreateProcessW. The shared declarations name a child by an int
// (its process id); the process and job handles that waiting and ending need are kept
// in a table here, so that the id cannot be reused by another process while it is held.

#include <fcntl.h>
#include <io.h>
#include <map>
#include <mutex>
#include <windows.h>

#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

struct ChildHandles {
    HANDLE process = nullptr;
    HANDLE job = nullptr;  // only for children started with ownGroup
};

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, ChildHandles>& childTable() {
    static std::map<int, ChildHandles> table;
    return table;
}

ChildHandles takeHandles(int pid) {
    std::lock_guard lock(tableMutex());
    auto found = childTable().find(pid);
    if (found == childTable().end()) return {};
    ChildHandles handles = found->second;
    childTable().erase(found);
    return handles;
}

// One argument quoted so that the C runtime's parser (CommandLineToArgvW) gives it back
// unchanged: backslashes are literal except before a double quote.
std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
        else quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

bool endsWithIgnoringCase(std::wstring_view text, std::wstring_view suffix) {
    if (text.size() < suffix.size()) return false;
    return ::CompareStringOrdinal(text.data() + text.size() - suffix.size(), static_cast<int>(suffix.size()),
                                  suffix.data(), static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// A batch file runs through cmd.exe, whose parser does not follow the runtime's quoting:
// every argument is put in double quotes, and an argument that cmd would still read as
// syntax inside them (a double quote, a percent sign, a line break) is refused rather
// than passed on.
Result<std::wstring> windows::commandLine(const std::wstring& program, const std::vector<std::string>& argv) {
    const bool batch = endsWithIgnoringCase(program, L".bat") || endsWithIgnoringCase(program, L".cmd");
    std::wstring line = batch ? L"\"" + program + L"\"" : quoteArgument(program);
    for (size_t i = 1; i < argv.size(); ++i) {
        std::wstring argument = windows::widen(argv[i]);
        if (batch) {
            if (argument.find_first_of(L"\"%\r\n") != std::wstring::npos)
                return fail("an argument with a double quote, a percent sign or a line break cannot be passed to " +
                                windows::narrow(program),
                            ErrorKind::Refused);
            line += L" \"" + argument + L"\"";
        } else {
            line += L" " + quoteArgument(argument);
        }
    }
    if (batch) {
        wchar_t system[MAX_PATH];
        UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
        std::wstring cmd = std::wstring(system, length) + L"\\cmd.exe";
        // /s with outer quotes: cmd takes everything between the first and the last quote
        // as the command, so the quotes around the program survive.
        return quoteArgument(cmd) + L" /d /s /c \"" + line + L"\"";
    }
    return line;
}

namespace {

// An inheritable duplicate of the handle behind `fd`, or of the null device for -1.
HANDLE inheritableHandle(int fd, HANDLE nullDevice) {
    HANDLE source = fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) : nullDevice;
    HANDLE copy = nullptr;
    if (source == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

Result<void> ChildProcess::wait() {
    ChildHandles handles = takeHandles(m_pid);
    if (!handles.process) return fail("the process was already waited for");
    DWORD waited = ::WaitForSingleObject(handles.process, INFINITE);
    DWORD code = 0;
    bool known = waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(handles.process, &code);
    DWORD error = ::GetLastError();
    ::CloseHandle(handles.process);
    if (handles.job) ::CloseHandle(handles.job);
    if (!known) return fail(windows::systemMessage(error));
    if (code != 0) return fail("exit status " + std::to_string(code));
    return {};
}

void ChildProcess::killGroup() {
    std::lock_guard lock(tableMutex());
    auto found = childTable().find(m_pid);
    if (found == childTable().end()) return;
    // The job holds the child and every process it started since.
    if (found->second.job) ::TerminateJobObject(found->second.job, 1);
    else ::TerminateProcess(found->second.process, 1);
}

Result<std::unique_ptr<ChildProcess>> spawnProcess(const SpawnOptions& options) {
    if (options.argv.empty()) return fail("no program to start");
    std::string program = findOnSearchPath(options.argv[0]);
    if (program.empty()) return fail(options.argv[0] + ": " + windows::systemMessage(ERROR_FILE_NOT_FOUND));
    std::wstring wideProgram = windows::widen(program);
    auto line = windows::commandLine(wideProgram, options.argv);
    if (!line) return std::unexpected(line.error());

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nullDevice = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE streams[3] = {inheritableHandle(options.stdinFd, nullDevice),
                         inheritableHandle(options.stdoutFd, nullDevice),
                         inheritableHandle(options.stderrFd, nullDevice)};
    auto closeAll = [&] {
        for (HANDLE stream : streams)
            if (stream) ::CloseHandle(stream);
        if (nullDevice != INVALID_HANDLE_VALUE) ::CloseHandle(nullDevice);
    };
    if (!streams[0] || !streams[1] || !streams[2]) {
        DWORD error = ::GetLastError();
        closeAll();
        return fail(windows::systemMessage(error));
    }

    // Only the three standard handles are inherited, never whatever else this process
    // has open (another child's pipe ends, for one, which would keep them from ending).
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributeStorage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    ::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    // The same handle may stand for two streams; the list must not name it twice.
    HANDLE distinct[3];
    DWORD distinctCount = 0;
    for (HANDLE stream : streams) {
        bool seen = false;
        for (DWORD i = 0; i < distinctCount; ++i) seen = seen || distinct[i] == stream;
        if (!seen) distinct[distinctCount++] = stream;
    }
    ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, distinct,
                                distinctCount * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = streams[0];
    startup.StartupInfo.hStdOutput = streams[1];
    startup.StartupInfo.hStdError = streams[2];
    startup.lpAttributeList = attributes;

    std::wstring folder = windows::widen(options.workingFolder);
    std::wstring mutableLine = *line;
    PROCESS_INFORMATION started{};
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                  (options.ownGroup ? CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED : 0);
    BOOL ok = ::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                               folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started);
    DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    closeAll();
    if (!ok) return fail(program + ": " + windows::systemMessage(error));

    ChildHandles handles{started.hProcess, nullptr};
    if (options.ownGroup) {
        // Started suspended so that it is in its job before it can start children.
        handles.job = ::CreateJobObjectW(nullptr, nullptr);
        if (handles.job) {
            // Closing the job (once the child has been waited for) ends what the child
            // left running, so that nothing it started holds its pipes open.
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(handles.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
            ::AssignProcessToJobObject(handles.job, started.hProcess);
        }
        ::ResumeThread(started.hThread);
    }
    ::CloseHandle(started.hThread);
    int pid = static_cast<int>(started.dwProcessId);
    {
        std::lock_guard lock(tableMutex());
        childTable()[pid] = handles;
    }
    return std::make_unique<ChildProcess>(pid);
}

Result<void> launchDetached(const std::vector<std::string>& argv) {
    // A Windows process leaves nothing behind for its parent to collect: dropping the
    // handles lets it run on its own.
    SpawnOptions options;
    options.argv = argv;
    auto child = spawnProcess(options);
    if (!child) return std::unexpected(child.error());
    ChildHandles handles = takeHandles((*child)->pid());
    if (handles.process) ::CloseHandle(handles.process);
    return {};
}

// Windows has no signal for a closed pipe; a write to one fails on its own.
void ignoreBrokenPipeSignal() {}

std::string currentDirectory() {
    DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    DWORD written = ::GetCurrentDirectoryW(needed, buffer.data());
    if (written == 0 || written >= needed) return {};
    buffer.resize(written);
    return windows::narrow(buffer);
}

std::string findOnSearchPath(std::string_view program) {
    const wchar_t* searchPath = ::_wgetenv(L"PATH");
    return findOnSearchPath(program, searchPath ? windows::narrow(searchPath) : std::string());
}

std::string findOnSearchPath(std::string_view program, std::string_view searchPath) {
    auto isFile = [](const std::string& candidate) {
        DWORD attributes = ::GetFileAttributesW(windows::longPath(candidate).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    // The extensions the system runs, in its order; a name that has one is tried as it is.
    std::vector<std::string> extensions;
    std::string_view element = program.substr(program.find_last_of("/\\") == std::string_view::npos
                                                  ? 0 : program.find_last_of("/\\") + 1);
    if (element.find('.') != std::string_view::npos) extensions.push_back("");
    const wchar_t* pathext = ::_wgetenv(L"PATHEXT");
    std::string exts = pathext && *pathext ? windows::narrow(pathext) : ".COM;.EXE;.BAT;.CMD";
    for (size_t at = 0; at <= exts.size();) {
        size_t end = exts.find(';', at);
        if (end == std::string::npos) end = exts.size();
        if (end > at) extensions.push_back(exts.substr(at, end - at));
        at = end + 1;
    }
    auto tryBase = [&](const std::string& base) -> std::string {
        for (const auto& extension : extensions)
            if (isFile(base + extension)) return base + extension;
        return {};
    };
    if (program.find_first_of("/\\:") != std::string_view::npos) return tryBase(std::string(program));
    std::string rest(searchPath);
    for (size_t at = 0; at <= rest.size();) {
        size_t end = rest.find(';', at);
        if (end == std::string::npos) end = rest.size();
        std::string folder = rest.substr(at, end - at);
        at = end + 1;
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
        if (folder.empty()) continue;
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
        if (std::string found = tryBase(folder + std::string(program)); !found.empty()) return found;
    }
    return {};
}

}  // namespace ketril::platform

#include "platform/file_handle.hpp"

// On Windows a FileHandle holds a C runtime descriptor that owns the system HANDLE
// (_open_osfhandle), so the shared declarations keep their int and closing the descriptor
// closes the HANDLE. Reads and writes go to the HANDLE directly: the runtime's own
// _read/_write would translate text modes and stop at Ctrl+Z.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows_text.hpp"

namespace ketril::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::_close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::_close(m_fd);
}

int FileHandle::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

Result<Pipe> createPipe() {
    // Not inheritable: a child gets an end only when spawnProcess hands it over.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return fail(windows::systemMessage(::GetLastError()));
    int readFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
    int writeFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_BINARY);
    if (readFd < 0 || writeFd < 0) {
        if (readFd >= 0) ::_close(readFd); else ::CloseHandle(readEnd);
        if (writeFd >= 0) ::_close(writeFd); else ::CloseHandle(writeEnd);
        return fail("no descriptor left for a pipe");
    }
    return Pipe{FileHandle(readFd), FileHandle(writeFd)};
}

Result<void> writeAll(int fd, std::string_view bytes) {
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return fail("bad file descriptor", ErrorKind::InputOutput);
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return fail(windows::systemMessage(::GetLastError()), ErrorKind::InputOutput);
        bytes.remove_prefix(written);
    }
    return {};
}

Result<size_t> readSome(int fd, char* buffer, size_t capacity) {
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return fail("bad file descriptor", ErrorKind::InputOutput);
    DWORD chunk = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, chunk, &got, nullptr)) {
        DWORD error = ::GetLastError();
        // The writing side of a pipe has closed: that is the stream's end, not a failure.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return size_t{0};
        return fail(windows::systemMessage(error), ErrorKind::InputOutput);
    }
    return static_cast<size_t>(got);
}

}  // namespace ketril::platform

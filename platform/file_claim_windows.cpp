#include "platform/file_claim.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

// The byte every claimer locks: far past any real file's end (see claimFile).
Result<void> lockSentinel(HANDLE handle) {
    OVERLAPPED sentinel{};
    sentinel.Offset = MAXDWORD;
    sentinel.OffsetHigh = 0x7FFFFFFF;
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &sentinel)) return {};
    DWORD error = ::GetLastError();
    return fail(windows::systemMessage(error), error == ERROR_LOCK_VIOLATION ? ErrorKind::Busy : ErrorKind::InputOutput);
}

HANDLE open(const std::string& path, DWORD access, DWORD disposition) {
    return ::CreateFileW(windows::longPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Result<FileHandle> descriptorFor(HANDLE handle, const std::string& path) {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return fail("no descriptor left for " + path);
    }
    return FileHandle(fd);
}

}  // namespace

Result<FileHandle> claimFile(const std::string& path, ClaimMode mode) {
    DWORD disposition = mode == ClaimMode::ExistingOnly ? OPEN_EXISTING : OPEN_ALWAYS;
    HANDLE handle = open(path, GENERIC_READ | GENERIC_WRITE, disposition);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return fail(windows::systemMessage(error), missing ? ErrorKind::NotFound : ErrorKind::InputOutput);
    }
    auto descriptor = descriptorFor(handle, path);
    if (!descriptor) return std::unexpected(descriptor.error());
    FileHandle claimed = std::move(*descriptor);
    // The claim is a lock on one byte far past any real file's end, asked for without
    // waiting: every claimer asks for the same byte, so two of them exclude each other
    // (Windows locks belong to the handle, so two opens in one process do too), while
    // the content stays readable by others. A lock over the content would be mandatory
    // on Windows and make the file unreadable to the signature check, the installer and
    // the archive reader while the download still holds its claim.
    if (auto locked = lockSentinel(handle); !locked) return std::unexpected(locked.error());
    if (mode == ClaimMode::CreateOrReplace) {
        if (auto emptied = emptyClaimedFile(claimed); !emptied) return std::unexpected(emptied.error());
    }
    return claimed;
}

Result<void> emptyClaimedFile(const FileHandle& claimed) {
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(claimed.fd()));
    // Only a file on disk has content to drop; a device is written to as it is.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return {};
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))
        return fail(windows::systemMessage(::GetLastError()));
    return {};
}

Result<void> continueClaimedFileAt(const FileHandle& claimed, std::uint64_t size) {
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(claimed.fd()));
    if (::GetFileType(handle) != FILE_TYPE_DISK) return {};
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(handle, &length)) return fail(windows::systemMessage(::GetLastError()));
    if (static_cast<std::uint64_t>(length.QuadPart) > size) {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(size);
        if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))
            return fail(windows::systemMessage(::GetLastError()));
    }
    // The descriptor keeps its own offset over the handle's: both move to the end.
    LARGE_INTEGER none{};
    if (!::SetFilePointerEx(handle, none, nullptr, FILE_END)) return fail(windows::systemMessage(::GetLastError()));
    if (::_lseeki64(claimed.fd(), 0, SEEK_END) < 0) return fail("cannot move to the end of the file");
    return {};
}

Result<void> keepClaimForReading(FileHandle& claimed, const std::string& path) {
    HANDLE reader = open(path, GENERIC_READ, OPEN_EXISTING);
    if (reader == INVALID_HANDLE_VALUE) return fail(windows::systemMessage(::GetLastError()));
    auto descriptor = descriptorFor(reader, path);
    if (!descriptor) return std::unexpected(descriptor.error());
    // The writer's lock goes with its handle; the reader takes the same byte at once.
    claimed = FileHandle();
    if (auto locked = lockSentinel(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor->fd()))); !locked)
        return std::unexpected(locked.error());
    claimed = std::move(*descriptor);
    return {};
}

}  // namespace ketril::platform

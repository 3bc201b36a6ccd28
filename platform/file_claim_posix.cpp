#include "platform/file_claim.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ketril::platform {

Result<FileHandle> claimFile(const std::string& path, ClaimMode mode) {
    int flags = O_RDWR | O_CLOEXEC | (mode == ClaimMode::ExistingOnly ? 0 : O_CREAT);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        int error = errno;
        return fail(std::strerror(error), error == ENOENT ? ErrorKind::NotFound : ErrorKind::InputOutput);
    }
    FileHandle handle(fd);
    // flock locks belong to the open file description, so two opens of the same file in
    // one process exclude each other just as two processes do.
    int locked;
    do {
        locked = ::flock(handle.fd(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int error = errno;
        return fail(std::strerror(error), error == EWOULDBLOCK ? ErrorKind::Busy : ErrorKind::InputOutput);
    }
    if (mode == ClaimMode::CreateOrReplace) {
        if (auto emptied = emptyClaimedFile(handle); !emptied) return std::unexpected(emptied.error());
    }
    return handle;
}

Result<void> emptyClaimedFile(const FileHandle& handle) {
    struct stat info {};
    if (::fstat(handle.fd(), &info) != 0) return fail(std::strerror(errno));
    // Only a regular file can be emptied; anything else the name leads to (a device, a
    // pipe) is written to as it is, as opening it for writing would.
    if (!S_ISREG(info.st_mode)) return {};
    if (::ftruncate(handle.fd(), 0) != 0 || ::lseek(handle.fd(), 0, SEEK_SET) != 0) return fail(std::strerror(errno));
    return {};
}

Result<void> continueClaimedFileAt(const FileHandle& handle, std::uint64_t size) {
    struct stat info {};
    if (::fstat(handle.fd(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return {};
    off_t at = static_cast<off_t>(size);
    if (info.st_size > at && ::ftruncate(handle.fd(), at) != 0) return fail(std::strerror(errno));
    if (::lseek(handle.fd(), 0, SEEK_END) < 0) return fail(std::strerror(errno));
    return {};
}

Result<void> keepClaimForReading(FileHandle&, const std::string&) {
    // An advisory lock: readers were never kept out.
    return {};
}

}  // namespace ketril::platform

#include "platform/stored_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.hpp"

namespace ketril::platform {

namespace {

std::unexpected<Error> systemFailure(const std::string& action, const std::string& path, int error) {
    return fail(action + " " + path + ": " + std::strerror(error));
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
    // Opened without blocking, so that a pipe or device with a matching name cannot stall
    // the caller before the type check below refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return systemFailure("open", path, errno);
    FileHandle file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return systemFailure("read", path, errno);
    if (S_ISDIR(status.st_mode)) return systemFailure("read", path, EISDIR);
    if (!S_ISREG(status.st_mode)) return fail("read " + path + ": not a regular file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    std::string content;
    if (status.st_size > 0) content.reserve(static_cast<size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return systemFailure("read", path, errno);
        }
        if (count == 0) break;
        content.append(buffer, static_cast<size_t>(count));
    }
    return content;
}

Result<void> createFolders(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return {};
        return systemFailure("mkdir", path, ENOTDIR);
    }
    std::string parent = std::filesystem::path(path).parent_path().string();
    if (!parent.empty() && parent != path) {
        if (auto made = createFolders(parent); !made) return made;
    }
    // Another task may have made the folder in the meantime; that is no failure either.
    if (::mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
        return systemFailure("mkdir", path, errno);
    return {};
}

Result<void> replaceFile(const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned long> counter{0};
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    // The temporary name ends in ".tmp", so a catalogue listing the folder meanwhile
    // passes it by, and is short, so a long target name cannot make it too long.
    std::string temporaryName = ".ketril-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
    std::string temporary = (folder.empty() ? std::filesystem::path(temporaryName) : folder / temporaryName).string();

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return systemFailure("open", temporary, errno);
    FileHandle file(fd);
    auto discard = [&](std::unexpected<Error> failure) {
        file = FileHandle();
        ::unlink(temporary.c_str());
        return failure;
    };
    if (auto written = writeAll(fd, bytes); !written) return discard(fail("write " + path + ": " + written.error().message));
    // The data must be on disk before the rename makes it the file's content.
    if (::fsync(fd) != 0) return discard(systemFailure("write", path, errno));
    if (::close(file.release()) != 0) return discard(systemFailure("write", path, errno));
    if (::rename(temporary.c_str(), path.c_str()) != 0) return discard(systemFailure("write", path, errno));
    return {};
}

}  // namespace ketril::platform

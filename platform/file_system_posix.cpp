#include "platform/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/paths.hpp"

namespace ketril::platform {

namespace {

// The platform's file error: the operation, the path and the system's reason.
std::unexpected<Error> fileError(std::string_view operation, std::string_view path, int error) {
    std::string message(operation);
    message += ' ';
    message += path;
    message += ": ";
    message += std::system_category().message(error);
    return fail(std::move(message));
}

// Closes a descriptor on every way out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }
    // Closes now and reports the result, for writes whose last error shows only here.
    int closeNow() {
        int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes every byte; 0 on success, else the errno of the failed write.
int writeEverything(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

// The text before the last "/" of `path` exactly as written ("." when there is none), so
// that a relative link target is resolved by the kernel from the link's real folder.
std::string rawFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows `path` while its last element is a symbolic link, so that a save replaces the
// file the link leads to instead of the link itself. A link whose target is missing
// leads to that missing path, which the save then creates.
Result<std::string> finalTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status{};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return fileError("readlink", path, errno);
        if (static_cast<size_t>(length) >= target.size()) return fileError("readlink", path, ENAMETOOLONG);
        target.resize(static_cast<size_t>(length));
        if (!target.empty() && target.front() == '/')
            current = target;
        else
            current = rawFolderOf(current) + "/" + target;
    }
    return fileError("open", path, ELOOP);
}

std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    auto value = generator();
    for (int i = 0; i < 10; ++i) {
        suffix += digits[value % 36];
        value /= 36;
    }
    return suffix;
}

// Opens a new, hidden temporary file beside `target`. Its name keeps a short prefix of
// the target's so that a leftover from a crash is recognisable, and stays within the
// file system's name limit however long the target's name is.
int openTemporaryBeside(const std::string& target, mode_t mode, std::string& temporaryPath) {
    std::string base = baseName(target).substr(0, 100);
    std::string folder = rawFolderOf(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporaryPath = folder + "/." + base + ".ketril-save-" + randomSuffix();
        int fd = openRetrying(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// What a save refuses to write into: anything but a regular file. Opening a named pipe
// for writing waits until some program reads it, which may be never, and renaming the new
// content over a pipe, socket or device would silently put a file where the user's entry
// was. Only the entry's status is read, which never waits on the entry itself.
std::unexpected<Error> notARegularFile(std::string_view path, mode_t mode) {
    std::string_view kind = S_ISFIFO(mode)                   ? "a named pipe"
                            : S_ISSOCK(mode)                 ? "a socket"
                            : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                             : "a special file";
    std::string message("save ");
    message += path;
    message += ": not a regular file (";
    message += kind;
    message += "); nothing was written";
    return fail(std::move(message), ErrorKind::Refused);
}

}  // namespace

std::optional<EntryStatus> entryStatus(const std::string& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return EntryStatus{S_ISDIR(status.st_mode),
                       FolderIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}};
}

std::vector<ListedEntry> listFolder(const std::string& path) {
    auto entries = readFolder(path);
    if (!entries) return {};
    return std::move(*entries);
}

Result<std::vector<ListedEntry>> readFolder(const std::string& path) {
    std::vector<ListedEntry> entries;
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return fileError("opendir", path, errno);
    // A project folder can hold tens of thousands of entries: the kind comes from the
    // listing, and only a file system that does not say costs a status query.
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status{};
            if (::fstatat(::dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
            type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }
        ListedEntry::Kind kind = type == DT_DIR   ? ListedEntry::Kind::folder
                                 : type == DT_LNK ? ListedEntry::Kind::link
                                                  : ListedEntry::Kind::file;
        entries.push_back({name, kind});
    }
    ::closedir(folder);
    return entries;
}

Result<void> createEmptyFile(const std::string& path) {
    // O_EXCL: an existing entry of that name, even a link, is left exactly as it was.
    Descriptor fd(openRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return fileError("open", path, errno);
    return {};
}

Result<void> createFolderTree(const std::string& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return {};
        return fileError("mkdir", path, ENOTDIR);
    }
    std::string parent = folderPart(path);
    if (parent != path && parent != "." && parent != "/") {
        if (auto made = createFolderTree(parent); !made) return made;
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        int error = errno;
        // Another writer may have made it in the meantime, which is just as good.
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
        return fileError("mkdir", path, error);
    }
    return {};
}

Result<void> removeTree(const std::string& path) {
    if (path.empty()) return {};
    // "link/" and "link/." name the folder a link leads to, not the link: the system
    // follows the link there. Without the trailing separators and "." elements the last
    // element is the entry itself, so a link is removed as a link and its target stays.
    std::string entry = path;
    while (entry.size() > 1) {
        if (entry.back() == '/')
            entry.pop_back();
        else if (entry.ends_with("/."))
            entry.pop_back();
        else
            break;
    }
    std::error_code error;
    std::filesystem::remove_all(entry, error);
    if (error) return fileError("remove", path, error.value());
    return {};
}

Result<void> renameWithoutReplacing(const std::string& from, const std::string& to) {
    // A rename onto its own name changes nothing, as the plain system rename would do.
    if (cleanPath(from) == cleanPath(to)) {
        struct stat status{};
        if (::lstat(from.c_str(), &status) != 0) return fileError("rename", from + " " + to, errno);
        return {};
    }
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return fileError("rename", from + " " + to, errno);
#endif
    // A file system without the atomic no-replace rename: look first, then rename.
    struct stat status{};
    if (::lstat(to.c_str(), &status) == 0) return fileError("rename", from + " " + to, EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return fileError("rename", from + " " + to, errno);
    return {};
}

Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
    // Opened without blocking, so that a pipe or device with a matching name cannot stall
    // the caller before the type check below refuses it.
    Descriptor fd(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fileError("open", path, errno);
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) return fileError("read", path, errno);
    if (S_ISDIR(status.st_mode)) return fileError("read", path, EISDIR);
    if (!S_ISREG(status.st_mode)) return fail("read " + path + ": not a regular file", ErrorKind::Refused);
    // Reads of a regular file wait for the disk whatever O_NONBLOCK says, so the flag stays.

    // The reported size only sizes the buffer: a file can grow while it is read, and some
    // files (those of /proc) report none, so the limit is kept on the bytes actually read.
    // The bytes go straight into the result: a file whose size is known, and that has not
    // grown, takes one read that fills it and one that finds its end.
    const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    std::string content;
    std::size_t filled = 0;
    std::size_t room = status.st_size > 0 ? std::min(static_cast<std::size_t>(status.st_size) + 1, limit) : 4096;
    while (filled < limit) {
        if (filled == content.size()) content.resize(std::min(std::max(room, filled * 2), limit));
        ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fileError("read", path, errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    if (content.size() > maxBytes)
        return fail("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes", ErrorKind::TooLarge);
    return content;
}

Result<void> replaceFileContent(const std::string& path, std::string_view content) {
    auto target = finalTarget(path);
    if (!target) return std::unexpected(target.error());

    struct stat existing{};
    const bool exists = ::stat(target->c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) return fileError("open", path, EISDIR);
        if (!S_ISREG(existing.st_mode)) return notARegularFile(path, existing.st_mode);
        // A file the user may not write stays as it is, although its folder would allow
        // replacing it.
        if (::access(target->c_str(), W_OK) != 0) return fileError("open", path, errno);
    }

    std::string temporary;
    Descriptor fd(openTemporaryBeside(*target, exists ? 0600 : 0644, temporary));
    if (fd.get() < 0) return fileError("open", path, errno);
    auto abandon = [&](std::string_view operation, int error) {
        ::unlink(temporary.c_str());
        return fileError(operation, path, error);
    };

    if (exists) {
        if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) return abandon("chmod", errno);
        // Keeping the owner works only where the user may give files away; elsewhere
        // the file becomes the user's own, as any rewrite by them would.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            (void)!::fchown(fd.get(), existing.st_uid, existing.st_gid);
    }
    if (int error = writeEverything(fd.get(), content)) return abandon("write", error);
    if (::fsync(fd.get()) != 0) return abandon("sync", errno);
    if (fd.closeNow() != 0) return abandon("close", errno);
    // Writing and flushing can take a while: an entry that has turned into something
    // other than a regular file in the meantime is refused all the same, not replaced.
    struct stat current{};
    if (::stat(target->c_str(), &current) == 0 && !S_ISREG(current.st_mode) && !S_ISDIR(current.st_mode)) {
        ::unlink(temporary.c_str());
        return notARegularFile(path, current.st_mode);
    }
    if (::rename(temporary.c_str(), target->c_str()) != 0) return abandon("rename", errno);

    // Make the rename itself durable; a folder that cannot be flushed is no failure of
    // the save, whose bytes are already on disk.
    Descriptor folder(openRetrying(rawFolderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return {};
}

Result<void> replacePrivateFileContent(const std::string& path, std::string_view content) {
    std::string temporary;
    Descriptor fd(openTemporaryBeside(path, 0600, temporary));
    if (fd.get() < 0) return fileError("open", path, errno);
    auto abandon = [&](std::string_view operation, int error) {
        ::unlink(temporary.c_str());
        return fileError(operation, path, error);
    };
    // The mode given at creation is lessened by the umask, never widened; this makes sure.
    if (::fchmod(fd.get(), 0600) != 0) return abandon("chmod", errno);
    if (int error = writeEverything(fd.get(), content)) return abandon("write", error);
    if (::fsync(fd.get()) != 0) return abandon("sync", errno);
    if (fd.closeNow() != 0) return abandon("close", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon("rename", errno);
    return {};
}

}  // namespace ketril::platform

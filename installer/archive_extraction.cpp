#include "installer/archive_extraction.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host_system.hpp"
#include "platform/letter_case.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

std::string messageOf(archive* a) {
    const char* message = archive_error_string(a);
    return message && *message ? message : "damaged archive";
}

using Components = std::vector<std::string>;

// Names in an archive separate their folders with "/". Windows also reads a backslash as
// a separator and "C:" as a drive whatever the archive meant, so there a backslash
// separates too and a component holding ":" (a drive, or a file's alternate stream) is
// refused.
bool windowsNames() { return platform::hostOperatingSystem() == platform::OperatingSystem::Windows; }

bool isSeparator(char c) { return c == '/' || (c == '\\' && windowsNames()); }

size_t nextSeparator(std::string_view text, size_t start) {
    for (size_t i = start; i < text.size(); ++i)
        if (isSeparator(text[i])) return i;
    return std::string_view::npos;
}

bool namesADrive(std::string_view part) { return windowsNames() && part.find(':') != std::string_view::npos; }

// The components of a path stored in an archive, without "." and empty ones; nothing when
// the path is absolute or climbs with "..", since such an entry could land anywhere.
std::optional<Components> relativeComponents(std::string_view stored) {
    if (stored.empty() || isSeparator(stored.front())) return std::nullopt;
    Components parts;
    size_t start = 0;
    while (start <= stored.size()) {
        size_t end = nextSeparator(stored, start);
        if (end == std::string_view::npos) end = stored.size();
        std::string_view part = stored.substr(start, end - start);
        if (part == ".." || namesADrive(part)) return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::filesystem::path joined(const std::filesystem::path& root, const Components& parts, size_t count) {
    std::filesystem::path path = root;
    for (size_t i = 0; i < count; ++i) path /= parts[i];
    return path;
}

bool isSymlink(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored));
}

// True when one of the first `count` components below `root` is a symbolic link: writing
// through it could reach any place the link names.
bool runsThroughSymlink(const std::filesystem::path& root, const Components& parts, size_t count) {
    for (size_t i = 1; i <= count; ++i)
        if (isSymlink(joined(root, parts, i))) return true;
    return false;
}

// A symbolic link may climb only with leading ".." components, and no higher than its own
// folder's depth below the root. Every ".." then steps out of a real folder of the
// extraction (no entry is ever written through a link), and the descent that follows only
// passes through folders and links that obey the same rule, so the link cannot resolve
// outside the root. A ".." after a named component is refused because that component
// might itself be a link ("x -> ." makes "x/x/.." climb out).
bool symlinkStaysInside(std::string_view target, size_t folderDepth) {
    if (target.empty() || isSeparator(target.front())) return false;
    size_t climbs = 0;
    bool descended = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = nextSeparator(target, start);
        if (end == std::string_view::npos) end = target.size();
        std::string_view part = target.substr(start, end - start);
        if (namesADrive(part)) return false;
        if (part == "..") {
            if (descended) return false;
            ++climbs;
        } else if (!part.empty() && part != ".") {
            descended = true;
        }
        start = end + 1;
    }
    return climbs <= folderDepth;
}

// libarchive names files on disk in the system's own form: narrow text on POSIX, wide on
// Windows. These overloads take whichever std::filesystem::path holds, so the same lines
// serve both without converting a name through a code page; the other form's overloads
// go unused.
[[maybe_unused]] int openArchiveFile(archive* reader, const char* path) {
    return archive_read_open_filename(reader, path, 1 << 16);
}
[[maybe_unused]] int openArchiveFile(archive* reader, const wchar_t* path) {
    return archive_read_open_filename_w(reader, path, 1 << 16);
}
[[maybe_unused]] void setEntryPath(archive_entry* entry, const char* path) {
    archive_entry_copy_pathname(entry, path);
}
[[maybe_unused]] void setEntryPath(archive_entry* entry, const wchar_t* path) {
    archive_entry_copy_pathname_w(entry, path);
}
[[maybe_unused]] void setEntryHardlink(archive_entry* entry, const char* path) {
    archive_entry_copy_hardlink(entry, path);
}
[[maybe_unused]] void setEntryHardlink(archive_entry* entry, const wchar_t* path) {
    archive_entry_copy_hardlink_w(entry, path);
}
// The path an entry was pointed at by setEntryPath, in the same form.
std::filesystem::path entryPath(archive_entry* entry) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        const wchar_t* path = archive_entry_pathname_w(entry);
        return path ? std::filesystem::path(path) : std::filesystem::path();
    } else {
        const char* path = archive_entry_pathname(entry);
        return path ? std::filesystem::path(path) : std::filesystem::path();
    }
}

const char* storedPath(archive_entry* entry) {
    const char* path = archive_entry_pathname(entry);
    return path ? path : archive_entry_pathname_utf8(entry);
}

// How much an archive may unpack to: never more than 64 GiB, and never more than 1100
// times its own size (just above what deflate can reach on a real file) once past 64 MiB,
// so that a few bytes that inflate to gigabytes (an archive bomb) stop early.
std::uint64_t unpackedLimit(const std::filesystem::path& archivePath) {
    constexpr std::uint64_t kMost = std::uint64_t{64} << 30;
    constexpr std::uint64_t kFloor = std::uint64_t{64} << 20;
    std::error_code error;
    std::uint64_t size = std::filesystem::file_size(archivePath, error);
    if (error) size = 0;
    return std::min(kMost, std::max(kFloor, size * 1100));
}

// Copies one entry's data; `unpacked` counts the bytes the entries take on disk so far,
// holes of sparse entries included, and may not pass `limit`.
Result<void> copyData(archive* reader, archive* writer, std::uint64_t& unpacked, std::uint64_t limit) {
    const std::uint64_t before = unpacked;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status < ARCHIVE_WARN) return fail(messageOf(reader));
        const std::uint64_t end = static_cast<std::uint64_t>(offset < 0 ? 0 : offset) + size;
        unpacked = std::max(unpacked, before + end);
        if (unpacked > limit)
            return fail("refused archive that unpacks to more than " + std::to_string(limit) + " bytes");
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return fail(messageOf(writer));
    }
}

// Checks one entry and points it (and its hard link target) into `root`.
Result<bool> placeEntry(archive_entry* entry, const std::filesystem::path& root) {
    const char* stored = storedPath(entry);
    std::string name = stored ? stored : "";
    auto parts = relativeComponents(name);
    if (!parts) return fail("refused archive entry outside the target folder: " + name);
    if (parts->empty()) return false;  // the archive's own top folder, "./"
    // Only files, folders and links are unpacked: a device or a pipe from a download has
    // no business on the user's disk.
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && !archive_entry_hardlink(entry))
        return fail("refused archive entry that is not a file, folder or link: " + name);
    bool isFolder = type == AE_IFDIR;
    // A folder entry is applied to whatever is at its path, so a link there is refused; a
    // link in the place of any other entry is replaced by the entry.
    if (runsThroughSymlink(root, *parts, isFolder ? parts->size() : parts->size() - 1))
        return fail("refused archive entry through a symbolic link: " + name);
    if (archive_entry_filetype(entry) == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (!target) target = archive_entry_symlink_utf8(entry);
        if (!target || !symlinkStaysInside(target, parts->size() - 1))
            return fail("refused symbolic link leading out of the target folder: " + name);
    }
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        auto linked = relativeComponents(hardlink);
        if (!linked || linked->empty() || runsThroughSymlink(root, *linked, linked->size()))
            return fail("refused hard link leading out of the target folder: " + name);
        setEntryHardlink(entry, joined(root, *linked, linked->size()).c_str());
    }
    setEntryPath(entry, joined(root, *parts, parts->size()).c_str());
    return true;
}

}  // namespace

ArchiveName archiveName(std::string_view fileName, platform::OperatingSystem system) {
    std::string lower = platform::asciiLower(fileName);
    ArchiveName result;
    size_t suffix = 0;
    if (platform::asciiLower(platform::suffixOf(fileName)) == ".zip") {
        result.kind = ArchiveKind::Zip;
        suffix = 4;
    }
    // The Linux catalogue lists tarballs; their folder is named without the whole suffix.
    else if (system != platform::OperatingSystem::Linux) {
    } else if (endsWith(lower, ".tar.gz")) {
        result.kind = ArchiveKind::TarGzip;
        suffix = 7;
    } else if (endsWith(lower, ".tgz")) {
        result.kind = ArchiveKind::TarGzip;
        suffix = 4;
    } else if (endsWith(lower, ".tar.xz")) {
        result.kind = ArchiveKind::TarXz;
        suffix = 7;
    }
    if (result.kind == ArchiveKind::None) return {};
    result.stem = std::string(fileName.substr(0, fileName.size() - suffix));
    // A stem of nothing or only dots ("...zip") would name the downloads folder itself or
    // the one above it as the extraction folder.
    if (result.stem.find_first_not_of('.') == std::string::npos) return {};
    return result;
}

Result<void> extractArchive(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
                            ArchiveKind kind) {
    Reader reader(archive_read_new());
    Writer writer(archive_write_disk_new());
    if (!reader || !writer) return fail("out of memory");
    switch (kind) {
    case ArchiveKind::Zip:
        archive_read_support_format_zip(reader.get());
        break;
    case ArchiveKind::TarGzip:
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
        break;
    case ArchiveKind::TarXz:
        archive_read_support_filter_xz(reader.get());
        archive_read_support_format_tar(reader.get());
        break;
    case ArchiveKind::None:
        return fail("not an archive");
    }
    // Owners and permission extras are not restored: the mode bits are kept (so programs
    // stay executable) but pass through the umask, and set-id bits are dropped.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (openArchiveFile(reader.get(), archivePath.c_str()) != ARCHIVE_OK)
        return fail(messageOf(reader.get()));

    // Every entry this extraction made where nothing was before, so that a failure can
    // take them away again; what was there before stays (overwritten files included).
    std::vector<std::filesystem::path> created;
    std::uint64_t unpacked = 0;
    const std::uint64_t limit = unpackedLimit(archivePath);
    auto undo = [&](Error error) -> Result<void> {
        writer.reset();
        for (auto it = created.rbegin(); it != created.rend(); ++it) {
            std::error_code ignored;
            std::filesystem::remove_all(*it, ignored);
        }
        return std::unexpected(std::move(error));
    };
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return undo(Error{messageOf(reader.get())});
        auto placed = placeEntry(entry, folder);
        if (!placed) return undo(placed.error());
        if (!*placed) continue;
        // Folders above the entry that do not exist yet are made by the writer too.
        std::filesystem::path path = entryPath(entry);
        std::filesystem::path newest;
        for (auto at = path; at != folder && at.has_relative_path() && at != at.parent_path(); at = at.parent_path()) {
            std::error_code missing;
            if (std::filesystem::symlink_status(at, missing).type() != std::filesystem::file_type::not_found) break;
            newest = at;
        }
        if (!newest.empty()) created.push_back(newest);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return undo(Error{messageOf(writer.get())});
        if (auto copied = copyData(reader.get(), writer.get(), unpacked, limit); !copied) return undo(copied.error());
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return undo(Error{messageOf(writer.get())});
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return undo(Error{messageOf(writer.get())});
    return {};
}

}  // namespace ketril

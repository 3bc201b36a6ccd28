#include "platform/file_system.hpp"

// The file system through the wide-character APIs, with every path in its long form
// ("\\?\"), so that deep project trees past 260 characters work. Messages keep the form
// "OP PATH: REASON" with the system's own reason.

#include <algorithm>
#include <cstdint>
#include <random>
#include <windows.h>

#include "platform/paths.hpp"
#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

using windows::longPath;

std::unexpected<Error> fileError(std::string_view operation, std::string_view path, DWORD error) {
    std::string message(operation);
    message += ' ';
    message += path;
    message += ": ";
    message += windows::systemMessage(error);
    return fail(std::move(message));
}

// A new entry's name must be one that Windows and its programs can use: long paths
// would let "CON" or "notes." be created as names that nothing else can open or delete.
Result<void> checkNewName(std::string_view operation, const std::string& path) {
    std::string problem = windowsNameProblem(lastElement(path));
    if (problem.empty()) return {};
    return fail(std::string(operation) + " " + path + ": " + problem + " cannot be used on Windows",
                ErrorKind::Refused);
}

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) ::CloseHandle(m_handle);
    }
    [[nodiscard]] HANDLE get() const { return m_handle; }
    [[nodiscard]] bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    bool closeNow() {
        bool ok = ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isLinkAttribute(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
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

Result<void> writeEverything(HANDLE handle, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return fileError("write", path, ::GetLastError());
        bytes.remove_prefix(written);
    }
    return {};
}

// The path a link leads to, so that a save replaces the file behind it and keeps the
// link; the path itself when it is no link or its target cannot be resolved (a missing
// target is then created where the link is, as the posix save does).
std::wstring finalTarget(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    Handle file(::CreateFileW(path.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return path;
    DWORD needed = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0) return path;
    std::wstring target(needed, L'\0');
    DWORD written = ::GetFinalPathNameByHandleW(file.get(), target.data(), needed, FILE_NAME_NORMALIZED);
    if (written == 0 || written >= needed) return path;
    target.resize(written);
    return target;
}

}  // namespace

std::optional<EntryStatus> entryStatus(const std::string& path) {
    // Backup semantics opens folders too; links are followed to what they lead to.
    Handle file(::CreateFileW(longPath(path).c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return EntryStatus{(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       FolderIdentity{info.dwVolumeSerialNumber, index}};
}

std::vector<ListedEntry> listFolder(const std::string& path) {
    auto entries = readFolder(path);
    if (!entries) return {};
    return std::move(*entries);
}

Result<std::vector<ListedEntry>> readFolder(const std::string& path) {
    std::vector<ListedEntry> entries;
    std::wstring pattern = longPath(path);
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    // The listing tells each entry's kind (folder, file, link or junction): no status
    // query per entry.
    WIN32_FIND_DATAW data{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // An empty folder (even a drive's root) has no entry at all.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return entries;
        return fileError("opendir", path, error);
    }
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        ListedEntry::Kind kind = isLinkAttribute(data)                              ? ListedEntry::Kind::link
                                 : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ListedEntry::Kind::folder
                                                                                      : ListedEntry::Kind::file;
        entries.push_back({windows::narrow(name), kind});
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
    return entries;
}

Result<void> createEmptyFile(const std::string& path) {
    if (auto allowed = checkNewName("open", path); !allowed) return allowed;
    // CREATE_NEW: an existing entry of that name is left exactly as it was.
    Handle file(::CreateFileW(longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fileError("open", path, ::GetLastError());
    return {};
}

Result<void> createFolderTree(const std::string& path) {
    std::wstring wide = longPath(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        if (isWindowsDeviceName(lastElement(path))) return checkNewName("mkdir", path);
        return fileError("mkdir", path, ERROR_DIRECTORY);
    }
    std::string parent = folderPart(path);
    if (parent != path && parent != "." && cleanPath(parent) != cleanPath(path)) {
        if (auto made = createFolderTree(parent); !made) return made;
    }
    if (auto allowed = checkNewName("mkdir", path); !allowed) return allowed;
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
        DWORD error = ::GetLastError();
        // Another writer may have made it in the meantime, which is just as good.
        attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        return fileError("mkdir", path, error);
    }
    return {};
}

namespace {

// Removes one entry below a folder being removed; links (and junctions) are removed
// themselves, never followed. Read-only files are made writable first, as Windows
// refuses to delete them otherwise.
DWORD removeEntry(const std::wstring& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data{};
        HANDLE search = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search != INVALID_HANDLE_VALUE) {
            DWORD failed = 0;
            do {
                const wchar_t* name = data.cFileName;
                if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
                if (DWORD error = removeEntry(path + L"\\" + name, data.dwFileAttributes); error && !failed) failed = error;
            } while (::FindNextFileW(search, &data));
            ::FindClose(search);
            if (failed) return failed;
        }
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    if (removed) return 0;
    DWORD error = ::GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 0 : error;
}

}  // namespace

Result<void> removeTree(const std::string& path) {
    if (path.empty()) return {};
    std::wstring wide = longPath(path);
    while (!wide.empty() && wide.back() == L'\\') wide.pop_back();
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if (DWORD error = removeEntry(wide, attributes)) return fileError("remove", path, error);
    return {};
}

Result<void> renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (cleanPath(from) == cleanPath(to)) {
        if (::GetFileAttributesW(longPath(from).c_str()) == INVALID_FILE_ATTRIBUTES)
            return fileError("rename", from + " " + to, ::GetLastError());
        return {};
    }
    if (auto allowed = checkNewName("rename", to); !allowed) return allowed;
    // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target in the
    // same step as the rename, so no other writer can slip in between.
    if (!::MoveFileExW(longPath(from).c_str(), longPath(to).c_str(), 0))
        return fileError("rename", from + " " + to, ::GetLastError());
    return {};
}

Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
    std::wstring wide = longPath(path);
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is refused by its type
    // below rather than by a vague access error; a named pipe or a device opens without
    // waiting and is refused the same way.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return fileError("open", path, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        if (::GetFileType(file.get()) != FILE_TYPE_DISK)
            return fail("read " + path + ": not a regular file", ErrorKind::Refused);
        return fileError("read", path, ::GetLastError());
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fileError("read", path, ERROR_DIRECTORY);
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return fail("read " + path + ": not a regular file", ErrorKind::Refused);

    // The reported size only sizes the buffer: a file can grow while it is read, so the
    // limit is kept on the bytes actually read.
    const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    std::string content;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
        content.reserve(std::min(static_cast<std::size_t>(size.QuadPart), limit));
    char buffer[65536];
    while (content.size() < limit) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - content.size()));
        if (!::ReadFile(file.get(), buffer, want, &got, nullptr)) return fileError("read", path, ::GetLastError());
        if (got == 0) break;
        content.append(buffer, got);
    }
    if (content.size() > maxBytes)
        return fail("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes", ErrorKind::TooLarge);
    return content;
}

Result<void> replaceFileContent(const std::string& path, std::string_view content) {
    std::wstring target = finalTarget(longPath(path));
    DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A device name "exists" as the device, which is no file to save into.
    if (!exists || isWindowsDeviceName(lastElement(path))) {
        if (auto allowed = checkNewName("open", path); !allowed) return allowed;
    }
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fileError("open", path, ERROR_DIRECTORY);
        // A read-only file stays as it is, although its folder would allow replacing it.
        if (attributes & FILE_ATTRIBUTE_READONLY) return fileError("open", path, ERROR_ACCESS_DENIED);
    }

    // The new content goes to a hidden file beside the target, named after it.
    size_t separator = target.find_last_of(L'\\');
    std::wstring folder = target.substr(0, separator);
    std::wstring base = target.substr(separator + 1).substr(0, 100);
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + L"\\." + base + L".ketril-save-" + windows::widen(randomSuffix());
        created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (created == INVALID_HANDLE_VALUE) return fileError("open", path, ::GetLastError());
    Handle file(created);
    auto abandon = [&](std::string_view operation, DWORD error) {
        ::DeleteFileW(temporary.c_str());
        return fileError(operation, path, error);
    };
    if (auto written = writeEverything(file.get(), content, path); !written) {
        ::DeleteFileW(temporary.c_str());
        return written;
    }
    if (!::FlushFileBuffers(file.get())) return abandon("sync", ::GetLastError());
    if (!file.closeNow()) return abandon("close", ::GetLastError());

    if (exists) {
        // ReplaceFileW keeps the target's attributes, security and creation time, and
        // swaps the content in one step; the temporary file's hidden mark goes with it.
        if (!::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return abandon("rename", ::GetLastError());
        // Set them again all the same: not every implementation of ReplaceFileW carries
        // them over (Wine's does not), and the hidden mark must never stay.
        ::SetFileAttributesW(target.c_str(), attributes);
    } else {
        if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            return abandon("rename", ::GetLastError());
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    return {};
}

Result<void> replacePrivateFileContent(const std::string& path, std::string_view content) {
    // The configuration folder lies in the user's profile, which only the user (and the
    // system's administrators) may read; a new file inherits that.
    return replaceFileContent(path, content);
}

}  // namespace ketril::platform

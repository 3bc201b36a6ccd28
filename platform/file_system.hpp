#pragma once

// File system work of the workspace: status with folder identity, whole-file reading,
// creation that never overwrites, and safe replacement of a file's content. One reader,
// one folder creator and one atomic replace serve the workspace and the stored files
// alike. Failures carry the platform's message in the form "OP PATH: REASON".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ketril::platform {

// What identifies a folder however it is reached (through links or not).
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

struct EntryStatus {
    bool isDirectory = false;
    FolderIdentity identity;
};

// The status of `path` with links followed; nothing when it cannot be read.
[[nodiscard]] std::optional<EntryStatus> entryStatus(const std::string& path);

// One entry of a folder listing, with its kind as the listing itself tells it.
struct ListedEntry {
    enum class Kind { file, folder, link };
    std::string name;
    Kind kind = Kind::file;
};

// The entries of the folder at `path` ("." and ".." left out), in the order the file
// system gives them. Asks for an entry's status only where the listing does not say what
// the entry is. When reading fails part-way, the entries read until then.
std::vector<ListedEntry> listFolder(const std::string& path);
// The same, failing with the system's message when the folder cannot be opened.
[[nodiscard]] Result<std::vector<ListedEntry>> readFolder(const std::string& path);

// Creates an empty file with permission bits 0666 (less the umask). An entry of that
// name that already exists is never touched: the call fails with "File exists".
[[nodiscard]] Result<void> createEmptyFile(const std::string& path);

// Creates the folder and every missing folder above it, permission bits 0755. An existing
// folder is no error; an existing entry that is not a folder is.
[[nodiscard]] Result<void> createFolderTree(const std::string& path);

// Removes the entry, and everything below it when it is a folder; links are removed, not
// followed. A path that does not exist is no error.
[[nodiscard]] Result<void> removeTree(const std::string& path);

// Renames `from` to `to` without ever replacing an entry already named `to`.
[[nodiscard]] Result<void> renameWithoutReplacing(const std::string& from, const std::string& to);

// The whole content of the regular file at `path` (symbolic links followed). Anything
// else, such as a folder, a pipe or a device, fails without blocking. A file holding more
// than `maxBytes` fails with ErrorKind::TooLarge after reading at most `maxBytes` + 1
// bytes, whatever size the file system reports.
[[nodiscard]] Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes);

// Makes `content` the whole content of the file at `path` so that the old content stays
// whole until the new one is complete on disk: the bytes go to a temporary file in the
// same folder, which is flushed and then renamed over the target. An existing file keeps
// its permission bits; a new one gets 0644 (less the umask). When `path` is a symbolic
// link, the file it leads to is replaced and the link stays. The folder is not created.
// An existing entry that is not a regular file (a named pipe, a socket, a device) is
// refused with ErrorKind::Refused, without waiting on it and without replacing it.
[[nodiscard]] Result<void> replaceFileContent(const std::string& path, std::string_view content);

// The same for a file of the program's own that holds the user's data (kept in the
// configuration folder): the new content goes to a temporary file that only this user
// may read or write and is renamed over `path`, whatever `path` was before (a link is
// replaced, not followed). On Windows the user's profile folders are private already.
[[nodiscard]] Result<void> replacePrivateFileContent(const std::string& path, std::string_view content);

}  // namespace ketril::platform

#pragma once

// Files that one task alone may write: an exclusive advisory lock, taken without waiting,
// held for as long as the handle is open. Another task (in this process or another one)
// that asks for the same file is told it is busy instead of writing into it as well.

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "platform/file_handle.hpp"

namespace ketril::platform {

enum class ClaimMode {
    ExistingOnly,     // open the file if it exists; never create it, never change it
    CreateOrReplace,  // create it (permission bits 0666 before the umask) or empty it
    OpenOrCreate,     // create it as CreateOrReplace does, or open it as it is
};

// Opens `path` for reading and writing and takes its exclusive lock; the handle holds it.
// With CreateOrReplace the file is emptied only once the lock is held, so a busy file is
// never truncated under its writer. Fails with kind Busy when another holder has the lock
// (the file is left as it is), NotFound when ExistingOnly finds no file, else with the
// system's message.
[[nodiscard]] Result<FileHandle> claimFile(const std::string& path, ClaimMode mode);

// Empties a claimed regular file and moves its offset to the start; leaves other kinds
// of file (devices, pipes) as they are.
[[nodiscard]] Result<void> emptyClaimedFile(const FileHandle& handle);

// Cuts a claimed regular file to its first `size` bytes (a shorter file stays as it is)
// and moves its offset to its end, so that writing continues there.
[[nodiscard]] Result<void> continueClaimedFileAt(const FileHandle& handle, std::uint64_t size);

// The writing is over: `claimed` (a claim on `path`) goes on keeping other claimers out,
// but no longer stands in the way of a program that opens the file to read it. On
// Windows a handle open for writing refuses every opener that does not share writing
// (the signature check, an installer, an archive reader), so the claim moves to a
// read-only handle; a claimer that takes the file in that moment makes this fail with
// kind Busy. Elsewhere the lock never kept readers out, and nothing changes.
[[nodiscard]] Result<void> keepClaimForReading(FileHandle& claimed, const std::string& path);

}  // namespace ketril::platform

#pragma once

// Files that one task alone may write: an exclusive advisory lock, taken without waiting,
// held for as long as the handle is open. Another task (in this process or another one)
// that asks for the same file is told it is busy instead of writing into it as well.

#include <string>

#include "platform/process.hpp"

namespace ketril::platform {

enum class ClaimOutcome {
    Claimed,  // the handle is open for reading and writing and holds the lock
    Busy,     // another holder has the lock; the file was left as it is
    Missing,  // only for ClaimMode::ExistingOnly: there is no such file
    Failed,   // the file could not be opened or locked; `error` says why
};

enum class ClaimMode {
    ExistingOnly,     // open the file if it exists; never create it, never change it
    CreateOrReplace,  // create it (permission bits 0666 before the umask) or empty it
};

struct FileClaim {
    ClaimOutcome outcome = ClaimOutcome::Failed;
    FileHandle handle;
    std::string error;
};

// Opens `path` and takes its exclusive lock. With CreateOrReplace the file is emptied only
// once the lock is held, so a busy file is never truncated under its writer.
FileClaim claimFile(const std::string& path, ClaimMode mode);

// Empties a claimed regular file and moves its offset to the start; leaves other kinds
// of file (devices, pipes) as they are.
[[nodiscard]] Result<void> emptyClaimedFile(const FileHandle& handle);

}  // namespace ketril::platform

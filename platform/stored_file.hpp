#pragma once

// Whole-file reading and writing for the workbench's own stored files. A file is
// replaced through a temporary file and a rename, so a reader sees either the old
// content or the new one, never a part of it.

#include <string>

#include "app/result.hpp"

namespace ketril::platform {

// The whole content of the regular file at `path` (symbolic links followed). Anything
// else, such as a folder or a pipe, fails without blocking; failures carry the
// system's message.
[[nodiscard]] Result<std::string> readWholeFile(const std::string& path);

// Creates `path` and any missing parents with mode 0755 (less the process's umask).
// An existing folder is no error.
[[nodiscard]] Result<void> createFolders(const std::string& path);

// Writes `bytes` as the whole content of `path`, mode 0644 (less the umask): first into a
// temporary file beside it, then renamed over it. On failure the temporary file is
// removed and `path` keeps its old content.
[[nodiscard]] Result<void> replaceFile(const std::string& path, const std::string& bytes);

}  // namespace ketril::platform

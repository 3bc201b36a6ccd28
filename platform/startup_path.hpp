#pragma once

// Putting a folder on the user's own search path for every later session, which the user
// asks for with a click: on Linux a marked block in the start-up file the login shell
// reads, on Windows the user's Path in the registry, with the change broadcast.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ketril::platform {

inline constexpr std::string_view kSearchPathBlockStart = "# >>> ketril flutter path >>>";
inline constexpr std::string_view kSearchPathBlockEnd = "# <<< ketril flutter path <<<";

// `profile` with the marked block that puts `folder` first on PATH: added at the end when
// there is none, replacing the one there otherwise, so that the block is there once.
[[nodiscard]] std::string withSearchPathBlock(std::string_view profile, std::string_view folder);
// `profile` without the marked block (and the blank line added before it).
[[nodiscard]] std::string withoutSearchPathBlock(std::string_view profile);

// `path` (entries separated by ';') with `folder` first, once; and without it.
[[nodiscard]] std::string withPathEntry(std::string_view path, std::string_view folder);
[[nodiscard]] std::string withoutPathEntry(std::string_view path, std::string_view folder);

// Adds `folder` to the user's search path for later sessions. Returns where it went
// (the start-up file, or the user's Path setting).
[[nodiscard]] Result<std::string> addToUserSearchPath(const std::string& folder);
// Takes back what addToUserSearchPath added. Returns where it was taken from.
[[nodiscard]] Result<std::string> removeFromUserSearchPath(const std::string& folder);

}  // namespace ketril::platform

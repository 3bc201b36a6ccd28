#pragma once

// Windows-only helpers shared by the *_windows.cpp sources: UTF-8 text to and from the
// UTF-16 that the wide-character APIs take, paths in the form that lifts the 260
// character limit, and the system's message for an error code. Included by no other file
// but the test harness, which expects the system's messages as the platform layer gives them.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ketril::platform::windows {

// UTF-16 for the wide APIs; invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text);

// UTF-8 from UTF-16; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// `path` as a wide path the file APIs accept at any length: an absolute path gets the
// "\\?\" prefix (UNC paths "\\?\UNC\"), with "/" turned into "\" and "." and ".."
// resolved, as that prefix switches off the system's own clean-up. Relative paths are
// made absolute first.
std::wstring longPath(std::string_view path);

// The command line that starts `program` (a full path, already found) with the
// arguments argv[1...], quoted so that the program gets them back unchanged; a batch
// file (.bat, .cmd) runs through cmd.exe, and an argument cmd would read as syntax even
// inside quotes is refused (ErrorKind::Refused). Defined in process_windows.cpp.
[[nodiscard]] Result<std::wstring> commandLine(const std::wstring& program, const std::vector<std::string>& argv);

// The system's message for `code` (as GetLastError gives it), without the final full
// stop and line break.
std::string systemMessage(unsigned long code);

}  // namespace ketril::platform::windows

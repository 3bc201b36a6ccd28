#pragma once

// The platform's lexical path rules: joining, cleaning and taking paths apart without
// asking the file system. On POSIX the separator is "/"; a Windows build adds
// paths_windows.cpp with the backslash and drive letters behind the same declarations.

#include <string>
#include <string_view>

namespace ketril::platform {

// The shortest path naming the same place by text alone: repeated separators become
// one, "." elements go, ".." removes the element before it (and stays at the root), and
// a trailing separator is dropped. An empty path cleans to ".".
std::string cleanPath(std::string_view path);

// The non-empty parts joined by the separator and cleaned; empty text when every part is
// empty. A part holding separators or ".." therefore reaches into or out of folders.
std::string joinPath(std::string_view first, std::string_view second);

// `folder` (already clean) joined with `name`, one plain entry name as a folder listing
// yields it: the same result as joinPath, without the cost of cleaning again.
std::string appendEntryName(std::string_view folder, std::string_view name);

// The last element, trailing separators ignored: "/work/app/" gives "app", "/" gives
// "/", and empty text gives ".".
std::string baseName(std::string_view path);

// Everything before the last element, cleaned: "/p/lib/a.dart" gives "/p/lib", and a
// path without a separator gives ".".
std::string folderPart(std::string_view path);

// The text after the last slash or backslash (either separator, on every system, as
// names from archives and from the page may use either); the whole text without one.
std::string_view lastElement(std::string_view path);

// The suffix of the last element: from its last "." to the end; empty when the last
// element has no ".". "a/b.tar.gz" gives ".gz"; "a.b/c" gives "".
std::string suffixOf(std::string_view path);

// Why `name` (one entry name) cannot be created on Windows; empty text when it can. A
// device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without a suffix, in
// any letter case), a name ending in a dot or a space (the system would drop them, and
// with long paths it keeps them in a name no other program can open), or a character
// Windows refuses in names (control characters and < > : " / \ | ? *). The rule
// is the same text on every system, so it is tested everywhere; only the Windows
// file system applies it.
[[nodiscard]] std::string windowsNameProblem(std::string_view name);

// Whether `name` is one of those device names: on Windows such a path "exists" already,
// as the device, whatever folder it is in.
[[nodiscard]] bool isWindowsDeviceName(std::string_view name);

}  // namespace ketril::platform

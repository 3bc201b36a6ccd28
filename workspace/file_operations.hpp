#pragma once

// The file operations behind the explorer's context menu and the editor. Each takes
// full paths from the page, acts at once and keeps no state; a failure carries the file
// system's message ("OP PATH: REASON") and changes nothing else.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "base/result.hpp"

namespace ketril {

// Creates the empty file `name` in `folder` (a name with separators reaches into
// sub-folders, which must exist). An entry of that name already there is left untouched
// and the call fails with "File exists".
[[nodiscard]] Result<void> CreateNewFile(std::string_view folder, std::string_view name);

// Creates the folder `name` in `folder` with every missing folder above it. An existing
// folder is no error.
[[nodiscard]] Result<void> CreateNewFolder(std::string_view folder, std::string_view name);

// Removes the entry and everything below it. A missing entry or an empty path is no error.
[[nodiscard]] Result<void> DeleteItem(std::string_view path);

// Renames the entry to `newName` within its folder (or beyond it, when the name holds
// separators or ".."). An entry already named so is never replaced: the call fails.
[[nodiscard]] Result<void> RenameItem(std::string_view path, std::string_view newName);

// The file's whole content, its bytes unchanged. A file over 32 MiB, or one that is not
// UTF-8 text (invalid sequences or NUL bytes), is refused with a message that says so.
[[nodiscard]] Result<std::string> ReadFile(std::string_view path);

// How the editor shows a file's content.
enum class EditorFileKind {
    Text,     // UTF-8 text: shown, edited and saved byte for byte
    NotUtf8,  // not UTF-8 but no NUL byte near the start (Latin-1, say): shown read-only
    Binary,   // NUL bytes within the first 8 KiB: not shown at all
};

// A file as the editor opens it.
struct EditorFile {
    EditorFileKind kind = EditorFileKind::Text;
    // Text: the bytes unchanged. NotUtf8: each byte read as the Latin-1 character of that
    // value, for reading only. Binary: empty.
    std::string text;
    std::uint64_t size = 0;  // of the file, in bytes
};

// Binary when a NUL byte lies within the first 8 KiB, else text when all of it is valid
// UTF-8, else NotUtf8.
[[nodiscard]] EditorFileKind classifyFileContent(std::string_view bytes);

// The file for the editor: its text, or what kind of file it is when it is not UTF-8
// text. Fails like ReadFile on a file over 32 MiB, a folder or a missing file.
[[nodiscard]] Result<EditorFile> ReadFileForEditor(std::string_view path);

// Makes `content` the file's whole content, so that a failed or interrupted save leaves
// the old content whole. An empty path writes nothing and is no error.
[[nodiscard]] Result<void> SaveFile(std::string_view path, std::string_view content);

// Shows the folder resolved from `path` as the active project in the file manager; does
// nothing when that gives no path. Reports nothing.
void OpenProjectDirectory(App& app, std::string_view path);

// Shows `path` in the system's file manager; failures are ignored.
void openDirectory(const std::string& path);

}  // namespace ketril

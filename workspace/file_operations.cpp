#include "workspace/file_operations.hpp"

#include "base/utf8.hpp"
#include "platform/file_manager.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace ketril {

Result<void> CreateNewFile(std::string_view folder, std::string_view name) {
    return platform::createEmptyFile(platform::joinPath(folder, name));
}

Result<void> CreateNewFolder(std::string_view folder, std::string_view name) {
    return platform::createFolderTree(platform::joinPath(folder, name));
}

Result<void> DeleteItem(std::string_view path) {
    return platform::removeTree(std::string(path));
}

Result<void> RenameItem(std::string_view path, std::string_view newName) {
    std::string target = platform::joinPath(platform::folderPart(path), newName);
    return platform::renameWithoutReplacing(std::string(path), target);
}

namespace {

// The editor holds the whole file in the page; beyond this it would stall the page long
// before it became useful.
constexpr std::size_t kMaxEditorBytes = std::size_t{32} << 20;
// How much of a file is looked at for NUL bytes, which mark binary data.
constexpr std::size_t kBinaryProbeBytes = 8192;

Result<std::string> readForEditor(std::string_view path) {
    auto content = platform::readWholeFile(std::string(path), kMaxEditorBytes);
    if (!content && content.error().kind == ErrorKind::TooLarge)
        return fail(std::string(path) + " is larger than 32 MiB and cannot be opened in the editor", ErrorKind::TooLarge);
    return content;
}

// Each byte as the Latin-1 character of the same value: always valid text, one
// character per byte, so nothing of the file is hidden or merged.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (char byte : bytes) appendUtf8(text, static_cast<unsigned char>(byte));
    return text;
}

}  // namespace

Result<std::string> ReadFile(std::string_view path) {
    auto content = readForEditor(path);
    if (!content) return content;
    // The page holds text, and anything that is not UTF-8 reaches it with U+FFFD in place
    // of the bad bytes; saving that unchanged would rewrite the file. Such a file (and one
    // holding NUL bytes, which marks binary data) is therefore not opened at all.
    if (content->find('\0') != std::string::npos || !isValidUtf8(*content))
        return fail(std::string(path) + " is not UTF-8 text; it was not opened so that saving cannot change its bytes",
                    ErrorKind::Refused);
    return content;
}

EditorFileKind classifyFileContent(std::string_view bytes) {
    if (bytes.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) return EditorFileKind::Binary;
    return isValidUtf8(bytes) ? EditorFileKind::Text : EditorFileKind::NotUtf8;
}

Result<EditorFile> ReadFileForEditor(std::string_view path) {
    auto content = readForEditor(path);
    if (!content) return std::unexpected(content.error());
    EditorFile file{classifyFileContent(*content), {}, content->size()};
    switch (file.kind) {
        case EditorFileKind::Text:
            file.text = std::move(*content);
            break;
        case EditorFileKind::NotUtf8:
            file.text = latin1ToUtf8(*content);
            break;
        case EditorFileKind::Binary:
            break;
    }
    return file;
}

Result<void> SaveFile(std::string_view path, std::string_view content) {
    if (path.empty()) return {};
    return platform::replaceFileContent(std::string(path), content);
}

void OpenProjectDirectory(App& app, std::string_view path) {
    std::string resolved = activeProjectPath(app, path);
    if (resolved.empty()) return;
    openDirectory(resolved);
}

void openDirectory(const std::string& path) {
    (void)platform::openInFileManager(path);
}

}  // namespace ketril

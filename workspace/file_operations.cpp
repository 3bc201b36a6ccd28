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

Result<std::string> ReadFile(std::string_view path) {
    // The editor holds the whole file in the page; beyond this it would stall the page
    // long before it became useful.
    constexpr std::size_t kMaxEditorBytes = std::size_t{32} << 20;
    auto content = platform::readWholeFile(std::string(path), kMaxEditorBytes);
    if (!content && content.error().kind == ErrorKind::TooLarge)
        return fail(std::string(path) + " is larger than 32 MiB and cannot be opened in the editor", ErrorKind::TooLarge);
    if (!content) return content;
    // The page holds text, and anything that is not UTF-8 reaches it with U+FFFD in place
    // of the bad bytes; saving that unchanged would rewrite the file. Such a file (and one
    // holding NUL bytes, which marks binary data) is therefore not opened at all.
    if (content->find('\0') != std::string::npos || !isValidUtf8(*content))
        return fail(std::string(path) + " is not UTF-8 text; it was not opened so that saving cannot change its bytes",
                    ErrorKind::Refused);
    return content;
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

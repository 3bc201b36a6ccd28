#include "workspace/file_operations.hpp"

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
    return platform::readWholeFile(std::string(path));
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

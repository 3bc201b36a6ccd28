#pragma once

// The project as the page's quick views see it: one folder level for the tree that
// follows the disk, the list of every file for quick open, and the walk over the
// project's files that both the list and the text search use.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "workspace/file_node.hpp"

namespace ketril {

// One level of the tree: the entries of the folder `path` with the tree's skip rules,
// order and link rules, each without children. Fails with the file system's message.
// A folder with more than `maxEntries` entries gives the first ones and a last node whose
// name says where the listing stopped, as the tree walk does, so that one huge folder
// cannot make a reply the page cannot hold.
[[nodiscard]] Result<std::vector<FileNode>> ListFolder(std::string_view path,
                                                       std::size_t maxEntries = kMostListedEntries);

// The files of the project under `root`, as paths relative to it with "/" between
// elements, in walk order; `truncated` when the walk stopped at `maxFiles`.
struct ProjectFileList {
    std::vector<std::string> files;
    bool truncated = false;
};
inline constexpr std::size_t kMaxProjectFiles = 50000;
[[nodiscard]] ProjectFileList ListProjectFiles(std::string_view root, std::size_t maxFiles = kMaxProjectFiles);

// Calls `visit(relativePath, fullPath)` for every file the tree lists under `root`,
// in the tree's order (the project's own folders depth first, then those reached through
// links), each folder once however many links lead to it, at most 64 folders deep. The walk stops when `visit` returns false.
void forEachProjectFile(const std::string& root,
                        const std::function<bool(const std::string& relative, const std::string& full)>& visit);

}  // namespace ketril

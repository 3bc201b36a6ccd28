#pragma once

// The listing of the open project: the walk behind it and the operations that open a
// project folder and list it again, whole or to a bounded depth.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "workspace/file_node.hpp"

namespace ketril {

// How far one listing goes at most.
struct TreeLimits {
    std::size_t maxEntries = kMostListedEntries;  // entries listed in the whole tree
    std::size_t maxDepth = 64;        // folders below the root
};

// The tree under `path`, links followed, entries in byte order of their names, every
// entry whose name begins with "." and every entry named "build" left out below the
// root. Nothing when the path's status cannot be read. Every folder is listed once: a
// link (or any other path) to a folder already listed in the same walk is listed as a
// folder without children, so the walk always ends. The project's own folders are listed
// before those reached through links. Where a limit stops the walk, the folder concerned
// gets a last child, a file node whose name says why.
std::optional<FileNode> readDir(const std::string& path, const TreeLimits& limits = {});

// The same tree read only `depth` folder levels deep: 1 lists the root's entries, 2 also
// the entries of the folders among them. Folders it does not list are marked unread: those
// below the last level, those reached through a link (never walked ahead), those listed
// already under another path and those that cannot be read. A folder read and found empty
// has no children and no mark.
std::optional<FileNode> readDirToDepth(const std::string& path, std::size_t depth, const TreeLimits& limits = {});

// Asks the user for a project folder; on a choice makes it the open project, moves the
// shell and the process there and returns its tree. Nothing when the user cancels.
std::optional<FileNode> OpenFolder(App& app);
// The same, the tree read `depth` levels deep (readDirToDepth).
std::optional<FileNode> OpenFolderToDepth(App& app, std::size_t depth);

// The tree of `path` resolved as the active project; nothing when that gives no path or
// the path cannot be read. Changes no state.
std::optional<FileNode> RefreshFolder(App& app, std::string_view path);
// The same, the tree read `depth` levels deep (readDirToDepth).
std::optional<FileNode> RefreshFolderToDepth(App& app, std::string_view path, std::size_t depth);

}  // namespace ketril

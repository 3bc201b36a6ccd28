#pragma once

// The listing of the open project: the walk behind it and the two operations that open
// a project folder and list it again.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "workspace/file_node.hpp"

namespace ketril {

// The tree under `path`, links followed, entries in byte order of their names, every
// entry whose name begins with "." and every entry named "build" left out below the
// root. Nothing when the path's status cannot be read. A link that leads back to a
// folder above it is listed as a folder without children, so the walk always ends.
std::optional<FileNode> readDir(const std::string& path);

// Asks the user for a project folder; on a choice makes it the open project, moves the
// shell and the process there and returns its tree. Nothing when the user cancels.
std::optional<FileNode> OpenFolder(App& app);

// The tree of `path` resolved as the active project; nothing when that gives no path or
// the path cannot be read. Changes no state.
std::optional<FileNode> RefreshFolder(App& app, std::string_view path);

}  // namespace ketril

#pragma once

// The project tree's rules for one folder: which entries are shown, in which order, and
// where links lead. The tree walk, the one-level listing, the project's file list, the
// search and the watcher of the open project all list folders through this, so that
// they agree on what the project holds.

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

namespace ketril {

// True for a name the tree never shows below its root: dot entries and "build".
[[nodiscard]] bool isSkippedEntryName(std::string_view name);

// One entry of a listed folder, links followed.
struct ProjectEntry {
    std::string name;
    std::string path;               // the folder's path joined with the name
    bool isDir = false;             // where the entry leads, links followed
    bool viaLink = false;           // the entry itself is a symbolic link
    platform::FolderIdentity identity;  // set for folders only
};

// The entries of the folder at `cleanPath` (a clean path), in byte order of their
// names, skipped names left out, links followed; a link that leads nowhere or cannot be
// read is left out. Files cost no status query unless the listing does not say what
// they are. Empty when the folder cannot be read.
[[nodiscard]] std::vector<ProjectEntry> listProjectEntries(const std::string& cleanPath);
// The same, failing with the file system's message when the folder cannot be opened.
[[nodiscard]] Result<std::vector<ProjectEntry>> readProjectEntries(const std::string& cleanPath);

}  // namespace ketril

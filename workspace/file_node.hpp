#pragma once

// One entry of the project tree as the page receives it.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ketril {

struct FileNode {
    std::string name;  // the last element of the entry's path
    std::string path;  // the root: as given; below it: the parent's path joined with the name
    bool isDir = false;
    // The listed entries of a folder, in listing order. Empty for a file and for a folder
    // of which nothing is listed; the JSON form then carries null, never an empty list.
    std::vector<FileNode> children;
    // A folder whose entries were not read: a listing bounded in depth stops above it, or
    // it is reached through a link. Only such listings set it; it tells the page that the
    // folder's missing children are unknown rather than none.
    bool unread = false;
};

// The most entries one listing gives: the whole tree's walk, or one folder's level.
inline constexpr std::size_t kMostListedEntries = 200000;

// The last child a listing gives the folder at `cleanFolder` where a limit stopped it: a
// file node named "… listing stopped: " and `reason`, naming no real entry.
[[nodiscard]] FileNode listingStoppedNote(const std::string& cleanFolder, const std::string& reason);

// The JSON form: "name", "path", "isDir", "children" (an array, or null when empty), and
// "unread": true on a folder whose entries were not read (the key is absent otherwise).
nlohmann::json toJson(const FileNode& node);
// The same, moving the node's texts into the result instead of copying them.
nlohmann::json toJson(FileNode&& node);

}  // namespace ketril

#include "workspace/project_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/project_listing.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

// Hashes a folder identity for the set of folders already listed.
struct IdentityHash {
    std::size_t operator()(const platform::FolderIdentity& identity) const noexcept {
        return std::hash<std::uint64_t>()(identity.device * 0x9E3779B97F4A7C15ull ^ identity.inode);
    }
};

// The walk lists every folder at most once, however many paths lead to it: each folder's
// identity is recorded when it is listed, and a link (or bind mount) to one already listed
// shows as a folder without children. The project's own folders are listed first; folders
// reached through links follow afterwards, nearest first, so that a link out of the
// project (to "/", say) never crowds out the project's own files when the walk stops at
// its limits.
//
// Bounded to a number of levels, the walk reads only what the page shows first: folders
// below the last level, folders reached through links and folders met a second time are
// left unread (marked so), and the page reads them one level at a time when they are
// opened. A link to "/" then costs one entry, not the whole file system.
class TreeWalk {
public:
    TreeWalk(const TreeLimits& limits, std::optional<std::size_t> levels) : m_limits(limits), m_levels(levels) {}

    void run(FileNode& root, const std::string& cleanPath, const platform::FolderIdentity& identity) {
        listFolder(root, cleanPath, identity, 0);
        // Linked folders are listed in the order they were met; listing one may add more.
        for (std::size_t next = 0; next < m_linked.size() && !m_stopped; ++next) {
            auto [node, depth, linkIdentity] = m_linked[next];
            listFolder(*node, node->path, linkIdentity, depth);
        }
    }

private:
    struct LinkedFolder {
        FileNode* node;
        std::size_t depth;
        platform::FolderIdentity identity;
    };

    // Lists the folder `node`, at `depth` below the root, into its children, unless it was
    // listed before under another path.
    void listFolder(FileNode& node, const std::string& cleanPath, const platform::FolderIdentity& identity,
                    std::size_t depth) {
        if (m_levels && depth >= *m_levels) {
            node.unread = true;
            return;
        }
        if (!m_listed.insert(identity).second) {
            node.unread = m_levels.has_value();
            return;
        }
        if (depth >= m_limits.maxDepth) {
            node.children.push_back(
                listingStoppedNote(cleanPath, "deeper than " + std::to_string(m_limits.maxDepth) + " folders"));
            return;
        }
        auto read = readProjectEntries(cleanPath);
        if (!read) {
            // The whole walk shows a folder it cannot read as empty; a bounded one leaves it
            // unread, so that opening it asks again and shows why it fails.
            node.unread = m_levels.has_value();
            return;
        }
        auto& entries = *read;
        // Reserved in full (one more for a note), so that the linked folders remembered
        // by address below stay where they are while their siblings are added.
        node.children.reserve(entries.size() + 1);
        for (auto& entry : entries) {
            if (m_entries >= m_limits.maxEntries) {
                m_stopped = true;
                node.children.push_back(
                    listingStoppedNote(cleanPath, "more than " + std::to_string(m_limits.maxEntries) + " entries"));
                return;
            }
            node.children.push_back(FileNode{std::move(entry.name), std::move(entry.path), entry.isDir, {}});
            ++m_entries;
            if (!entry.isDir) continue;
            FileNode& child = node.children.back();
            if (entry.viaLink && m_levels)
                child.unread = true;  // never walked ahead of the user
            else if (entry.viaLink)
                m_linked.push_back({&child, depth + 1, entry.identity});
            else
                listFolder(child, child.path, entry.identity, depth + 1);
            if (m_stopped) return;
        }
    }

    const TreeLimits& m_limits;
    std::optional<std::size_t> m_levels;  // set for a walk bounded in depth
    std::unordered_set<platform::FolderIdentity, IdentityHash> m_listed;
    std::vector<LinkedFolder> m_linked;
    std::size_t m_entries = 0;
    bool m_stopped = false;
};

// The tree of `path` walked with `levels` (unbounded when absent).
std::optional<FileNode> walkTree(const std::string& path, const TreeLimits& limits, std::optional<std::size_t> levels) {
    auto status = platform::entryStatus(path);
    if (!status) return std::nullopt;
    FileNode root{platform::baseName(path), path, status->isDirectory, {}};
    if (root.isDir) TreeWalk(limits, levels).run(root, platform::cleanPath(path), status->identity);
    return root;
}

// Asks the user for a project folder and makes the choice the open project: the shell and
// the process move there and its watcher starts. Nothing when the user cancels.
std::optional<std::string> chooseProjectFolder(App& app) {
    auto ctx = app.ctx();
    if (!ctx) return std::nullopt;
    auto chosen = ctx->chooseFolder("Open Project Folder");
    if (!chosen || chosen->empty()) return std::nullopt;

    app.setProjectPath(*chosen);
    // One write, so that no other writer's line runs between the change and the print.
    app.shell().changeDirectory(*chosen, ShellSession::Announce::Yes);
    // The working folder is the last fallback of every later relative path; a folder
    // that cannot be entered leaves it where it was.
    if (auto status = platform::entryStatus(*chosen); status && status->isDirectory) {
        app.setWorkingFolder(*chosen);
        // From now on the tree follows the disk; the project followed before is let go.
        app.watchProject(*chosen);
    }
    return *chosen;
}

}  // namespace

std::optional<FileNode> readDir(const std::string& path, const TreeLimits& limits) {
    return walkTree(path, limits, std::nullopt);
}

std::optional<FileNode> readDirToDepth(const std::string& path, std::size_t depth, const TreeLimits& limits) {
    return walkTree(path, limits, depth);
}

std::optional<FileNode> OpenFolder(App& app) {
    auto chosen = chooseProjectFolder(app);
    if (!chosen) return std::nullopt;
    return readDir(*chosen);
}

std::optional<FileNode> OpenFolderToDepth(App& app, std::size_t depth) {
    auto chosen = chooseProjectFolder(app);
    if (!chosen) return std::nullopt;
    return readDirToDepth(*chosen, depth);
}

std::optional<FileNode> RefreshFolder(App& app, std::string_view path) {
    std::string resolved = activeProjectPath(app, path);
    if (resolved.empty()) return std::nullopt;
    return readDir(resolved);
}

std::optional<FileNode> RefreshFolderToDepth(App& app, std::string_view path, std::size_t depth) {
    std::string resolved = activeProjectPath(app, path);
    if (resolved.empty()) return std::nullopt;
    return readDirToDepth(resolved, depth);
}

}  // namespace ketril

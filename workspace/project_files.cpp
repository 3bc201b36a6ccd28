#include "workspace/project_files.hpp"

#include <algorithm>

#include <cstdint>
#include <unordered_set>

#include "app/project_listing.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

constexpr std::size_t kMaxDepth = 64;  // as the tree walk

struct IdentityHash {
    std::size_t operator()(const platform::FolderIdentity& identity) const noexcept {
        return std::hash<std::uint64_t>()(identity.device * 0x9E3779B97F4A7C15ull ^ identity.inode);
    }
};

using Visit = std::function<bool(const std::string&, const std::string&)>;

// Like the tree walk: the project's own folders first, depth first; folders reached
// through links afterwards, in the order they were met, so that a link to a folder of
// the project never takes the place of the folder's own path.
class FileWalk {
public:
    explicit FileWalk(const Visit& visit) : m_visit(visit) {}

    void run(const std::string& root, const platform::FolderIdentity& identity) {
        if (!walk(root, "", identity, 0)) return;
        for (std::size_t next = 0; next < m_linked.size(); ++next) {
            Linked linked = m_linked[next];
            if (!walk(linked.path, linked.relative, linked.identity, linked.depth)) return;
        }
    }

private:
    struct Linked {
        std::string path;
        std::string relative;
        platform::FolderIdentity identity;
        std::size_t depth;
    };

    // False once the visitor asked to stop.
    bool walk(const std::string& folder, const std::string& relative, const platform::FolderIdentity& identity,
              std::size_t depth) {
        // A folder met again through a link (or a loop of links) is not walked again.
        if (!m_seen.insert(identity).second || depth >= kMaxDepth) return true;
        for (auto& entry : listProjectEntries(folder)) {
            std::string childRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
            if (!entry.isDir) {
                if (!m_visit(childRelative, entry.path)) return false;
            } else if (entry.viaLink) {
                m_linked.push_back({std::move(entry.path), std::move(childRelative), entry.identity, depth + 1});
            } else if (!walk(entry.path, childRelative, entry.identity, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    const Visit& m_visit;
    std::unordered_set<platform::FolderIdentity, IdentityHash> m_seen;
    std::vector<Linked> m_linked;
};

}  // namespace

Result<std::vector<FileNode>> ListFolder(std::string_view path, std::size_t maxEntries) {
    std::string folder = platform::cleanPath(path);
    auto entries = readProjectEntries(folder);
    if (!entries) return std::unexpected(entries.error());
    std::vector<FileNode> nodes;
    nodes.reserve(std::min(entries->size(), maxEntries) + 1);
    for (auto& entry : *entries) {
        if (nodes.size() >= maxEntries) {
            nodes.push_back(listingStoppedNote(folder, "more than " + std::to_string(maxEntries) + " entries"));
            break;
        }
        nodes.push_back(FileNode{std::move(entry.name), std::move(entry.path), entry.isDir, {}});
    }
    return nodes;
}

void forEachProjectFile(const std::string& root, const Visit& visit) {
    std::string folder = platform::cleanPath(root);
    auto status = platform::entryStatus(folder);
    if (!status || !status->isDirectory) return;
    FileWalk(visit).run(folder, status->identity);
}

ProjectFileList ListProjectFiles(std::string_view root, std::size_t maxFiles) {
    ProjectFileList list;
    forEachProjectFile(std::string(root), [&](const std::string& relative, const std::string&) {
        if (list.files.size() >= maxFiles) {
            list.truncated = true;
            return false;
        }
        list.files.push_back(relative);
        return true;
    });
    return list;
}

}  // namespace ketril

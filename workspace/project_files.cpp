#include "workspace/project_files.hpp"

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

class FileWalk {
public:
    explicit FileWalk(const Visit& visit) : m_visit(visit) {}

    // False once the visitor asked to stop.
    bool walk(const std::string& folder, const std::string& relative, const platform::FolderIdentity& identity,
              std::size_t depth) {
        // A folder met again through a link (or a loop of links) is not walked again.
        if (!m_seen.insert(identity).second || depth >= kMaxDepth) return true;
        for (auto& entry : listProjectEntries(folder)) {
            std::string childRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
            if (!entry.isDir) {
                if (!m_visit(childRelative, entry.path)) return false;
                continue;
            }
            if (!walk(entry.path, childRelative, entry.identity, depth + 1)) return false;
        }
        return true;
    }

private:
    const Visit& m_visit;
    std::unordered_set<platform::FolderIdentity, IdentityHash> m_seen;
};

}  // namespace

Result<std::vector<FileNode>> ListFolder(std::string_view path) {
    std::string folder = platform::cleanPath(path);
    auto entries = readProjectEntries(folder);
    if (!entries) return std::unexpected(entries.error());
    std::vector<FileNode> nodes;
    nodes.reserve(entries->size());
    for (auto& entry : *entries) nodes.push_back(FileNode{std::move(entry.name), std::move(entry.path), entry.isDir, {}});
    return nodes;
}

void forEachProjectFile(const std::string& root, const Visit& visit) {
    std::string folder = platform::cleanPath(root);
    auto status = platform::entryStatus(folder);
    if (!status || !status->isDirectory) return;
    FileWalk(visit).walk(folder, "", status->identity, 0);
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

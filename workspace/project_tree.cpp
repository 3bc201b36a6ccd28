#include "workspace/project_tree.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

// A folder on the way from the root down to the one being listed. Its identity is read
// only when a link to a folder asks for it, so that plain trees cost no extra status
// query per folder.
struct Ancestor {
    const std::string* path;
    std::optional<platform::FolderIdentity> identity;
};

class TreeWalk {
public:
    // Lists the folder `node` (whose identity may already be known) into its children.
    void listFolder(FileNode& node, const std::string& cleanPath, std::optional<platform::FolderIdentity> identity) {
        m_ancestors.push_back({&node.path, identity});
        auto entries = platform::listFolder(node.path);
        // Byte order of the names: capitals before lower case, files and folders mixed.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        node.children.reserve(entries.size());
        for (auto& [name, kind] : entries) {
            if (name.front() == '.' || name == "build") continue;
            std::string childPath = platform::appendEntryName(cleanPath, name);
            if (auto child = readEntry(std::move(childPath), std::move(name), kind))
                node.children.push_back(std::move(*child));
        }
        m_ancestors.pop_back();
    }

private:
    using Kind = platform::ListedEntry::Kind;

    std::optional<FileNode> readEntry(std::string path, std::string name, Kind kind) {
        if (kind == Kind::file) return FileNode{std::move(name), std::move(path), false, {}};

        std::optional<platform::FolderIdentity> identity;
        if (kind == Kind::link) {
            // A link is followed; one that leads nowhere or cannot be read is left out.
            auto status = platform::entryStatus(path);
            if (!status) return std::nullopt;
            if (!status->isDirectory) return FileNode{std::move(name), std::move(path), false, {}};
            identity = status->identity;
        }
        FileNode node{std::move(name), std::move(path), true, {}};
        // A link back to a folder above it would make the walk endless: it is listed as
        // a folder without children. Checking at links suffices, because real folders form
        // a tree: every endless descent must pass some link to the same folder twice, and
        // the second time that folder is among the ancestors.
        if (identity && leadsToAncestor(*identity)) return node;
        listFolder(node, node.path, identity);
        return node;
    }

    bool leadsToAncestor(const platform::FolderIdentity& identity) {
        for (auto& ancestor : m_ancestors) {
            if (!ancestor.identity) {
                auto status = platform::entryStatus(*ancestor.path);
                if (!status) continue;
                ancestor.identity = status->identity;
            }
            if (*ancestor.identity == identity) return true;
        }
        return false;
    }

    std::vector<Ancestor> m_ancestors;
};

}  // namespace

std::optional<FileNode> readDir(const std::string& path) {
    auto status = platform::entryStatus(path);
    if (!status) return std::nullopt;
    FileNode root{platform::baseName(path), path, status->isDirectory, {}};
    if (root.isDir) TreeWalk().listFolder(root, platform::cleanPath(path), status->identity);
    return root;
}

std::optional<FileNode> OpenFolder(App& app) {
    auto ctx = app.ctx();
    if (!ctx) return std::nullopt;
    auto chosen = ctx->chooseFolder("Open Project Folder");
    if (!chosen || chosen->empty()) return std::nullopt;

    app.setProjectPath(*chosen);
    // One write, so that no other writer's line runs between the change and the print.
    app.shell().changeDirectory(*chosen, ShellSession::Announce::Yes);
    // The working folder is the last fallback of every later relative path; a folder
    // that cannot be entered leaves it where it was.
    if (auto status = platform::entryStatus(*chosen); status && status->isDirectory) app.setWorkingFolder(*chosen);
    return readDir(*chosen);
}

std::optional<FileNode> RefreshFolder(App& app, std::string_view path) {
    std::string resolved = activeProjectPath(app, path);
    if (resolved.empty()) return std::nullopt;
    return readDir(resolved);
}

}  // namespace ketril

// The bridge operations of the project tree, file operations and project summary.

#include "app/bridge.hpp"
#include "workspace/file_operations.hpp"
#include "workspace/project_summary.hpp"
#include "workspace/project_tree.hpp"

namespace ketril {

namespace {

// A tree travels as nested objects; no tree travels as null.
Result<Reply> treeReply(std::optional<FileNode> root) {
    if (!root) return Reply{nlohmann::json(nullptr)};
    return Reply{toJson(std::move(*root))};
}

// A file operation resolves with no value, or is rejected with the file system's message.
Result<Reply> fileReply(Result<void> outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return Reply{};
}

}  // namespace

void addWorkspaceOperations(Catalogue& catalogue) {
    catalogue.add({"OpenFolder", 0, [](App& app, const Arguments&) { return treeReply(OpenFolder(app)); }});
    catalogue.add({"RefreshFolder", 1, [](App& app, const Arguments& a) { return treeReply(RefreshFolder(app, a[0])); }});
    catalogue.add({"CreateNewFile", 2, [](App&, const Arguments& a) { return fileReply(CreateNewFile(a[0], a[1])); }});
    catalogue.add({"CreateNewFolder", 2, [](App&, const Arguments& a) { return fileReply(CreateNewFolder(a[0], a[1])); }});
    catalogue.add({"DeleteItem", 1, [](App&, const Arguments& a) { return fileReply(DeleteItem(a[0])); }});
    catalogue.add({"RenameItem", 2, [](App&, const Arguments& a) { return fileReply(RenameItem(a[0], a[1])); }});
    catalogue.add({"SaveFile", 2, [](App&, const Arguments& a) { return fileReply(SaveFile(a[0], a[1])); }});
    catalogue.add({"ReadFile", 1, [](App&, const Arguments& a) -> Result<Reply> {
                       auto content = ReadFile(a[0]);
                       if (!content) return std::unexpected(content.error());
                       return Reply{nlohmann::json(std::move(*content))};
                   }});
    catalogue.add({"OpenProjectDirectory", 1,
                   noResult([](App& app, const Arguments& a) { OpenProjectDirectory(app, a[0]); })});
    catalogue.add({"GetProjectSummary", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       return Reply{toJson(GetProjectSummary(app, a[0]))};
                   }});
}

}  // namespace ketril

#include "workspace/file_node.hpp"

#include <utility>

#include "platform/paths.hpp"

namespace ketril {

namespace {

template <class Node>
nlohmann::json nodeToJson(Node&& node) {
    nlohmann::json children(nullptr);
    if (!node.children.empty()) {
        children = nlohmann::json::array();
        children.get_ref<nlohmann::json::array_t&>().reserve(node.children.size());
        for (auto& child : node.children) {
            if constexpr (std::is_rvalue_reference_v<Node&&>)
                children.push_back(nodeToJson(std::move(child)));
            else
                children.push_back(nodeToJson(child));
        }
    }
    // Built as the underlying map and moved in whole, which spares the per-key lookups
    // of assigning member by member; large trees are dominated by this cost.
    nlohmann::json::object_t object;
    object.emplace("name", std::forward<Node>(node).name);
    object.emplace("path", std::forward<Node>(node).path);
    object.emplace("isDir", node.isDir);
    object.emplace("children", std::move(children));
    if (node.unread) object.emplace("unread", true);
    return object;
}

}  // namespace

nlohmann::json toJson(const FileNode& node) {
    return nodeToJson(node);
}

nlohmann::json toJson(FileNode&& node) {
    return nodeToJson(std::move(node));
}

FileNode listingStoppedNote(const std::string& cleanFolder, const std::string& reason) {
    std::string name = "… listing stopped: " + reason;
    std::string path = platform::appendEntryName(cleanFolder, name);
    return FileNode{std::move(name), std::move(path), false, {}};
}

}  // namespace ketril

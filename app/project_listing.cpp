#include "app/project_listing.hpp"

#include <algorithm>

#include "platform/paths.hpp"

namespace ketril {

bool isSkippedEntryName(std::string_view name) {
    return name.empty() || name.front() == '.' || name == "build";
}

std::vector<ProjectEntry> listProjectEntries(const std::string& cleanPath) {
    auto listed = readProjectEntries(cleanPath);
    if (!listed) return {};
    return std::move(*listed);
}

Result<std::vector<ProjectEntry>> readProjectEntries(const std::string& cleanPath) {
    using Kind = platform::ListedEntry::Kind;
    auto read = platform::readFolder(cleanPath);
    if (!read) return std::unexpected(read.error());
    auto& entries = *read;
    // Byte order of the names: capitals before lower case, files and folders mixed.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<ProjectEntry> listed;
    listed.reserve(entries.size());
    for (auto& [name, kind] : entries) {
        if (isSkippedEntryName(name)) continue;
        std::string path = platform::appendEntryName(cleanPath, name);
        if (kind == Kind::file) {
            listed.push_back(ProjectEntry{std::move(name), std::move(path), false, false, {}});
            continue;
        }
        // A link is followed; a real folder's identity is needed too, so that walks can
        // list every folder once however many paths lead to it.
        auto status = platform::entryStatus(path);
        if (!status) continue;
        listed.push_back(ProjectEntry{std::move(name), std::move(path), status->isDirectory, kind == Kind::link,
                                      status->isDirectory ? status->identity : platform::FolderIdentity{}});
    }
    return listed;
}

}  // namespace ketril

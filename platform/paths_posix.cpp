/*
 * Normalizes POSIX path text without touching the file system. cleanPath folds repeated slashes,
 * "." and ".." into one canonical form. joinPath and folderPart build their results through
 * cleanPath, while appendEntryName and baseName work on the text as given.
 */
#include "platform/paths.hpp"

#include <vector>

namespace ketril::platform {

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t at = 0;
    // The loop runs until at passes the size, so the part after the last slash is read too. A
    // trailing slash yields an empty part that is skipped: "a//b/../c/" gives a, b, "..", c and
    // ends as "a/c".
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // With nothing to cancel, a relative path keeps the "..", so "../../x" stays as it is.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            // At the root, ".." stays at the root.
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // A relative path that cancels out, such as "a/..", becomes ".".
    return out.empty() ? "." : out;
}

std::string joinPath(std::string_view first, std::string_view second) {
    if (first.empty() && second.empty()) return "";
    if (first.empty()) return cleanPath(second);
    if (second.empty()) return cleanPath(first);
    std::string joined(first);
    joined += '/';
    joined += second;
    return cleanPath(joined);
}

std::string appendEntryName(std::string_view folder, std::string_view name) {
    if (folder.empty() || folder == ".") return std::string(name);
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out += folder;
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string baseName(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderPart(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Keeping the slash makes "/x" give "/" rather than ".".
    return cleanPath(path.substr(0, slash + 1));
}

}  // namespace ketril::platform

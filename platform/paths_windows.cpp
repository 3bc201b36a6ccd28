#include "platform/paths.hpp"

// Windows paths: "\" is the separator and "/" is read as one too; a path may start with a
// root that ".." never climbs above: a drive ("C:\"), a share ("\\server\share\"), the
// current drive's root ("\"), or a drive alone ("C:", relative to that drive's folder).

#include <vector>

namespace ketril::platform {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct SplitRoot {
    std::string root;  // in its clean form: "C:\", "\\server\share\", "\", "C:" or empty
    bool anchored;     // ".." stops at the root instead of piling up
    std::string_view rest;
};

SplitRoot splitRoot(std::string_view path) {
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
        std::string drive{path[0], ':'};
        if (path.size() >= 3 && isSeparator(path[2])) return {drive + "\\", true, path.substr(3)};
        return {drive, false, path.substr(2)};
    }
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // \\server\share: the first two elements belong to the root.
        std::string_view rest = path.substr(2);
        std::string root = "\\\\";
        for (int element = 0; element < 2; ++element) {
            while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
            size_t end = 0;
            while (end < rest.size() && !isSeparator(rest[end])) ++end;
            root.append(rest.substr(0, end));
            root += '\\';
            rest.remove_prefix(end);
        }
        return {root, true, rest};
    }
    if (!path.empty() && isSeparator(path[0])) return {"\\", true, path.substr(1)};
    return {"", false, path};
}

size_t lastSeparator(std::string_view path) {
    return path.find_last_of("\\/");
}

}  // namespace

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    SplitRoot split = splitRoot(path);
    std::vector<std::string_view> parts;
    std::string_view rest = split.rest;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = rest.find_first_of("\\/", at);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view part = rest.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!split.anchored)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = split.root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '\\';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

std::string joinPath(std::string_view first, std::string_view second) {
    if (first.empty() && second.empty()) return "";
    if (first.empty()) return cleanPath(second);
    if (second.empty()) return cleanPath(first);
    std::string joined(first);
    // "C:" names the drive's current folder; a separator after it would mean its root.
    if (!(joined.size() == 2 && joined[1] == ':')) joined += '\\';
    joined += second;
    return cleanPath(joined);
}

std::string appendEntryName(std::string_view folder, std::string_view name) {
    if (folder.empty() || folder == ".") return std::string(name);
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out += folder;
    if (!isSeparator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
    out += name;
    return out;
}

std::string baseName(std::string_view path) {
    if (path.empty()) return ".";
    SplitRoot split = splitRoot(path);
    std::string_view rest = split.rest;
    while (!rest.empty() && isSeparator(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return split.root.empty() ? std::string(path.substr(0, 1)) : split.root;
    size_t separator = lastSeparator(rest);
    return std::string(separator == std::string_view::npos ? rest : rest.substr(separator + 1));
}

std::string folderPart(std::string_view path) {
    SplitRoot split = splitRoot(path);
    size_t separator = lastSeparator(split.rest);
    if (separator == std::string_view::npos) return split.root.empty() ? "." : cleanPath(split.root);
    size_t rootLength = path.size() - split.rest.size();
    return cleanPath(path.substr(0, rootLength + separator + 1));
}

}  // namespace ketril::platform

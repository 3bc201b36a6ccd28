#include "platform/user_folders.hpp"

namespace ketril::platform {

namespace {

// The value of a double-quoted shell word as the user-dirs format writes it: a backslash
// keeps the next character. Fails (nothing) on an unterminated value or trailing text.
bool unquote(std::string_view text, std::string& out) {
    if (text.empty() || text.front() != '"') return false;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            out.push_back(text[++i]);
        } else if (c == '"') {
            return text.find_first_not_of(" \t\r", i + 1) == std::string_view::npos;
        } else {
            out.push_back(c);
        }
    }
    return false;
}

}  // namespace

std::string xdgDownloadDirectory(std::string_view userDirsText, std::string_view home) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    std::string found;
    while (!userDirsText.empty()) {
        size_t end = userDirsText.find('\n');
        std::string_view line = userDirsText.substr(0, end);
        userDirsText.remove_prefix(end == std::string_view::npos ? userDirsText.size() : end + 1);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        if (!line.starts_with(kKey)) continue;
        std::string value;
        if (!unquote(line.substr(kKey.size()), value)) continue;
        // The format allows "$HOME" followed by a relative path, or an absolute path; a
        // value naming the home folder itself means the user has no Downloads folder set.
        std::string folder;
        if (value.starts_with("$HOME/") && !home.empty()) {
            std::string_view rest = std::string_view(value).substr(6);
            if (rest.find_first_not_of('/') == std::string_view::npos) continue;
            folder = std::string(home) + "/" + std::string(rest);
        } else if (value.starts_with('/') && value.find('$') == std::string::npos) {
            folder = value;
        } else {
            continue;
        }
        if (folder.find('\0') != std::string::npos) continue;
        found = folder;  // a later line overrides an earlier one, as the shell would
    }
    return found;
}

}  // namespace ketril::platform

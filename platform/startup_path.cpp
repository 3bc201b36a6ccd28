/*
 * Edits two kinds of text that put a folder on a search path: a shell profile, where a block
 * between the start and end markers adds the folder to PATH, and a semicolon-separated Windows
 * Path value. blockSpan lets the profile block be replaced in place, appended or cut out.
 * splitEntries and sameEntry let the Path edits drop every entry equal to the folder.
 */
#include "platform/startup_path.hpp"

#include <vector>

#include "platform/shell_dialect.hpp"

namespace ketril::platform {

namespace {

// The block's span in `profile`: from its start line to the end of its end line; npos
// when either marker is missing.
std::pair<size_t, size_t> blockSpan(std::string_view profile) {
    size_t start = profile.find(kSearchPathBlockStart);
    if (start == std::string_view::npos) return {start, start};
    size_t end = profile.find(kSearchPathBlockEnd, start);
    // The end marker is searched for only after the start, so one that appears before it does not
    // count and callers see no block.
    if (end == std::string_view::npos) return {std::string_view::npos, std::string_view::npos};
    end += kSearchPathBlockEnd.size();
    // Taking the end line's newline keeps a replacement or a removal from leaving an empty line
    // behind.
    if (end < profile.size() && profile[end] == '\n') ++end;
    return {start, end};
}

std::vector<std::string_view> splitEntries(std::string_view path) {
    std::vector<std::string_view> entries;
    while (!path.empty()) {
        size_t end = path.find(';');
        std::string_view entry = path.substr(0, end);
        // Empty entries are dropped, so "a;;b;" yields just a and b.
        if (!entry.empty()) entries.push_back(entry);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return entries;
}

bool sameEntry(std::string_view a, std::string_view b) {
    auto trimmed = [](std::string_view s) {
        while (s.size() > 1 && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
        return s;
    };
    a = trimmed(a);
    b = trimmed(b);
    if (a.size() != b.size()) return false;
    // Windows compares paths without regard to letter case.
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string withSearchPathBlock(std::string_view profile, std::string_view folder) {
    PosixShellDialect posix;
    std::string quoted = posix.quote(folder);
    // The case keeps PATH from growing when the file is read again in the same session.
    std::string block = std::string(kSearchPathBlockStart) + "\n" + "case \":$PATH:\" in *:" + quoted +
                        ":*) ;; *) export PATH=" + quoted + "\"${PATH:+:$PATH}\" ;; esac\n" +
                        std::string(kSearchPathBlockEnd) + "\n";
    auto [start, end] = blockSpan(profile);
    // An existing block is replaced where it stands, and the text around it is kept.
    if (start != std::string_view::npos)
        return std::string(profile.substr(0, start)) + block + std::string(profile.substr(end));
    std::string out(profile);
    // A non-empty profile first has its last line ended, then gets one blank line before the
    // block.
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    if (!out.empty()) out += '\n';
    return out + block;
}

std::string withoutSearchPathBlock(std::string_view profile) {
    auto [start, end] = blockSpan(profile);
    if (start == std::string_view::npos) return std::string(profile);
    std::string before(profile.substr(0, start));
    // The blank line put before the block goes with it.
    if (before.ends_with("\n\n")) before.pop_back();
    else if (before == "\n") before.clear();
    return before + std::string(profile.substr(end));
}

std::string withPathEntry(std::string_view path, std::string_view folder) {
    // The folder goes first and any earlier copy is skipped, so "a;C:\bin;b" with C:\bin gives
    // "C:\bin;a;b".
    std::string out(folder);
    for (std::string_view entry : splitEntries(path)) {
        if (sameEntry(entry, folder)) continue;
        out += ';';
        out += entry;
    }
    return out;
}

std::string withoutPathEntry(std::string_view path, std::string_view folder) {
    std::string out;
    for (std::string_view entry : splitEntries(path)) {
        if (sameEntry(entry, folder)) continue;
        // Separators go only between kept entries, so removing the only entry yields empty text.
        if (!out.empty()) out += ';';
        out += entry;
    }
    return out;
}

}  // namespace ketril::platform

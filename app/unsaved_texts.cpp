#include "app/unsaved_texts.hpp"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

constexpr std::string_view kSuffix = ".json";

// A name for the file of `path`: 64 bits of FNV-1a over its bytes, in hexadecimal. Paths
// can be longer than a file name may be, and a name made from the hash says nothing of
// the path to anyone who lists the folder.
std::string hashName(std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : path) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) name[static_cast<std::size_t>(i)] = kDigits[hash & 0xf];
    return name;
}

}  // namespace

UnsavedTexts::UnsavedTexts(std::string configFolder)
    : m_folder(configFolder.empty() ? std::string()
                                    : platform::joinPath(platform::joinPath(configFolder, "KetrilBuilder"), "unsaved")) {}

std::string UnsavedTexts::fileFor(std::string_view path) const {
    return platform::joinPath(m_folder, hashName(path) + std::string(kSuffix));
}

Result<void> UnsavedTexts::keep(std::string_view path, std::string_view text) const {
    if (m_folder.empty()) return fail("there is no configuration folder to keep unsaved text in");
    if (path.empty()) return fail("no file to keep unsaved text for");
    if (text.size() > kLargestText)
        return fail("the unsaved text is too large to keep (more than " + std::to_string(kLargestText >> 20) + " MB)");
    if (auto made = platform::createFolderTree(m_folder); !made) return made;
    nlohmann::json stored = {{"path", path}, {"text", text}};
    return platform::replacePrivateFileContent(fileFor(path), toJsonText(stored));
}

Result<void> UnsavedTexts::drop(std::string_view path) const {
    if (m_folder.empty() || path.empty()) return {};
    return platform::removeTree(fileFor(path));
}

std::vector<UnsavedText> UnsavedTexts::all() const {
    std::vector<UnsavedText> texts;
    if (m_folder.empty()) return texts;
    // A text escaped as JSON takes at most six bytes per byte.
    constexpr std::size_t kLargestFile = 6 * kLargestText + (64u << 10);
    for (const auto& entry : platform::listFolder(m_folder)) {
        if (texts.size() >= kMostTexts) break;
        // Only the files this store writes: a temporary file left by an interrupted
        // write starts with a dot.
        if (entry.kind != platform::ListedEntry::Kind::file || entry.name.starts_with('.') ||
            !entry.name.ends_with(kSuffix))
            continue;
        auto content = platform::readWholeFile(platform::joinPath(m_folder, entry.name), kLargestFile);
        if (!content) continue;
        auto stored = nlohmann::json::parse(*content, nullptr, false);
        if (!stored.is_object()) continue;
        auto path = stored.find("path");
        auto text = stored.find("text");
        if (path == stored.end() || text == stored.end() || !path->is_string() || !text->is_string()) continue;
        if (path->get_ref<const std::string&>().empty()) continue;
        texts.push_back({path->get<std::string>(), text->get<std::string>()});
    }
    std::sort(texts.begin(), texts.end(), [](const UnsavedText& a, const UnsavedText& b) { return a.path < b.path; });
    return texts;
}

}  // namespace ketril

/*
 * Finds the folder of stored extensions and assembles the catalogue: the built-in records first,
 * then each stored .json file that decodes to a complete extension. The folder is listed in full
 * before any file is read, names are sorted so the order does not follow the file system's, and a
 * listing error at any point falls back to the built-ins alone.
 */
#include "extensions/extension_catalogue.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/utf8.hpp"
#include "extensions/built_in_extensions.hpp"
#include "platform/file_system.hpp"
#include "platform/letter_case.hpp"
#include "platform/paths.hpp"
#include "platform/user_folders.hpp"

namespace ketril {

namespace {

}  // namespace

std::string extensionsDir(const App& app) {
    std::string config = platform::configDirectory();
    // Without a configuration directory, a working folder /w gives /w/ketril_builder_extensions.
    if (config.empty()) return (std::filesystem::path(app.workingFolder()) / "ketril_builder_extensions").string();
    return (std::filesystem::path(config) / "KetrilBuilder" / "extensions").string();
}

std::vector<Extension> GetExtensions(const App& app) {
    std::vector<Extension> catalogue = builtInExtensions();
    const std::filesystem::path folder = extensionsDir(app);

    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    // A folder that does not exist fails here, so a fresh setup lists only the built-ins and
    // nothing is created.
    if (error) return catalogue;
    struct Entry {
        std::string name;
        bool isFolder;
    };
    std::vector<Entry> entries;
    for (auto it = listing; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        // A failed type check leaves isFolder false, so the entry is then tried as a file and
        // skipped if it cannot be read.
        entries.push_back({it->path().filename().string(), it->is_directory(typeError)});
    }
    // A listing that breaks off part-way gives no stored extensions at all, as one that
    // fails at once does.
    if (error) return catalogue;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& entry : entries) {
        if (entry.isFolder) continue;
        // The suffix is lowered first, so "Tools.JSON" is read as well as "tools.json".
        if (platform::unicodeLower(platform::suffixOf(entry.name)) != ".json") continue;
        auto content = platform::readWholeFile((folder / entry.name).string(), kMaxExtensionFileBytes);
        if (!content) continue;
        auto extension = decodeExtension(*content);
        if (!extension || !isCompleteExtension(*extension)) continue;
        // BuiltIn is forced false whatever the file says. Stored extensions sharing an id with a
        // built-in or with each other are all appended; nothing here removes duplicates.
        extension->BuiltIn = false;
        catalogue.push_back(std::move(*extension));
    }
    return catalogue;
}

}  // namespace ketril

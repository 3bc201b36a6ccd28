/*
 * Adds or removes the marked PATH block in the start-up file a login shell reads. Both public
 * functions follow the same steps: pick the file, read it, apply the text edit declared in the
 * header, and write back only when the text changed. Either way they return the file's path.
 */
#include "platform/startup_path.hpp"

#include <filesystem>

#include "platform/file_system.hpp"
#include "platform/user_folders.hpp"

namespace ketril::platform {

namespace {

// 4u << 20 is 4,194,304 bytes (4 MiB), the size limit handed to readWholeFile for the profile.
constexpr std::size_t kMostProfileBytes = 4u << 20;

// The file a login shell reads: bash reads the first of .bash_profile and .bash_login
// that exists, and .profile only when neither does; other shells read .profile.
Result<std::string> loginProfile() {
    std::string home = homeDirectory();
    if (home.empty()) return fail("the home folder cannot be determined");
    for (const char* name : {".bash_profile", ".bash_login"}) {
        std::error_code error;
        if (std::filesystem::exists(home + "/" + name, error)) return home + "/" + name;
    }
    return home + "/.profile";
}

Result<std::string> readProfile(const std::string& path) {
    std::error_code error;
    // A profile that does not exist reads as empty text, and so does one whose existence check
    // fails.
    if (!std::filesystem::exists(path, error)) return std::string();
    return readWholeFile(path, kMostProfileBytes);
}

}  // namespace

Result<std::string> addToUserSearchPath(const std::string& folder) {
    auto profile = loginProfile();
    if (!profile) return std::unexpected(profile.error());
    auto text = readProfile(*profile);
    if (!text) return std::unexpected(text.error());
    std::string changed = withSearchPathBlock(*text, folder);
    // When the block is already in place, nothing is written, so a repeated click leaves the file
    // untouched.
    if (changed != *text) {
        if (auto written = replaceFileContent(*profile, changed); !written) return std::unexpected(written.error());
    }
    return *profile;
}

// The folder is not needed here, because the block is found by its markers whatever folder it
// names.
Result<std::string> removeFromUserSearchPath(const std::string&) {
    auto profile = loginProfile();
    if (!profile) return std::unexpected(profile.error());
    auto text = readProfile(*profile);
    if (!text) return std::unexpected(text.error());
    std::string changed = withoutSearchPathBlock(*text);
    if (changed != *text) {
        if (auto written = replaceFileContent(*profile, changed); !written) return std::unexpected(written.error());
    }
    return *profile;
}

}  // namespace ketril::platform

/*
 * Finds the user's folders on POSIX, each through a fallback chain. The home folder comes from
 * HOME, then the password database. The configuration folder comes from XDG_CONFIG_HOME, then
 * HOME/.config. Downloads comes from the user-dirs file, then HOME/Downloads.
 */
#include "platform/user_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <pwd.h>
#include <unistd.h>

namespace ketril::platform {

std::string homeDirectory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string configDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
    std::string home = homeDirectory();
    if (home.empty()) return {};
    return home + "/.config";
}

std::string downloadsDirectory() {
    std::string home = homeDirectory();
    if (std::string config = configDirectory(); !config.empty()) {
        // The file is read as text, never run: its values are not shell code to us.
        std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
        std::ostringstream text;
        // A missing or unreadable file leaves the text empty, so nothing is named and the fallback
        // below applies.
        if (file) text << file.rdbuf();
        if (std::string named = xdgDownloadDirectory(text.str(), home); !named.empty()) return named;
    }
    return home.empty() ? std::string("Downloads") : home + "/Downloads";
}

}  // namespace ketril::platform

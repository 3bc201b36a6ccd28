#include "platform/user_folders.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace ketril::platform {

std::string homeDirectory() {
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

}  // namespace ketril::platform

#include "platform/user_folders.hpp"

#include <cstdlib>
#include <shlobj.h>
#include <windows.h>

#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

// The path of a known folder, or empty text when the system has none for this user.
std::string knownFolder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::string out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = windows::narrow(path);
    ::CoTaskMemFree(path);
    return out;
}

std::string environmentValue(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value && *value ? windows::narrow(value) : std::string();
}

}  // namespace

std::string homeDirectory() {
    if (std::string profile = knownFolder(FOLDERID_Profile); !profile.empty()) return profile;
    return environmentValue(L"USERPROFILE");
}

// The roaming application data folder, where Windows programs keep settings. %APPDATA%
// names it in every session; it is asked first so that a test run (or a portable set-up)
// can point it elsewhere, as XDG_CONFIG_HOME does on Linux.
std::string configDirectory() {
    if (std::string appData = environmentValue(L"APPDATA"); !appData.empty()) return appData;
    return knownFolder(FOLDERID_RoamingAppData);
}

std::string downloadsDirectory() {
    if (std::string downloads = knownFolder(FOLDERID_Downloads); !downloads.empty()) return downloads;
    std::string home = homeDirectory();
    return home.empty() ? std::string("Downloads") : home + "\\Downloads";
}

}  // namespace ketril::platform

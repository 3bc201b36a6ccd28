#pragma once

#include <string>
#include <string_view>

namespace ketril::platform {

// The user's home folder, or empty text when it cannot be determined.
std::string homeDirectory();

// The user's configuration folder: $XDG_CONFIG_HOME, else HOME/.config on Linux;
// empty text when neither can be had.
std::string configDirectory();

// The folder the desktop names for downloads: XDG_DOWNLOAD_DIR in the XDG user-dirs file
// (user-dirs.dirs in the configuration folder) on Linux, the Downloads known folder on
// Windows; else the home folder's "Downloads" (a relative "Downloads" without a home).
std::string downloadsDirectory();

// The folder XDG_DOWNLOAD_DIR names in the text of a user-dirs.dirs file, with a leading
// $HOME replaced by `home`; empty text when the file names none, or names one in a form
// other than the two the format allows ("$HOME/..." or an absolute path). Nothing else in
// the value is expanded.
std::string xdgDownloadDirectory(std::string_view userDirsText, std::string_view home);

}  // namespace ketril::platform

#pragma once

#include <string>

namespace ketril::platform {

// The user's home folder, or empty text when it cannot be determined.
std::string homeDirectory();

// The user's configuration folder: $XDG_CONFIG_HOME, else HOME/.config on Linux;
// empty text when neither can be had.
std::string configDirectory();

}  // namespace ketril::platform

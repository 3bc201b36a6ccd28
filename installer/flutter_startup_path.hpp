#pragma once

// The wizard's button that puts an unpacked Flutter SDK on the user's own search path for
// later sessions, and the one that takes it back. Nothing is changed but on that click.

#include <string>

#include "base/result.hpp"

namespace ketril {

// Adds `binFolder` (the bin folder of a Flutter SDK: absolute, holding the flutter tool)
// to the user's start-up search path. Returns a sentence saying where it went.
[[nodiscard]] Result<std::string> AddFlutterToStartup(const std::string& binFolder);

// Takes `binFolder` off the user's start-up search path again. Returns a sentence saying
// where it was taken from.
[[nodiscard]] Result<std::string> RemoveFlutterFromStartup(const std::string& binFolder);

}  // namespace ketril

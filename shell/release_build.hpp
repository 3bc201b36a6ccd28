#pragma once

#include <string>
#include <string_view>

#include "app/app.hpp"

namespace ketril {

// The release build command for `target` (already lower case) with its debug symbols
// split off into `debugInfoFolder`.
std::string releaseCommand(std::string_view target, std::string_view debugInfoFolder);

// The project's folder for split-off debug symbols: PROJECT/build/debug-info.
std::string debugInfoFolder(std::string_view projectPath);

// Starts a release build of the project `path` for `platform` on a task of its own and
// returns at once; progress is reported in the terminal view.
void BuildPlatform(App& app, std::string_view path, std::string_view platform);

}  // namespace ketril

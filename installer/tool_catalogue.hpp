#pragma once

// The tool catalogue: the tools the setup wizard offers, with a pinned version of each,
// the address to fetch it from and the file name to store it under.

#include <map>
#include <string>
#include <vector>

#include "platform/host_system.hpp"

namespace ketril {

// One tool: "name", "url", "desc" and "filename" (a row may lack the last two when the
// tool has no download for the operating system the program is built for).
using ToolRow = std::map<std::string, std::string>;

// The catalogue for `system`, built anew on every call.
std::vector<ToolRow> toolsFor(platform::OperatingSystem system);

// The catalogue for the operating system the program is built for.
std::vector<ToolRow> GetToolsByVersion();

}  // namespace ketril

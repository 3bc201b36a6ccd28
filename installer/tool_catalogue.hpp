#pragma once

// The tool catalogue: the tools the setup wizard offers, with a pinned version of each,
// the address to fetch it from and the file name to store it under.

#include <map>
#include <string>
#include <vector>

#include "installer/published_checksum.hpp"
#include "platform/host_system.hpp"

namespace ketril {

// One tool: "name", "url", "desc" and "filename" (a row may lack the last two when the
// tool has no download for the operating system the program is built for), and where its
// vendor publishes the download's SHA-256: "checksum" ("release-list" or "sha256-file")
// with "checksumUrl"; a row without them names a download its vendor gives no checksum for.
using ToolRow = std::map<std::string, std::string>;

// The catalogue for `system`, built anew on every call.
std::vector<ToolRow> toolsFor(platform::OperatingSystem system);

// The catalogue for the operating system the program is built for.
std::vector<ToolRow> GetToolsByVersion();

// Where the row of `rows` that downloads `url` says its checksum is published; no source
// for an address the catalogue does not list. Only the back end's own catalogue names
// sources, so a page cannot make a download look verified.
ChecksumSource checksumSourceFor(const std::vector<ToolRow>& rows, std::string_view url);

}  // namespace ketril

#pragma once

// Inflating a gzip stream held in memory (the page's text files are carried gzipped).

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace ketril::platform {

// The bytes `gzipped` inflates to, when they are one whole gzip stream that inflates
// to exactly `size` bytes; nothing for anything else (damaged, cut short, another size).
std::optional<std::string> inflateGzip(std::span<const unsigned char> gzipped, std::size_t size);

}  // namespace ketril::platform

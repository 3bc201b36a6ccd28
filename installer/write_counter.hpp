#pragma once

// The progress counter of a download: every chunk passes through it on its way to the
// file, and it reports progress in the terminal view.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/window_context.hpp"

namespace ketril {

struct WriteCounter {
    std::uint64_t Total = 0;       // the body length the response announces; 0 when none
    std::uint64_t Downloaded = 0;  // bytes counted so far
    std::shared_ptr<WindowContext> ctx;
    std::string fileName;          // shown in the progress lines

    // Counts one chunk and emits a progress line when the running total ends on a whole
    // mebibyte or reaches the announced length. Returns the chunk's length; never fails.
    size_t Write(std::string_view chunk);
};

// The progress line for `downloaded` of `total` bytes (total > 0).
std::string progressLine(std::string_view fileName, std::uint64_t downloaded, std::uint64_t total);

}  // namespace ketril

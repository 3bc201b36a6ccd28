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

    // Counts one chunk and emits a progress line (and a progress event) when the running total ends on a whole
    // mebibyte or reaches the announced length. Returns the chunk's length; never fails.
    size_t Write(std::string_view chunk);
};

// The page event that carries a download's progress: [file name, share text], where the
// share text is empty while the download has no announced length.
inline constexpr std::string_view kDownloadProgressEvent = "download_progress";
// The page event sent when a download has ended, whatever the outcome: [file name].
inline constexpr std::string_view kDownloadEndedEvent = "download_ended";

// The share `downloaded` is of `total` (total > 0), as "33.33%".
std::string shareText(std::uint64_t downloaded, std::uint64_t total);

// The progress line for `downloaded` of `total` bytes (total > 0).
std::string progressLine(std::string_view fileName, std::uint64_t downloaded, std::uint64_t total);

}  // namespace ketril

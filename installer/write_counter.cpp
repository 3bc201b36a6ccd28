#include "installer/write_counter.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "app/terminal_events.hpp"

namespace ketril {

std::string shareText(std::uint64_t downloaded, std::uint64_t total) {
    double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    // Two decimals round: a few bytes short of a large file would read "100.00%" before
    // the last chunk has come, and the finished line would then show twice. Until the
    // last byte the share stays at 99.99 at most.
    if (downloaded < total && percent >= 99.995) percent = 99.99;
    // to_chars never consults the locale: the window toolkit sets the user's, and a German
    // or French one would print "33,33%" through printf.
    char share[32];
    auto written = std::to_chars(share, share + sizeof share, percent, std::chars_format::fixed, 2);
    return std::string(share, written.ptr) + "%";
}

std::string progressLine(std::string_view fileName, std::uint64_t downloaded, std::uint64_t total) {
    return ">> [DOWNLOADING] " + std::string(fileName) + ": " + shareText(downloaded, total);
}

size_t WriteCounter::Write(std::string_view chunk) {
    Downloaded += chunk.size();
    // The test is on the running total after this chunk: a line shows only when a chunk
    // ends exactly on a mebibyte boundary, or on the last byte of an announced length.
    // The two conditions are joined by "or", so a length that is itself a whole number of
    // mebibytes still gives its final line once.
    constexpr std::uint64_t kMebibyteMask = (std::uint64_t{1} << 20) - 1;
    if (Total > 0 && ((Downloaded & kMebibyteMask) == 0 || Downloaded == Total)) {
        emitTerminalLine(ctx, progressLine(fileName, Downloaded, Total));
        if (ctx) ctx->emitEvent(kDownloadProgressEvent, nlohmann::json::array({fileName, shareText(Downloaded, Total)}));
    }
    return chunk.size();
}

}  // namespace ketril

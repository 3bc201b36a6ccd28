#pragma once

// Where a vendor publishes the SHA-256 of a download, and reading it from there. The
// Flutter SDK's release list carries one per archive; the JDK's publisher puts a
// `.sha256.txt` beside each file. A tool without either is not verified.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ketril {

enum class ChecksumFormat {
    None,         // the vendor publishes no checksum
    ReleaseList,  // a JSON release list: "base_url" and "releases" of {"archive", "sha256"}
    Sha256File,   // a text file whose first word is the hexadecimal SHA-256
};

struct ChecksumSource {
    ChecksumFormat format = ChecksumFormat::None;
    std::string url{};  // where the list or the file is fetched from
};

// The published lists are small; anything larger is not what was asked for.
inline constexpr std::size_t kMostChecksumBytes = 16u << 20;

// The SHA-256 (64 lower-case hexadecimal digits) at the start of a `.sha256.txt` file.
[[nodiscard]] Result<std::string> sha256FromChecksumFile(std::string_view text);

// The SHA-256 that the release list `text` gives for the archive at `downloadUrl`, which
// is its "base_url" joined with the release's "archive".
[[nodiscard]] Result<std::string> sha256FromReleaseList(std::string_view text, std::string_view downloadUrl);

// Fetches the source and reads the SHA-256 it publishes for `downloadUrl`. Fails with a
// reason fit for the terminal view.
[[nodiscard]] Result<std::string> fetchPublishedSha256(const ChecksumSource& source, std::string_view downloadUrl);

}  // namespace ketril

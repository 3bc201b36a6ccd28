#pragma once

// The download task: fetches one tool into the user's Downloads folder, checks it against
// the checksum its vendor publishes, then unpacks it when it is an archive, or launches
// it only when the system vouches for its publisher. An interrupted or cancelled
// download leaves "<name>.part" for a later resume. It reports through lines in the
// terminal view and the download events of write_counter.hpp.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/window_context.hpp"
#include "installer/published_checksum.hpp"

namespace ketril {

// The page event sent when a Flutter SDK has been unpacked and put on the shell's search
// path: [the SDK's bin folder].
inline constexpr std::string_view kFlutterSdkReadyEvent = "flutter_sdk_ready";

struct DownloadSettings {
    // Where downloads are stored; never created by the task.
    std::filesystem::path downloadsFolder;
    // A transfer that receives no byte for this long ends as interrupted.
    std::chrono::seconds stallLimit{60};
    // Where the vendor publishes the download's SHA-256; none: the file is not verified.
    ChecksumSource checksum{};
    // Set to stop the transfer; what has arrived stays for a later resume.
    std::shared_ptr<const std::atomic<bool>> cancel{};
};

// What a finished task leaves for its caller.
struct DownloadOutcome {
    // The bin folder of a Flutter SDK that was downloaded, verified and unpacked.
    std::optional<std::filesystem::path> flutterBin;
};

// The user's Downloads folder, as the desktop names it (platform::downloadsDirectory).
std::filesystem::path defaultDownloadsFolder();

// Whether `fileName` names a file directly inside the Downloads folder: not empty, not
// "." or "..", not absolute, and without a slash, backslash or NUL byte.
bool isPlainFileName(std::string_view fileName);

// Runs the whole download task on the calling thread and returns after its last line.
DownloadOutcome runDownloadTask(const std::shared_ptr<WindowContext>& ctx, const std::string& url,
                                const std::string& fileName, const DownloadSettings& settings);

// Puts a Flutter SDK's bin folder first on the running shell's search path (so that
// `flutter` is found at once) and tells the page. Nothing outside the session changes.
void putFlutterOnShellPath(App& app, const std::filesystem::path& bin);

// Starts the download task on a thread of its own and returns at once. The checksum
// source comes from the tool catalogue's row for `url`.
void DownloadAndRunTool(App& app, std::string_view url, std::string_view fileName);

}  // namespace ketril

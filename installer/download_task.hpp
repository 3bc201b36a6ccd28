#pragma once

// The download task: fetches one tool into the user's Downloads folder, then unpacks it
// when it is an archive, or launches it only when the system vouches for its publisher.
// It reports only through lines in the terminal view.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/window_context.hpp"

namespace ketril {

struct DownloadSettings {
    // Where downloads are stored; never created by the task.
    std::filesystem::path downloadsFolder;
    // A transfer that receives no byte for this long ends as interrupted.
    std::chrono::seconds stallLimit{60};
};

// The user's Downloads folder: the home folder joined with "Downloads" (a relative
// "Downloads" when the home folder cannot be determined).
std::filesystem::path defaultDownloadsFolder();

// Whether `fileName` names a file directly inside the Downloads folder: not empty, not
// "." or "..", not absolute, and without a slash, backslash or NUL byte.
bool isPlainFileName(std::string_view fileName);

// Runs the whole download task on the calling thread and returns after its last line.
void runDownloadTask(const std::shared_ptr<WindowContext>& ctx, const std::string& url, const std::string& fileName,
                     const DownloadSettings& settings);

// Starts the download task on a thread of its own and returns at once.
void DownloadAndRunTool(App& app, std::string_view url, std::string_view fileName);

}  // namespace ketril

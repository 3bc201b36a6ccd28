#pragma once

// Follows a folder tree on disk: reports folders whose entries changed (created,
// deleted, renamed), coalesced over a short time, and files written by other programs.
// Watches run on a thread the watcher owns; destroying the watcher stops and joins it.
// The Linux build implements this on inotify (folder_watcher_linux.cpp).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ketril::platform {

struct FolderWatcherOptions {
    std::string root;  // a clean path
    // The folders inside `folder` to watch as well (the caller's listing rules).
    std::function<std::vector<std::string>(const std::string& folder)> subfolders;
    // Entries with these names neither count as changes nor get watched.
    std::function<bool(std::string_view name)> skipName;
    // Called on the watcher's thread.
    std::function<void(std::vector<std::string> folders)> onFoldersChanged;
    std::function<void(std::string file)> onFileChanged;
    std::function<void(std::string message)> onProblem;  // a sentence for the terminal
    std::size_t maxWatches = 8192;
    std::chrono::milliseconds coalesce{200};
    std::size_t maxDepth = 64;
};

class FolderWatcher {
public:
    // Starts watching on a thread of its own; fails when the system's watch facility
    // cannot be had.
    [[nodiscard]] static Result<std::unique_ptr<FolderWatcher>> start(FolderWatcherOptions options);
    virtual ~FolderWatcher() = default;

    // Waits until the folders present at the start are watched; false on timeout.
    [[nodiscard]] virtual bool waitUntilWatching(std::chrono::milliseconds timeout) = 0;
    // The number of folders watched now.
    [[nodiscard]] virtual std::size_t watchCount() const = 0;
};

}  // namespace ketril::platform

/*
 * Implements the watcher on inotify. start() opens a nonblocking inotify descriptor and an
 * eventfd, and the constructor starts a thread that first watches the tree and then loops in poll.
 * Each event is mapped through the descriptor-to-path table to a folder, noted as a changed folder
 * or a written file, and the pending sets are flushed to the callbacks once the coalesce time
 * since the batch's first note has passed. Folders that appear are watched as they come; the watch
 * count is the one state shared with other threads, under the mutex. Destruction signals the
 * eventfd so the loop returns and the thread can be joined.
 */
#include "platform/folder_watcher.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "platform/file_handle.hpp"

namespace ketril::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Entry changes, writes finished by a close, the folder itself going away, and attribute changes
// (used to notice lost permission); IN_ONLYDIR makes adding a watch fail on anything but a folder.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

class InotifyWatcher final : public FolderWatcher {
public:
    InotifyWatcher(FolderWatcherOptions options, FileHandle inotify, FileHandle wake)
        : m_options(std::move(options)), m_inotify(std::move(inotify)), m_wake(std::move(wake)) {
        // The thread starts in the body, so every member is already constructed when run() begins.
        m_thread = std::thread([this] { run(); });
    }

    ~InotifyWatcher() override {
        std::uint64_t one = 1;
        // The eventfd wakes the thread out of its wait; it then ends on its own.
        (void)!::write(m_wake.fd(), &one, sizeof one);
        // Joined before the members go, since run() uses the table, the sets and both descriptors.
        m_thread.join();
    }

    bool waitUntilWatching(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(m_mutex);
        // Returns false only when the timeout passes with m_ready still unset; the predicate also
        // covers a flag set before the wait began.
        return m_readyChanged.wait_for(lock, timeout, [&] { return m_ready; });
    }

    std::size_t watchCount() const override {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    void run() {
        // If the root cannot be watched, m_rootWatch stays -1, so no event is ever taken as the
        // root's.
        m_rootWatch = addTree(m_options.root, 0, false);
        if (m_rootWatch < 0) m_options.onProblem("the tree does not follow the disk: " + m_options.root + " cannot be watched");
        {
            std::lock_guard lock(m_mutex);
            // Set even when the root failed, so waitUntilWatching() returns at once rather than at
            // its timeout.
            m_ready = true;
        }
        m_readyChanged.notify_all();

        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // -1 blocks until an event or the wake; with changes pending the wait ends at
            // m_flushAt, clamped to 0 once past (deadline 50 ms away gives 50).
            int timeout = -1;
            if (!m_changedFolders.empty() || !m_changedFiles.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_flushAt - Clock::now()).count();
                timeout = static_cast<int>(std::max<long long>(0, left));
            }
            pollfd waits[2] = {{m_inotify.fd(), POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
            int ready = ::poll(waits, 2, timeout);
            if (ready < 0 && errno != EINTR) return;
            // Any state on the wake descriptor ends the thread; pending changes are not flushed.
            if (waits[1].revents) return;
            if (ready > 0 && (waits[0].revents & POLLIN)) {
                // The descriptor is nonblocking, so reading repeats until it returns nothing more,
                // draining all queued events before the flush check.
                for (;;) {
                    ssize_t length = ::read(m_inotify.fd(), buffer, sizeof buffer);
                    if (length <= 0) break;
                    for (char* at = buffer; at < buffer + length;) {
                        auto* event = reinterpret_cast<inotify_event*>(at);
                        handle(*event);
                        // Each record is the fixed header followed by `len` bytes of name.
                        at += sizeof(inotify_event) + event->len;
                    }
                }
            }
            if ((!m_changedFolders.empty() || !m_changedFiles.empty()) && Clock::now() >= m_flushAt) flush();
        }
    }

    void noteFolder(const std::string& folder) {
        // Only a batch's first note sets the deadline; later notes join it without pushing it
        // back, so a steady stream still flushes every coalesce interval.
        if (m_changedFolders.empty() && m_changedFiles.empty()) m_flushAt = Clock::now() + m_options.coalesce;
        m_changedFolders.insert(folder);
    }

    void noteFile(const std::string& file) {
        if (m_changedFolders.empty() && m_changedFiles.empty()) m_flushAt = Clock::now() + m_options.coalesce;
        m_changedFiles.insert(file);
    }

    void flush() {
        if (!m_changedFolders.empty())
            m_options.onFoldersChanged(std::vector<std::string>(m_changedFolders.begin(), m_changedFolders.end()));
        for (const auto& file : m_changedFiles) m_options.onFileChanged(file);
        m_changedFolders.clear();
        m_changedFiles.clear();
    }

    void handle(const inotify_event& event) {
        // An overflow event names no watch, so it is handled before the table lookup.
        if (event.mask & IN_Q_OVERFLOW) {
            // Changes were lost: the whole tree may differ.
            noteFolder(m_options.root);
            return;
        }
        auto found = m_paths.find(event.wd);
        if (found == m_paths.end()) return;
        // Copied: addTree below may insert into the table and invalidate `found`.
        const std::string folder = found->second;

        // Arrives once a watch is gone, whether removed by dropWatch or by the kernel; the count
        // follows.
        if (event.mask & IN_IGNORED) {
            m_paths.erase(found);
            setCount(m_paths.size());
            return;
        }
        // An event with no name concerns the watched folder itself.
        if (event.len == 0) {
            handleSelf(event, folder);
            return;
        }
        std::string_view name(event.name);
        if (m_options.skipName(name)) return;
        // Root "/" and name "a" give "/a"; "/p" and "a" give "/p/a".
        std::string path = folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
        if (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) noteFolder(folder);
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            // A new folder (or a link to one, as the tree follows links) is watched too.
            struct stat status{};
            // stat follows links, so a link to a folder is watched as a folder.
            if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                addTree(path, depthOf(path), (event.mask & IN_MOVED_TO) != 0);
        }
        if ((event.mask & IN_CLOSE_WRITE) || ((event.mask & IN_MOVED_TO) && !(event.mask & IN_ISDIR))) noteFile(path);
    }

    void handleSelf(const inotify_event& event, const std::string& folder) {
        bool isRoot = event.wd == m_rootWatch;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder below the root shows as a change of its parent; the root itself
            // has no parent in the tree, so the page learns it from the terminal.
            if (isRoot) {
                m_options.onProblem("the project folder " + folder +
                                    " was deleted or moved; the tree no longer follows the disk");
                dropWatch(event.wd);
            }
            return;
        }
        // For the folder itself, losing read or enter permission drops its watch; below the root,
        // the folder is also noted for the next batch.
        if ((event.mask & IN_ATTRIB) && ::access(folder.c_str(), R_OK | X_OK) != 0) {
            m_options.onProblem("the tree no longer follows " + folder + ": " + std::strerror(errno));
            dropWatch(event.wd);
            if (!isRoot) noteFolder(folder);
        }
    }

    void dropWatch(int wd) {
        ::inotify_rm_watch(m_inotify.fd(), wd);
        m_paths.erase(wd);
        setCount(m_paths.size());
    }

    std::size_t depthOf(const std::string& path) const {
        // Counts slashes past the root prefix: root "/p" and path "/p/a/b" give 2.
        if (path.size() <= m_options.root.size()) return 0;
        return static_cast<std::size_t>(std::count(path.begin() + static_cast<std::ptrdiff_t>(m_options.root.size()), path.end(), '/'));
    }

    // Watches `folder` and the folders below it; the watch descriptor, or -1.
    int addTree(const std::string& folder, std::size_t depth, bool moved) {
        // Too deep: skipped without a report.
        if (depth > m_options.maxDepth) return -1;
        if (m_paths.size() >= m_options.maxWatches) {
            limitReached();
            return -1;
        }
        int wd = ::inotify_add_watch(m_inotify.fd(), folder.c_str(), kFolderMask);
        if (wd < 0) {
            // ENOSPC is the system's watch limit; other failures return -1 quietly.
            if (errno == ENOSPC) limitReached();
            return -1;
        }
        auto [at, added] = m_paths.emplace(wd, folder);
        if (!added) {
            // The same folder again: through a link it keeps its first path, and is not
            // walked twice; moved, its watches take the new paths.
            if (moved && at->second != folder) renamePrefix(at->second, folder);
            return wd;
        }
        setCount(m_paths.size());
        // Recursion runs only for newly added watches, each subfolder one level deeper.
        for (const auto& sub : m_options.subfolders(folder)) addTree(sub, depth + 1, false);
        return wd;
    }

    void renamePrefix(const std::string& from, const std::string& to) {
        for (auto& [wd, path] : m_paths) {
            // The check for '/' after the prefix keeps "/p/ab" unchanged when `from` is "/p/a",
            // while "/p/a/x" becomes `to` + "/x".
            if (path == from)
                path = to;
            else if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 && path[from.size()] == '/')
                path = to + path.substr(from.size());
        }
    }

    void limitReached() {
        // Reported once per watcher, with the number of watches held at that moment.
        if (m_limitReported) return;
        m_limitReported = true;
        m_options.onProblem("the tree follows only the first " + std::to_string(m_paths.size()) +
                            " folders of the project on disk: the limit of folder watches is reached");
    }

    void setCount(std::size_t count) {
        // m_count is read by other threads through watchCount(); m_paths itself stays on this
        // thread.
        std::lock_guard lock(m_mutex);
        m_count = count;
    }

    FolderWatcherOptions m_options;
    FileHandle m_inotify;
    FileHandle m_wake;
    std::unordered_map<int, std::string> m_paths;  // watcher thread only
    // The root's watch descriptor, or -1 when the root is not watched or was dropped by value only
    // in the table.
    int m_rootWatch = -1;
    bool m_limitReported = false;
    std::set<std::string> m_changedFolders;
    std::set<std::string> m_changedFiles;
    // Deadline of the current batch; meaningful only while a pending set is non-empty.
    Clock::time_point m_flushAt;
    mutable std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    bool m_ready = false;
    std::size_t m_count = 0;
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(FolderWatcherOptions options) {
    // Nonblocking, so run()'s drain loop ends when the queue is empty.
    FileHandle inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify.valid()) return fail(std::string("inotify: ") + std::strerror(errno));
    FileHandle wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake.valid()) return fail(std::string("eventfd: ") + std::strerror(errno));
    // The watcher's thread is already running when this returns.
    return std::make_unique<InotifyWatcher>(std::move(options), std::move(inotify), std::move(wake));
}

}  // namespace ketril::platform

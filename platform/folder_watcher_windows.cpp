#include "platform/folder_watcher.hpp"

// The folder watcher on Windows: one ReadDirectoryChangesW over the whole tree below the
// root, on a thread the watcher owns. One watch covers every folder, so there is no
// per-folder watch to run out of; the caller's listing rules are applied to each change
// instead (a change below a skipped name, or deeper than maxDepth, is dropped).
//
// What differs from Linux: the system does not follow symbolic links and junctions
// inside the tree, so changes in a folder reached only through one are not reported.
// watchCount() is the number of folders the listing rules reach (as many as Linux would
// watch), counted again after each batch of folder changes.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <windows.h>

#include "platform/paths.hpp"
#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

class DirectoryChangesWatcher final : public FolderWatcher {
public:
    DirectoryChangesWatcher(FolderWatcherOptions options, HANDLE folder, HANDLE changed, HANDLE stop)
        : m_options(std::move(options)), m_folder(folder), m_changed(changed), m_stop(stop) {
        m_thread = std::thread([this] { run(); });
    }

    ~DirectoryChangesWatcher() override {
        ::SetEvent(m_stop);
        m_thread.join();
        ::CloseHandle(m_folder);
        ::CloseHandle(m_changed);
        ::CloseHandle(m_stop);
    }

    bool waitUntilWatching(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(m_mutex);
        return m_readyChanged.wait_for(lock, timeout, [&] { return m_ready; });
    }

    std::size_t watchCount() const override {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    void run() {
        // The first request is made before the count and the ready signal, so that no
        // change after waitUntilWatching() returns can be missed.
        bool watching = request();
        if (!watching)
            m_options.onProblem("the tree does not follow the disk: " + m_options.root + " cannot be watched");
        setCount(watching ? countFolders() : 0);
        {
            std::lock_guard lock(m_mutex);
            m_ready = true;
        }
        m_readyChanged.notify_all();

        while (watching) {
            DWORD timeout = INFINITE;
            if (!m_changedFolders.empty() || !m_changedFiles.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_flushAt - Clock::now()).count();
                timeout = static_cast<DWORD>(std::max<long long>(0, left));
            }
            HANDLE waits[2] = {m_changed, m_stop};
            DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, timeout);
            if (which == WAIT_OBJECT_0 + 1) break;
            if (which == WAIT_OBJECT_0) {
                DWORD length = 0;
                if (!::GetOverlappedResult(m_folder, &m_overlapped, &length, FALSE)) {
                    lost();
                    break;
                }
                // Nothing delivered: more changed than the buffer holds, so the whole tree may differ.
                if (length == 0)
                    noteFolder(m_options.root);
                else
                    handleAll(length);
                if (!request()) {
                    lost();
                    break;
                }
            }
            if ((!m_changedFolders.empty() || !m_changedFiles.empty()) && Clock::now() >= m_flushAt) flush();
        }
        ::CancelIoEx(m_folder, &m_overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(m_folder, &m_overlapped, &ignored, TRUE);
    }

    bool request() {
        m_overlapped = OVERLAPPED{};
        m_overlapped.hEvent = m_changed;
        ::ResetEvent(m_changed);
        return ::ReadDirectoryChangesW(m_folder, m_buffer, sizeof m_buffer, TRUE, kChanges, nullptr, &m_overlapped,
                                       nullptr);
    }

    // The root itself went away (deleted or moved): its parent is outside the tree, so
    // the page learns it from the terminal.
    void lost() {
        m_options.onProblem("the project folder " + m_options.root +
                            " was deleted or moved; the tree no longer follows the disk");
        setCount(0);
    }

    void handleAll(DWORD length) {
        for (DWORD offset = 0; offset < length;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(m_buffer + offset);
            std::wstring_view relative(info->FileName, info->FileNameLength / sizeof(wchar_t));
            handle(info->Action, windows::narrow(relative));
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
    }

    void handle(DWORD action, const std::string& relative) {
        // The entry's folder in the caller's path form, built name by name as a listing
        // would; a skipped name anywhere on the way, or a path too deep, drops the change.
        std::string folder = m_options.root;
        std::string name;
        std::size_t depth = 0;
        for (std::size_t at = 0; at <= relative.size();) {
            std::size_t end = relative.find('\\', at);
            if (end == std::string::npos) end = relative.size();
            std::string part = relative.substr(at, end - at);
            at = end + 1;
            if (part.empty()) continue;
            if (m_options.skipName(part)) return;
            if (!name.empty()) {
                folder = appendEntryName(folder, name);
                if (++depth > m_options.maxDepth) return;
            }
            name = std::move(part);
        }
        if (name.empty()) return;
        std::string path = appendEntryName(folder, name);
        switch (action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME:
            noteFolder(folder);
            break;
        case FILE_ACTION_RENAMED_NEW_NAME:
            noteFolder(folder);
            if (!isFolder(path)) noteFile(path);
            break;
        case FILE_ACTION_MODIFIED:
            // A folder "changes" whenever an entry in it does; only files count here.
            if (!isFolder(path)) noteFile(path);
            break;
        default:
            break;
        }
    }

    static bool isFolder(const std::string& path) {
        DWORD attributes = ::GetFileAttributesW(windows::longPath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    void noteFolder(const std::string& folder) {
        if (m_changedFolders.empty() && m_changedFiles.empty()) m_flushAt = Clock::now() + m_options.coalesce;
        m_changedFolders.insert(folder);
    }

    void noteFile(const std::string& file) {
        if (m_changedFolders.empty() && m_changedFiles.empty()) m_flushAt = Clock::now() + m_options.coalesce;
        m_changedFiles.insert(file);
    }

    void flush() {
        if (!m_changedFolders.empty()) {
            setCount(countFolders());
            m_options.onFoldersChanged(std::vector<std::string>(m_changedFolders.begin(), m_changedFolders.end()));
        }
        for (const auto& file : m_changedFiles) m_options.onFileChanged(file);
        m_changedFolders.clear();
        m_changedFiles.clear();
    }

    // The folders the listing rules reach from the root, at most maxWatches of them, each
    // once however many links lead to it.
    std::size_t countFolders() {
        std::set<std::string> seen;
        std::vector<std::pair<std::string, std::size_t>> pending{{m_options.root, 0}};
        std::size_t count = 0;
        while (!pending.empty() && count < m_options.maxWatches) {
            auto [folder, depth] = std::move(pending.back());
            pending.pop_back();
            if (depth > m_options.maxDepth || !seen.insert(folder).second) continue;
            ++count;
            for (auto& sub : m_options.subfolders(folder)) pending.emplace_back(std::move(sub), depth + 1);
        }
        return count;
    }

    void setCount(std::size_t count) {
        std::lock_guard lock(m_mutex);
        m_count = count;
    }

    FolderWatcherOptions m_options;
    HANDLE m_folder;
    HANDLE m_changed;
    HANDLE m_stop;
    OVERLAPPED m_overlapped{};
    alignas(DWORD) char m_buffer[64 * 1024];
    std::set<std::string> m_changedFolders;
    std::set<std::string> m_changedFiles;
    Clock::time_point m_flushAt;
    mutable std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    bool m_ready = false;
    std::size_t m_count = 0;
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(FolderWatcherOptions options) {
    // FILE_SHARE_DELETE: the watch must not keep anyone from deleting or renaming the
    // folder; FILE_FLAG_BACKUP_SEMANTICS opens a folder at all.
    HANDLE folder = ::CreateFileW(windows::longPath(options.root).c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return fail(options.root + ": " + windows::systemMessage(::GetLastError()));
    HANDLE changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!changed || !stop) {
        std::string message = windows::systemMessage(::GetLastError());
        ::CloseHandle(folder);
        if (changed) ::CloseHandle(changed);
        if (stop) ::CloseHandle(stop);
        return fail(message);
    }
    return std::make_unique<DirectoryChangesWatcher>(std::move(options), folder, changed, stop);
}

}  // namespace ketril::platform

/*
 * Keeps the shared cancel flags of running downloads, listed per file name and guarded by one
 * mutex. cancel() and stop() set flags that transfers poll, while begin() and end() add and remove
 * them.
 */
#include "installer/download_registry.hpp"

#include <algorithm>

namespace ketril {

DownloadRegistry::Flag DownloadRegistry::begin(const std::string& fileName) {
    std::lock_guard lock(m_mutex);
    // A flag made after stop() starts set, so a download begun while the App ends stops at once.
    auto flag = std::make_shared<std::atomic<bool>>(m_stopped);
    m_flags[fileName].push_back(flag);
    return flag;
}

void DownloadRegistry::end(const std::string& fileName, const Flag& flag) {
    std::lock_guard lock(m_mutex);
    auto found = m_flags.find(fileName);
    if (found == m_flags.end()) return;
    // Removes only this download's flag, so another download of the same name keeps its own; a
    // name left with no flags is dropped.
    std::erase(found->second, flag);
    if (found->second.empty()) m_flags.erase(found);
}

void DownloadRegistry::cancel(std::string_view fileName) {
    std::lock_guard lock(m_mutex);
    auto found = m_flags.find(fileName);
    if (found == m_flags.end()) return;
    for (const auto& flag : found->second) flag->store(true);
}

void DownloadRegistry::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    for (const auto& [name, flags] : m_flags)
        for (const auto& flag : flags) flag->store(true);
}

std::shared_ptr<DownloadRegistry> downloadRegistry(App& app) {
    return std::static_pointer_cast<DownloadRegistry>(
        app.service("downloads", [] { return std::make_shared<DownloadRegistry>(); }));
}

void CancelDownload(App& app, std::string_view fileName) {
    if (auto registry = downloadRegistry(app)) registry->cancel(fileName);
}

}  // namespace ketril

#pragma once

// The downloads under way, by file name, each with the flag its transfer checks as bytes
// arrive: the page's Cancel button sets it, and so does the App when it ends, so that no
// transfer keeps the App waiting.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/app_service.hpp"

namespace ketril {

class DownloadRegistry final : public AppService {
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    // A new flag for a download of `fileName`, not set (set at once when stopped).
    [[nodiscard]] Flag begin(const std::string& fileName);
    // Forgets the flag of a download that has ended.
    void end(const std::string& fileName, const Flag& flag);
    // Sets the flags of the downloads of `fileName`; no download of it is no error.
    void cancel(std::string_view fileName);

    void projectChanged(const std::string&) override {}
    // Sets every flag, and the flags of downloads begun later.
    void stop() override;

private:
    std::mutex m_mutex;
    bool m_stopped = false;
    std::map<std::string, std::vector<Flag>, std::less<>> m_flags;
};

// The App's registry, made on first use; nothing once the App is stopping its services.
std::shared_ptr<DownloadRegistry> downloadRegistry(App& app);

// Stops the download of `fileName`, keeping what has arrived for a later resume.
void CancelDownload(App& app, std::string_view fileName);

}  // namespace ketril

#pragma once

// Flags that let the page stop long jobs it started (text searches): each job gets a
// new id and a flag to check now and then; cancelling sets the flag of a running job.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ketril {

class CancelFlags {
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    // A new id (decimal text, never reused in this App) and its flag, not set.
    [[nodiscard]] std::pair<std::string, Flag> add();
    // Sets the flag of the job `id`; an unknown or finished id is no error.
    void cancel(std::string_view id);
    // Forgets a finished job.
    void remove(std::string_view id);

private:
    std::mutex m_mutex;
    std::uint64_t m_lastId = 0;
    std::map<std::string, Flag, std::less<>> m_flags;
};

}  // namespace ketril

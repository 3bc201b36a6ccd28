#include "language/server_restarts.hpp"

namespace ketril {

bool ServerRestarts::mayRestart(Clock::time_point now) {
    m_crashes.push_back(now);
    while (m_crashes.size() > static_cast<std::size_t>(kMostCrashes) + 1) m_crashes.pop_front();
    // Three crashes in the window are restarted; the fourth within the window gives up.
    return m_crashes.size() <= static_cast<std::size_t>(kMostCrashes) || now - m_crashes.front() >= kCrashWindow;
}

}  // namespace ketril

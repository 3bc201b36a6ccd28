#pragma once

// When a crashed language server is started again: up to kMostCrashes times within
// kCrashWindow; the crash after that gives up until the user asks for a restart.

#include <chrono>
#include <deque>

namespace ketril {

class ServerRestarts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMostCrashes = 3;
    static constexpr std::chrono::minutes kCrashWindow{3};

    // The server crashed at `now`; true when it is to be started again.
    [[nodiscard]] bool mayRestart(Clock::time_point now = Clock::now());

    // Forgets the crashes (the user restarted the server by hand).
    void reset() { m_crashes.clear(); }

private:
    std::deque<Clock::time_point> m_crashes;  // the latest, oldest first
};

}  // namespace ketril

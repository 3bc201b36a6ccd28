/*
 * Checks ServerRestarts::mayRestart: a crash may be restarted unless three restarts already fall
 * within the last 180 seconds, and reset forgets them.
 */
#include <gtest/gtest.h>

#include "language/server_restarts.hpp"

namespace ketril {
namespace {

using namespace std::chrono_literals;

TEST(LanguageServerRestarts, ThreeRestartsWithinThreeMinutesThenGivesUp) {
    // A default time point; only the gaps between crashes matter.
    const ServerRestarts::Clock::time_point t0{};
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> crashes;
        std::vector<bool> restarted;
    };
    // At 180s the crash at 0s has left the window, so the fourth restart is allowed; at 179s it
    // has not. In the burst, 0s has left by 500s, the crashes at 500s to 502s are allowed, and
    // 503s is refused.
    const Case cases[] = {
        {"four crashes in a minute", {0s, 10s, 20s, 30s}, {true, true, true, false}},
        {"the fourth just inside the window", {0s, 60s, 120s, 179s}, {true, true, true, false}},
        {"the fourth after the first has left the window", {0s, 60s, 120s, 180s}, {true, true, true, true}},
        {"slow crashes go on being restarted", {0s, 100s, 200s, 300s, 400s, 500s}, {true, true, true, true, true, true}},
        {"a burst after a quiet time", {0s, 500s, 501s, 502s, 503s}, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        ServerRestarts rule;
        for (std::size_t i = 0; i < c.crashes.size(); ++i)
            EXPECT_EQ(rule.mayRestart(t0 + c.crashes[i]), c.restarted[i]) << c.name << ", crash " << i + 1;
    }
    ServerRestarts byHand;
    // The fourth of these crashes would be refused; reset clears them all.
    for (auto at : {0s, 1s, 2s, 3s}) (void)byHand.mayRestart(t0 + at);
    byHand.reset();
    EXPECT_TRUE(byHand.mayRestart(t0 + 4s)) << "a restart by hand forgets the crashes";
}

}  // namespace
}  // namespace ketril

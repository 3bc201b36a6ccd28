#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/window_close.hpp"

namespace ketril::platform {
namespace {

using Clock = CloseGuard::Clock;
constexpr auto kCan = CloseGuard::PageState::CanAnswer;

// A guard with a page that counts how often it was asked, and notes the pings it was sent.
struct Window {
    CloseGuard guard;
    int asked = 0;
    std::vector<std::uint64_t> pings;
    std::function<void()> askPage = [this] { ++asked; };
    CloseGuard::Ping pingPage = [this](std::uint64_t ping) { pings.push_back(ping); };

    [[nodiscard]] bool keepOpen(Clock::time_point now) { return guard.keepOpen(kCan, askPage, pingPage, now); }
    // The page answers the last ping it was sent.
    void answerPing() { guard.pingAnswered(pings.back()); }
};

TEST(CloseGuard, ClosesAtOnceWithoutAPageThatCanAnswer) {
    Window window;
    EXPECT_FALSE(window.guard.keepOpen(CloseGuard::PageState::CannotAnswer, window.askPage));
    // A page that is loaded but has nobody to ask it cannot hold the window either.
    EXPECT_FALSE(window.guard.keepOpen(kCan, {}, window.pingPage));
    EXPECT_EQ(window.asked, 0);
}

TEST(CloseGuard, ThePageDecidesWhenItAnswers) {
    const auto start = Clock::now();
    Window window;
    ASSERT_TRUE(window.keepOpen(start));
    EXPECT_EQ(window.asked, 1);
    EXPECT_TRUE(window.guard.answer(CloseAnswer::Close));
    // Cancelled by the user: the window stays, and the next request asks again.
    ASSERT_TRUE(window.keepOpen(start));
    EXPECT_EQ(window.asked, 2);
    EXPECT_FALSE(window.guard.answer(CloseAnswer::Asking));
    EXPECT_FALSE(window.guard.answer(CloseAnswer::Stay));
    // A stray answer with no request outstanding closes nothing.
    EXPECT_FALSE(window.guard.answer(CloseAnswer::Close));
    ASSERT_TRUE(window.keepOpen(start));
    EXPECT_EQ(window.asked, 3);
    EXPECT_FALSE(window.guard.answer(CloseAnswer::Asking));
    EXPECT_TRUE(window.guard.answer(CloseAnswer::Close));  // saved or discarded
}

TEST(CloseGuard, APageThatAnswersNothingCannotKeepTheWindowOpen) {
    const auto start = Clock::now();
    Window window;
    ASSERT_TRUE(window.keepOpen(start));
    EXPECT_EQ(window.pings.size(), 1u);
    // Further clicks wait, without asking again, for as long as the ping may take; one
    // after that closes.
    for (auto at : {CloseGuard::kAnswerWait / 2, CloseGuard::kAnswerWait, CloseGuard::kPingWait - std::chrono::milliseconds(1)})
        EXPECT_TRUE(window.keepOpen(start + at)) << at.count();
    EXPECT_EQ(window.asked, 1);
    EXPECT_FALSE(window.keepOpen(start + CloseGuard::kPingWait));
    EXPECT_EQ(window.asked, 1);

    // A host that cannot ping gets the same bound.
    CloseGuard unpinged;
    ASSERT_TRUE(unpinged.keepOpen(kCan, window.askPage, {}, start));
    EXPECT_TRUE(unpinged.keepOpen(kCan, window.askPage, {}, start + CloseGuard::kAnswerWait));
    EXPECT_FALSE(unpinged.keepOpen(kCan, window.askPage, {}, start + CloseGuard::kPingWait));
}

TEST(CloseGuard, ABusyPageThatAnswersThePingIsAskedAgainHoweverLongItTakes) {
    auto now = Clock::now();
    Window window;
    ASSERT_TRUE(window.keepOpen(now));
    for (int round = 1; round <= 5; ++round) {
        // Busy past the answer wait, yet it answers the ping before the bound.
        window.answerPing();
        now += CloseGuard::kPingWait - std::chrono::milliseconds(1);
        EXPECT_TRUE(window.keepOpen(now)) << round;
        EXPECT_EQ(window.asked, round + 1);
        EXPECT_EQ(window.pings.size(), static_cast<size_t>(round + 1));
    }
    // An answer to an earlier ping does not stand for the last one.
    window.guard.pingAnswered(window.pings.front());
    EXPECT_TRUE(window.keepOpen(now + CloseGuard::kAnswerWait));
    EXPECT_FALSE(window.keepOpen(now + CloseGuard::kPingWait));
}

TEST(CloseGuard, APageThatWentAwayIsAskedAfreshAndItsOldAnswersCountForNothing) {
    const auto start = Clock::now();
    Window window;
    ASSERT_TRUE(window.keepOpen(start));
    const std::uint64_t oldPing = window.pings.back();
    window.guard.pageGone();
    // While no page is there, the window closes at once: the text was kept as typed.
    EXPECT_FALSE(window.guard.keepOpen(CloseGuard::PageState::CannotAnswer, window.askPage, window.pingPage, start));
    // The page loaded again: a request asks it, and the old page's late answer to its
    // ping is no answer of the new one.
    ASSERT_TRUE(window.keepOpen(start));
    EXPECT_EQ(window.asked, 2);
    window.guard.pingAnswered(oldPing);
    EXPECT_FALSE(window.keepOpen(start + CloseGuard::kPingWait));
}

TEST(CloseGuard, APageAskingTheUserIsAskedAgainHoweverLongItTakes) {
    const auto start = Clock::now();
    Window window;
    ASSERT_TRUE(window.keepOpen(start));
    EXPECT_FALSE(window.guard.answer(CloseAnswer::Asking));
    const auto later = start + 10 * CloseGuard::kAnswerWait;
    EXPECT_TRUE(window.keepOpen(later));
    EXPECT_EQ(window.asked, 2);
    // Asked again, it must answer again, or at least answer the ping, in time.
    EXPECT_FALSE(window.keepOpen(later + CloseGuard::kPingWait));
}

TEST(CloseGuard, ReadsThePagesAnswers) {
    EXPECT_EQ(parseCloseAnswer("close"), CloseAnswer::Close);
    EXPECT_EQ(parseCloseAnswer("asking"), CloseAnswer::Asking);
    EXPECT_EQ(parseCloseAnswer("stay"), CloseAnswer::Stay);
    for (const char* other : {"", "Close", "yes", "close "}) EXPECT_EQ(parseCloseAnswer(other), std::nullopt) << other;
}

}  // namespace
}  // namespace ketril::platform

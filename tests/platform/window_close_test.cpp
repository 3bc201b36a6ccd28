#include <gtest/gtest.h>

#include "platform/window_close.hpp"

namespace ketril::platform {
namespace {

using Clock = CloseGuard::Clock;
constexpr auto kCan = CloseGuard::PageState::CanAnswer;

// A guard with a page that counts how often it was asked.
struct Window {
    CloseGuard guard;
    int asked = 0;
    std::function<void()> askPage = [this] { ++asked; };

    [[nodiscard]] bool keepOpen(Clock::time_point now) { return guard.keepOpen(kCan, askPage, now); }
};

TEST(CloseGuard, ClosesAtOnceWithoutAPageThatCanAnswer) {
    Window window;
    EXPECT_FALSE(window.guard.keepOpen(CloseGuard::PageState::CannotAnswer, window.askPage));
    // A page that is loaded but has nobody to ask it cannot hold the window either.
    EXPECT_FALSE(window.guard.keepOpen(kCan, {}));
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

TEST(CloseGuard, ASilentPageCannotKeepTheWindowOpen) {
    const auto start = Clock::now();
    Window window;
    ASSERT_TRUE(window.keepOpen(start));
    // A second click right away waits for the answer without asking again; one after the
    // wait closes.
    EXPECT_TRUE(window.keepOpen(start + CloseGuard::kAnswerWait / 2));
    EXPECT_EQ(window.asked, 1);
    EXPECT_FALSE(window.keepOpen(start + CloseGuard::kAnswerWait));
    EXPECT_EQ(window.asked, 1);
}

TEST(CloseGuard, APageAskingTheUserIsAskedAgainHoweverLongItTakes) {
    const auto start = Clock::now();
    Window window;
    ASSERT_TRUE(window.keepOpen(start));
    EXPECT_FALSE(window.guard.answer(CloseAnswer::Asking));
    const auto later = start + 10 * CloseGuard::kAnswerWait;
    EXPECT_TRUE(window.keepOpen(later));
    EXPECT_EQ(window.asked, 2);
    // Asked again, it must answer again in time.
    EXPECT_FALSE(window.keepOpen(later + CloseGuard::kAnswerWait));
}

TEST(CloseGuard, ReadsThePagesAnswers) {
    EXPECT_EQ(parseCloseAnswer("close"), CloseAnswer::Close);
    EXPECT_EQ(parseCloseAnswer("asking"), CloseAnswer::Asking);
    EXPECT_EQ(parseCloseAnswer("stay"), CloseAnswer::Stay);
    for (const char* other : {"", "Close", "yes", "close "}) EXPECT_EQ(parseCloseAnswer(other), std::nullopt) << other;
}

}  // namespace
}  // namespace ketril::platform

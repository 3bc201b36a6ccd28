#include <gtest/gtest.h>

#include "platform/window_close.hpp"

namespace ketril::platform {
namespace {

using Decision = CloseGuard::Decision;
using Clock = CloseGuard::Clock;
constexpr auto kCan = CloseGuard::PageState::CanAnswer;

TEST(CloseGuard, ClosesAtOnceWithoutAPageThatCanAnswer) {
    CloseGuard guard;
    EXPECT_EQ(guard.request(Clock::now(), CloseGuard::PageState::CannotAnswer), Decision::Close);
}

TEST(CloseGuard, ThePageDecidesWhenItAnswers) {
    const auto start = Clock::now();
    CloseGuard guard;
    ASSERT_EQ(guard.request(start, kCan), Decision::AskPage);
    EXPECT_TRUE(guard.answer(CloseAnswer::Close));
    // Cancelled by the user: the window stays, and the next request asks again.
    ASSERT_EQ(guard.request(start, kCan), Decision::AskPage);
    EXPECT_FALSE(guard.answer(CloseAnswer::Asking));
    EXPECT_FALSE(guard.answer(CloseAnswer::Stay));
    // A stray answer with no request outstanding closes nothing.
    EXPECT_FALSE(guard.answer(CloseAnswer::Close));
    ASSERT_EQ(guard.request(start, kCan), Decision::AskPage);
    EXPECT_FALSE(guard.answer(CloseAnswer::Asking));
    EXPECT_TRUE(guard.answer(CloseAnswer::Close));  // saved or discarded
}

TEST(CloseGuard, ASilentPageCannotKeepTheWindowOpen) {
    const auto start = Clock::now();
    CloseGuard guard;
    ASSERT_EQ(guard.request(start, kCan), Decision::AskPage);
    // A second click right away waits for the answer; one after the wait closes.
    EXPECT_EQ(guard.request(start + CloseGuard::kAnswerWait / 2, kCan), Decision::Wait);
    EXPECT_EQ(guard.request(start + CloseGuard::kAnswerWait, kCan), Decision::Close);
}

TEST(CloseGuard, APageAskingTheUserIsAskedAgainHoweverLongItTakes) {
    const auto start = Clock::now();
    CloseGuard guard;
    ASSERT_EQ(guard.request(start, kCan), Decision::AskPage);
    EXPECT_FALSE(guard.answer(CloseAnswer::Asking));
    const auto later = start + 10 * CloseGuard::kAnswerWait;
    EXPECT_EQ(guard.request(later, kCan), Decision::AskPage);
    // Asked again, it must answer again in time.
    EXPECT_EQ(guard.request(later + CloseGuard::kAnswerWait, kCan), Decision::Close);
}

TEST(CloseGuard, ReadsThePagesAnswers) {
    EXPECT_EQ(parseCloseAnswer("close"), CloseAnswer::Close);
    EXPECT_EQ(parseCloseAnswer("asking"), CloseAnswer::Asking);
    EXPECT_EQ(parseCloseAnswer("stay"), CloseAnswer::Stay);
    for (const char* other : {"", "Close", "yes", "close "}) EXPECT_EQ(parseCloseAnswer(other), std::nullopt) << other;
}

}  // namespace
}  // namespace ketril::platform

#pragma once

// Closing the window while the page may hold unsaved work. The host does not close the
// window on the user's first request: it asks the page, which answers "close" (nothing
// unsaved, or saved or discarded), "asking" (it is asking the user) or "stay" (the user
// cancelled). A page that gives no answer in time must not keep the window open for
// good: a further request after kAnswerWait closes it. The rules live here, apart from
// any window system, so that every host follows them alike.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace ketril::platform {

enum class CloseAnswer { Close, Asking, Stay };

// The answer the page sends as text ("close", "asking", "stay"); nothing for other text.
[[nodiscard]] std::optional<CloseAnswer> parseCloseAnswer(std::string_view text);

class CloseGuard {
public:
    using Clock = std::chrono::steady_clock;
    // How long the page has to answer before a further close request closes the window.
    static constexpr std::chrono::milliseconds kAnswerWait{3000};

    enum class PageState { CannotAnswer, CanAnswer };

    // The user asks to close the window at `now`; true keeps it open. `askPage` is called
    // when the page is to be asked (the first request, or one after the page said it is
    // asking the user). Without a page that can answer (none loaded yet, or no `askPage`)
    // the window closes at once; a request soon after asking waits for the answer; one
    // after kAnswerWait without an answer closes.
    [[nodiscard]] bool keepOpen(PageState page, const std::function<void()>& askPage,
                                Clock::time_point now = Clock::now());

    // The page's answer; true when the window is to close now. An answer with no request
    // outstanding (a late or stray one) closes nothing.
    [[nodiscard]] bool answer(CloseAnswer answer);

private:
    enum class State { Idle, Asked, Asking };
    State m_state = State::Idle;
    Clock::time_point m_askedAt{};
};

}  // namespace ketril::platform

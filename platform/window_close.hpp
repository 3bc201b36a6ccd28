#pragma once

// Closing the window while the page may hold unsaved work. The host does not close the
// window on the user's first request: it asks the page, which answers "close" (nothing
// unsaved, or saved or discarded), "asking" (it is asking the user) or "stay" (the user
// cancelled). A page that is merely busy answers late, and must still be asked: only a
// page that no longer answers at all lets a further request close the window. To tell
// the two apart the host pings the page (a tiny script evaluated in it) as it asks; a
// page that answered the ping is alive and is asked again, one that left it unanswered
// for kPingWait is taken for gone. A page whose process has ended cannot answer at all
// (the host then reports it as CannotAnswer). The page keeps its unsaved text in the
// back end's care as it is typed, so a window closed past a page that stopped answering
// leaves that text for the next start. The rules live here, apart from any window
// system, so that every host follows them alike.

#include <chrono>
#include <cstdint>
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
    // How long the page has to answer before a further request looks at the ping.
    static constexpr std::chrono::milliseconds kAnswerWait{3000};
    // How long a page may leave the ping unanswered before it counts as gone.
    static constexpr std::chrono::milliseconds kPingWait{10000};

    enum class PageState { CannotAnswer, CanAnswer };

    // Sends ping number `ping` to the page; its answer comes back through pingAnswered.
    using Ping = std::function<void(std::uint64_t ping)>;

    // The user asks to close the window at `now`; true keeps it open. Without a page that
    // can answer (none loaded yet, its process ended, or no `askPage`) the window closes
    // at once. Otherwise the page is asked (`askPage`) and pinged (`pingPage`) on the
    // first request, on one after the page said it is asking the user, and on one after
    // kAnswerWait when the page has answered the ping meanwhile (it is alive, so it is
    // asked again). A request while the ping is unanswered waits, for kPingWait; one
    // after that closes. Without `pingPage` a page silent for kPingWait counts as gone.
    [[nodiscard]] bool keepOpen(PageState page, const std::function<void()>& askPage, const Ping& pingPage = {},
                                Clock::time_point now = Clock::now());

    // The page's answer; true when the window is to close now. An answer with no request
    // outstanding (a late or stray one) closes nothing.
    [[nodiscard]] bool answer(CloseAnswer answer);

    // The page answered ping number `ping`; an answer to an older ping says nothing.
    void pingAnswered(std::uint64_t ping);

    // The page's process ended or its document was replaced: a question put to the old
    // page is forgotten, and the new page is asked afresh.
    void pageGone();

private:
    void ask(const std::function<void()>& askPage, const Ping& pingPage, Clock::time_point now);

    enum class State { Idle, Asked, Asking };
    State m_state = State::Idle;
    Clock::time_point m_askedAt{};
    std::uint64_t m_ping = 0;  // the number of the last ping sent
    bool m_pingAnswered = false;
};

}  // namespace ketril::platform

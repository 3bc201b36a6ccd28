#include "platform/window_close.hpp"

namespace ketril::platform {

std::optional<CloseAnswer> parseCloseAnswer(std::string_view text) {
    if (text == "close") return CloseAnswer::Close;
    if (text == "asking") return CloseAnswer::Asking;
    if (text == "stay") return CloseAnswer::Stay;
    return std::nullopt;
}

void CloseGuard::ask(const std::function<void()>& askPage, const Ping& pingPage, Clock::time_point now) {
    m_state = State::Asked;
    m_askedAt = now;
    m_pingAnswered = false;
    ++m_ping;
    askPage();
    if (pingPage) pingPage(m_ping);
}

bool CloseGuard::keepOpen(PageState page, const std::function<void()>& askPage, const Ping& pingPage,
                          Clock::time_point now) {
    if (page == PageState::CannotAnswer || !askPage) return false;
    if (m_state == State::Asked) {
        // Asked a moment ago: the answer may be on its way.
        if (now - m_askedAt < kAnswerWait) return true;
        // No sign of life since: busy for a while yet, or gone for good.
        if (!m_pingAnswered) return now - m_askedAt < kPingWait;
        // Alive, yet no answer came (the question was lost on the way): asked again.
    }
    // Idle, or the page is asking the user: it is alive, so it is asked again (it keeps
    // its question open and answers as before).
    ask(askPage, pingPage, now);
    return true;
}

bool CloseGuard::answer(CloseAnswer answer) {
    if (m_state == State::Idle) return false;
    switch (answer) {
        case CloseAnswer::Close:
            m_state = State::Idle;
            return true;
        case CloseAnswer::Asking:
            m_state = State::Asking;
            return false;
        case CloseAnswer::Stay:
            m_state = State::Idle;
            return false;
    }
    return false;
}

void CloseGuard::pingAnswered(std::uint64_t ping) {
    if (ping == m_ping) m_pingAnswered = true;
}

void CloseGuard::pageGone() {
    m_state = State::Idle;
    m_pingAnswered = false;
    ++m_ping;  // an answer still on its way from the old page counts for nothing
}

}  // namespace ketril::platform

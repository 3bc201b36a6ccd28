#include "platform/window_close.hpp"

namespace ketril::platform {

std::optional<CloseAnswer> parseCloseAnswer(std::string_view text) {
    if (text == "close") return CloseAnswer::Close;
    if (text == "asking") return CloseAnswer::Asking;
    if (text == "stay") return CloseAnswer::Stay;
    return std::nullopt;
}

bool CloseGuard::keepOpen(PageState page, const std::function<void()>& askPage, Clock::time_point now) {
    if (page == PageState::CannotAnswer || !askPage) return false;
    // Asked and silent for long enough: the page is not going to answer.
    if (m_state == State::Asked) return now - m_askedAt < kAnswerWait;
    // Idle, or the page is asking the user: it is alive, so it is asked again (it keeps
    // its question open and answers as before).
    m_state = State::Asked;
    m_askedAt = now;
    askPage();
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

}  // namespace ketril::platform

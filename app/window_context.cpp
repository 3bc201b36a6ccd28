/*
 * Forwards window operations to the callbacks and dialogs given at construction, failing with a
 * message when one is absent, and wraps each event in a queue item before sending.
 */
#include "app/window_context.hpp"

#include "base/json_text.hpp"

namespace ketril {

std::string serializeEvent(std::string_view name, const nlohmann::json& data) {
    nlohmann::json item = {{"k", "e"}, {"n", name}, {"d", data}};
    return toJsonText(item);
}

// With no send callback the event is dropped without error.
void WindowContext::emitEvent(std::string_view name, const nlohmann::json& data) const {
    if (m_send) m_send(serializeEvent(name, data));
}

Result<std::string> WindowContext::chooseFolder(const std::string& title) const {
    if (!m_dialogs) return fail("the file dialog is not available");
    return m_dialogs->chooseFolder(title);
}

Result<std::string> WindowContext::chooseFile(const std::string& title, const std::vector<FileFilter>& filters) const {
    if (!m_dialogs) return fail("the file dialog is not available");
    return m_dialogs->chooseFile(title, filters);
}

// Success only means the answer was handed on.
Result<void> WindowContext::answerCloseRequest(platform::CloseAnswer answer) const {
    if (!m_answerClose) return fail("there is no window to close");
    m_answerClose(answer);
    return {};
}

}  // namespace ketril

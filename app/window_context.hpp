#pragma once

// The window context: what an operation needs of the window to report to the page and
// to ask the user. The start-up hook receives one and stores it in `App`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_filter.hpp"
#include "base/result.hpp"
#include "platform/dialogs.hpp"
#include "platform/window_close.hpp"

namespace ketril {

class WindowContext {
public:
    // `send` takes one serialised item for the page, in order, from any thread (the
    // bridge's outbound queue); `dialogs` may be null where no window can ask;
    // `answerClose` passes the page's answer to a close request on to the window, and
    // may be empty where there is no window to close.
    WindowContext(std::function<void(std::string item)> send, std::shared_ptr<platform::Dialogs> dialogs,
                  std::function<void(platform::CloseAnswer)> answerClose = {})
        : m_send(std::move(send)), m_dialogs(std::move(dialogs)), m_answerClose(std::move(answerClose)) {}

    // Delivers the event `name` with its data values (a JSON array) to the page, after
    // every event emitted before it. Callable from any thread.
    void emitEvent(std::string_view name, const nlohmann::json& data) const;

    // The system's dialogs (see platform::Dialogs); without dialogs they fail with
    // "the file dialog is not available".
    [[nodiscard]] Result<std::string> chooseFolder(const std::string& title) const;
    [[nodiscard]] Result<std::string> chooseFile(const std::string& title, const std::vector<FileFilter>& filters) const;

    // The page's answer to the window's close request (platform/window_close.hpp); fails
    // with "there is no window to close" where there is none.
    [[nodiscard]] Result<void> answerCloseRequest(platform::CloseAnswer answer) const;

    // How much terminal text has been sent to the page in all, counted as the page
    // counts its strings, so that the shell can compare it with what the page has shown.
    void countTerminalText(std::uint64_t characters) const { m_terminalCharacters += characters; }
    [[nodiscard]] std::uint64_t terminalCharactersSent() const { return m_terminalCharacters; }

private:
    std::function<void(std::string)> m_send;
    mutable std::atomic<std::uint64_t> m_terminalCharacters = 0;
    std::shared_ptr<platform::Dialogs> m_dialogs;
    std::function<void(platform::CloseAnswer)> m_answerClose;
};

// The queue item for one event: {"k":"e","n":name,"d":[...]}.
std::string serializeEvent(std::string_view name, const nlohmann::json& data);

}  // namespace ketril

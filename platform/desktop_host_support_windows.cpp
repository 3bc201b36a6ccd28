/*
 * Helpers for the Windows desktop host. The channel adapter script tags each message from the page
 * with a one-letter prefix ('c' call, 'r' ready, 'd' delivered), and parsePageMessage reads that
 * prefix back. UiTaskQueue lets any thread queue work under a lock, while runPending runs it on
 * the window's thread.
 */
#include "platform/desktop_host_windows.hpp"

#include <cstdlib>
#include <cwchar>
#include <windows.h>

#include "platform/windows_text.hpp"

namespace ketril::platform::windows {

PageOrigin pageOrigin(const HostOptions& options) {
    return PageOrigin("https://" + options.host + ".localhost/");
}

// Headers are joined by "\n" after the content type, e.g. "Content-Type: text/html\nCache-Control:
// no-store".
std::string responseHeaders(std::string_view mimeType, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string block = "Content-Type: ";
    block += mimeType;
    for (const auto& [name, value] : headers) {
        block += "\n";
        block += name;
        block += ": ";
        block += value;
    }
    return block;
}

PageMessage parsePageMessage(std::string_view message) {
    // Empty text or an unknown prefix gives a default-constructed message.
    if (message.empty()) return {};
    switch (message.front()) {
    case 'c': return {PageMessage::Kind::Call, std::string(message.substr(1))};
    case 'r': return {PageMessage::Kind::Ready, {}};
    case 'd': return {PageMessage::Kind::Delivered, std::string(message.substr(1))};
    default: return {};
    }
}

void clearDebuggerVariables(const std::vector<std::string>& kept) {
    std::vector<std::string> environment;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated entries ended by an empty one; wcslen + 1 steps
        // past each terminator.
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) environment.push_back(narrow(entry));
        ::FreeEnvironmentStringsW(block);
    }
    // Each name is removed from both the Win32 environment and the C runtime's own copy.
    for (const std::string& name : inspectorVariablesToClear(environment, kDebuggerVariables, kept, NameCase::Insensitive)) {
        std::wstring wide = widen(name);
        ::SetEnvironmentVariableW(wide.c_str(), nullptr);
        ::_wputenv_s(wide.c_str(), L"");  // an empty value removes the C library's copy
    }
}

std::string_view channelAdapterScript() {
    return R"JS((() => {
  if (window.webkit || !window.chrome || !window.chrome.webview) return;
  const post = (prefix) => ({ postMessage(text) { window.chrome.webview.postMessage(prefix + String(text)); } });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ ketril: post('c'), ketrilReady: post('r'), ketrilDelivered: post('d') }) }),
  });
})();)JS";
}

void UiTaskQueue::post(std::function<void()> task) {
    bool wasEmpty;
    {
        std::lock_guard lock(m_mutex);
        wasEmpty = m_tasks.empty();
        m_tasks.push_back(std::move(task));
    }
    // One wake-up stands for everything queued until the window's thread runs them.
    if (wasEmpty && m_wake) m_wake();
}

void UiTaskQueue::runPending() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        // Tasks are swapped out so they run without the lock. A task that posts another finds the
        // queue empty again, so it sends a fresh wake-up.
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks) task();
}

}  // namespace ketril::platform::windows

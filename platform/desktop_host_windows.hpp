#pragma once

// The parts of the WebView2 desktop host that run without the web view's runtime, so
// that they are tested in every Windows build (the runtime does not run under Wine):
// the page's origin and which requests belong to it, the messages the page posts, the
// script that carries a batch to the page, and the hand-off of tasks to the window's
// thread. Only desktop_host_windows.cpp and the Windows tests include this header.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_host.hpp"

namespace ketril::platform::windows {

// The page's secure origin, ending in "/": the host name under ".localhost", whose
// requests never leave the machine and which WebView2 treats as secure.
std::string pageOrigin(const HostOptions& options);

// The path part ("/", "/assets/x.js") of `address` when it belongs to the page's origin;
// the query and fragment are dropped. Nothing for any other address.
std::optional<std::string> ownPath(const HostOptions& options, std::string_view address);

// What the page posted through chrome.webview.postMessage: the channel script prefixes
// each message with one letter.
struct PageMessage {
    enum class Kind { Call, Ready, Delivered, Unknown };
    Kind kind = Kind::Unknown;
    std::string text;  // a call's JSON text
};
PageMessage parsePageMessage(std::string_view message);

// Runs before the page's own channel script: gives it the message handlers it expects,
// carried over chrome.webview.postMessage with the prefixes parsePageMessage reads.
std::string_view channelAdapterScript();

// `text` as a JavaScript string literal in double quotes.
std::string javascriptStringLiteral(std::string_view text);

// The script that hands one batch (a JSON array text) to the page's delivery function
// and posts "delivered" once the page has taken it in, which paces the next batch.
std::string deliveryScript(std::string_view deliverFunction, std::string_view batch);

// Tasks for the window's thread, in the order posted. Any thread posts; `wake` (posting
// a window message) tells the window's thread to call runPending.
class UiTaskQueue {
public:
    explicit UiTaskQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}
    void post(std::function<void()> task);
    // Runs every task posted so far, each once, on the calling thread.
    void runPending();

private:
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace ketril::platform::windows

#pragma once

// The parts of the WebView2 desktop host that run without the web view's runtime, so
// that they are tested in every Windows build (the runtime does not run under Wine):
// the page's origin, the headers of a served file, the debugger variables it clears, the
// messages the page posts, and the hand-off of tasks to the window's thread. The rules
// shared with the Linux host (the script that carries a batch among them) are in
// host_rules.hpp. Only
// desktop_host_windows.cpp and the Windows tests include this header.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop_host.hpp"
#include "platform/host_rules.hpp"

namespace ketril::platform::windows {

// The page's secure origin: the host name under ".localhost", whose requests never leave
// the machine and which WebView2 treats as secure.
PageOrigin pageOrigin(const HostOptions& options);

// The header block of a served file, as CreateWebResourceResponse takes it: its content
// type, then `headers` (the page's content security policy), one "Name: value" a line,
// the lines separated by newlines.
std::string responseHeaders(std::string_view mimeType, const std::vector<std::pair<std::string, std::string>>& headers);

// The environment variables that would open the web view to a debugger from outside:
// extra browser arguments (a remote debugging port, tools opened with every page) and the
// script debugger's pipe.
inline constexpr std::string_view kDebuggerVariables[] = {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                                                          "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"};

// Clears those variables from this process's environment (the system's and the C
// library's copies), all but the ones `kept`, before the web view's runtime reads them,
// as the Linux host clears WebKit's inspector variables.
void clearDebuggerVariables(const std::vector<std::string>& kept);

// What the page posted through chrome.webview.postMessage: the channel script prefixes
// each message with one letter.
struct PageMessage {
    enum class Kind { Call, Ready, Delivered, Unknown };
    Kind kind = Kind::Unknown;
    std::string text;  // a call's JSON text; the number of the batch delivered
};
PageMessage parsePageMessage(std::string_view message);

// Runs before the page's own channel script: gives it the message handlers it expects,
// carried over chrome.webview.postMessage with the prefixes parsePageMessage reads.
std::string_view channelAdapterScript();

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

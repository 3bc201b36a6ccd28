// The WebView2 host's parts that run without the web view's runtime (which Wine lacks):
// its origin and the headers it serves files with, the variables it clears, what the
// page's messages mean, and the hand-off of tasks to the window's thread. Which addresses
// are the page's, and the script that carries a batch, are tested with the rules both
// hosts share (tests/platform/host_rules_test.cpp).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>
#include <windows.h>

#include "platform/desktop_host_windows.hpp"

namespace ketril {
namespace {

using namespace platform::windows;

platform::HostOptions pageOptions() {
    platform::HostOptions options;
    options.host = "ketril";
    return options;
}

TEST(WebView2Host, ServesItsOwnSecureOriginWithThePolicy) {
    auto options = pageOptions();
    EXPECT_EQ(pageOrigin(options).address(), "https://ketril.localhost/");
    EXPECT_EQ(responseHeaders("text/javascript", {}), "Content-Type: text/javascript");
    EXPECT_EQ(responseHeaders("text/html", {{"Content-Security-Policy", "default-src 'self'; script-src 'self'"}}),
              "Content-Type: text/html\nContent-Security-Policy: default-src 'self'; script-src 'self'");
}

// What the Linux host does for WebKit's inspector variables: a remote debugging port
// asked for in the environment (in any letter case) never reaches the web view.
TEST(WebView2Host, ClearsTheVariablesThatOpenADebuggerButTheOnesKept) {
    auto isSet = [](const wchar_t* name) { return ::GetEnvironmentVariableW(name, nullptr, 0) > 0; };
    ::_wputenv_s(L"webview2_additional_browser_arguments", L"--remote-debugging-port=9222");
    ::_wputenv_s(L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"pipe");
    ::_wputenv_s(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\data");
    clearDebuggerVariables({"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"});
    EXPECT_FALSE(isSet(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"));
    EXPECT_EQ(std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), nullptr);
    EXPECT_TRUE(isSet(L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER")) << "a kept variable stays";
    EXPECT_TRUE(isSet(L"WEBVIEW2_USER_DATA_FOLDER")) << "a variable that opens no debugger stays";
    clearDebuggerVariables({});
    EXPECT_FALSE(isSet(L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"));
    EXPECT_EQ(std::getenv("WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"), nullptr);
    ::_wputenv_s(L"WEBVIEW2_USER_DATA_FOLDER", L"");
}

TEST(WebView2Host, ReadsThePagesMessagesByTheirPrefix) {
    EXPECT_EQ(parsePageMessage("c{\"id\":1}").kind, PageMessage::Kind::Call);
    EXPECT_EQ(parsePageMessage("c{\"id\":1}").text, "{\"id\":1}");
    EXPECT_EQ(parsePageMessage("r").kind, PageMessage::Kind::Ready);
    EXPECT_EQ(parsePageMessage("d17").kind, PageMessage::Kind::Delivered);
    EXPECT_EQ(parsePageMessage("d17").text, "17");
    EXPECT_EQ(parsePageMessage("").kind, PageMessage::Kind::Unknown);
    EXPECT_EQ(parsePageMessage("x{}").kind, PageMessage::Kind::Unknown);
}

TEST(WebView2Host, TasksPostedFromAnyThreadRunOnTheWindowsThreadInOrder) {
    std::atomic<int> wakes{0};
    UiTaskQueue queue([&] { ++wakes; });
    std::vector<int> ran;  // touched only by the tasks, which run on this thread
    std::vector<std::thread> posters;
    for (int thread = 0; thread < 4; ++thread)
        posters.emplace_back([&, thread] {
            for (int i = 0; i < 100; ++i) queue.post([&ran, thread, i] { ran.push_back(thread * 1000 + i); });
        });
    for (auto& poster : posters) poster.join();
    EXPECT_GE(wakes.load(), 1);
    queue.runPending();
    ASSERT_EQ(ran.size(), 400u);
    // Each thread's tasks keep their order.
    std::vector<int> last(4, -1);
    for (int value : ran) {
        EXPECT_GT(value % 1000, last[value / 1000]);
        last[value / 1000] = value % 1000;
    }
    queue.runPending();
    EXPECT_EQ(ran.size(), 400u) << "a task runs once";
    int wakesBefore = wakes.load();
    queue.post([] {});
    EXPECT_EQ(wakes.load(), wakesBefore + 1) << "a post to an empty queue wakes the window";
}

}  // namespace
}  // namespace ketril

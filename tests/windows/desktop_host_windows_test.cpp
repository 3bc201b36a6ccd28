// The WebView2 host's parts that run without the web view's runtime (which Wine lacks):
// which addresses belong to the page, what the page's messages mean, the delivery
// script, and the hand-off of tasks to the window's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/desktop_host_windows.hpp"

namespace ketril {
namespace {

using namespace platform::windows;

platform::HostOptions pageOptions() {
    platform::HostOptions options;
    options.host = "ketril";
    return options;
}

TEST(WebView2Host, ServesOnlyItsOwnOriginAndDropsQueries) {
    auto options = pageOptions();
    EXPECT_EQ(pageOrigin(options), "https://ketril.localhost/");
    struct Case {
        const char* address;
        const char* path;  // nullptr: not the page's
    };
    const Case cases[] = {
        {"https://ketril.localhost/", "/"},
        {"https://ketril.localhost", "/"},
        {"https://ketril.localhost/assets/index.js?v=1#top", "/assets/index.js"},
        {"https://ketril.localhost.example.com/", nullptr},
        {"http://ketril.localhost/", nullptr},
        {"https://example.com/https://ketril.localhost/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto path = ownPath(options, c.address);
        if (c.path) {
            ASSERT_TRUE(path) << c.address;
            EXPECT_EQ(*path, c.path) << c.address;
        } else {
            EXPECT_FALSE(path) << c.address;
        }
    }
}

TEST(WebView2Host, ReadsThePagesMessagesByTheirPrefix) {
    EXPECT_EQ(parsePageMessage("c{\"id\":1}").kind, PageMessage::Kind::Call);
    EXPECT_EQ(parsePageMessage("c{\"id\":1}").text, "{\"id\":1}");
    EXPECT_EQ(parsePageMessage("r").kind, PageMessage::Kind::Ready);
    EXPECT_EQ(parsePageMessage("d").kind, PageMessage::Kind::Delivered);
    EXPECT_EQ(parsePageMessage("").kind, PageMessage::Kind::Unknown);
    EXPECT_EQ(parsePageMessage("x{}").kind, PageMessage::Kind::Unknown);
}

TEST(WebView2Host, CarriesABatchAsOneStringLiteral) {
    EXPECT_EQ(javascriptStringLiteral("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(javascriptStringLiteral("\xE2\x80\xA8\xE2\x80\xA9\xC3\xA4"), "\"\\u2028\\u2029\xC3\xA4\"");
    std::string script = deliveryScript("__ketrilDeliver", "[\"</script>\"]");
    EXPECT_EQ(script, "Promise.resolve(__ketrilDeliver(JSON.parse(\"[\\\"</script>\\\"]\")))"
                      ".finally(() => window.chrome.webview.postMessage('d'));");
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

// The rules both desktop hosts keep, tested apart from any web view: which addresses are
// the page's, how a request is answered, how batches go to the page, and which variables
// are cleared before the web view starts.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_rules.hpp"

namespace ketril::platform {
namespace {

TEST(PageOrigin, OwnsOnlyItsOwnAddressesAndDropsQueries) {
    struct Case {
        const char* origin;
        const char* address;
        const char* path;  // nullptr: not the page's
    };
    const Case cases[] = {
        // The Linux host's custom scheme.
        {"app://ketril/", "app://ketril/", "/"},
        {"app://ketril/", "app://ketril", "/"},
        {"app://ketril/", "app://ketril/assets/index.js?v=1#top", "/assets/index.js"},
        {"app://ketril/", "app://ketril?x=1", "/"},
        {"app://ketril/", "app://ketrilx/", nullptr},
        {"app://ketril/", "app://other/index.html", nullptr},
        {"app://ketril/", "http://127.0.0.1:8080/fetch", nullptr},
        // The Windows host's secure origin.
        {"https://ketril.localhost/", "https://ketril.localhost/", "/"},
        {"https://ketril.localhost/", "https://ketril.localhost#top", "/"},
        {"https://ketril.localhost/", "https://ketril.localhost/assets/index.js?v=1#top", "/assets/index.js"},
        {"https://ketril.localhost/", "https://ketril.localhost.example.com/", nullptr},
        {"https://ketril.localhost/", "https://ketril.localhost:8443/", nullptr},
        {"https://ketril.localhost/", "https://ketril.localhost@example.com/", nullptr},
        {"https://ketril.localhost/", "http://ketril.localhost/", nullptr},
        {"https://ketril.localhost/", "wss://ketril.localhost/", nullptr},
        {"https://ketril.localhost/", "https://example.com/https://ketril.localhost/", nullptr},
        {"https://ketril.localhost/", "", nullptr},
    };
    for (const auto& c : cases) {
        PageOrigin origin(c.origin);
        auto path = origin.pathOf(c.address);
        if (c.path) {
            ASSERT_TRUE(path) << c.address;
            EXPECT_EQ(*path, c.path) << c.address;
        } else {
            EXPECT_FALSE(path) << c.address << " gave " << path.value_or("");
        }
        EXPECT_EQ(origin.owns(c.address), c.path != nullptr) << c.address;
    }
}

// A host's options with one page file, recording every path it is asked for.
struct ServedPage {
    static constexpr unsigned char kIndex[] = "<!doctype html>";
    std::vector<std::string> asked;
    HostOptions options;
    PageOrigin origin{"https://ketril.localhost/"};

    ServedPage() {
        options.contentSecurityPolicy = "default-src 'self'";
        options.serve = [this](std::string_view path) -> std::optional<ServedFile> {
            asked.emplace_back(path);
            if (path != "/index.html") return std::nullopt;
            return ServedFile{kIndex, sizeof kIndex - 1, "text/html"};
        };
    }
};

TEST(PageRequests, OwnFilesAreServedWithThePolicyAndEveryOtherAddressIsRefused) {
    ServedPage page;
    PageResponse served = answerRequest(page.options, page.origin, "https://ketril.localhost/index.html?v=2");
    EXPECT_EQ(served.status, 200);
    ASSERT_TRUE(served.file);
    EXPECT_EQ(served.file->mimeType, "text/html");
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(served.headers, (std::vector<Header>{{"Content-Security-Policy", "default-src 'self'"}}));

    PageResponse missing = answerRequest(page.options, page.origin, "https://ketril.localhost/nothing.js");
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.file);

    // Another origin is refused before the page's files are asked, whatever its path.
    for (const char* foreign : {"http://127.0.0.1:8080/index.html", "https://ketril.localhost.example.com/index.html",
                                "file:///C:/Windows/win.ini"}) {
        PageResponse refused = answerRequest(page.options, page.origin, foreign);
        EXPECT_EQ(refused.status, 403) << foreign;
        EXPECT_FALSE(refused.file) << foreign;
    }
    EXPECT_EQ(page.asked, (std::vector<std::string>{"/index.html", "/nothing.js"}));

    page.options.contentSecurityPolicy.clear();
    EXPECT_TRUE(answerRequest(page.options, page.origin, "https://ketril.localhost/index.html").headers.empty());
}

// An outbound queue of ready-made items, one item per drain, that counts its drains.
struct Outbound {
    std::deque<std::string> items;
    std::vector<std::size_t> asked;  // the size limit of each drain
    std::function<std::string(std::size_t)> drain = [this](std::size_t maxBytes) {
        asked.push_back(maxBytes);
        if (items.empty()) return std::string();
        std::string item = std::move(items.front());
        items.pop_front();
        return item;
    };
};

TEST(PageDelivery, NothingLeavesTheQueueBeforeThePageIsReady) {
    Outbound queue;
    queue.items = {"[1]", "[2]"};
    PageDelivery delivery;
    EXPECT_FALSE(delivery.nextBatch(queue.drain));
    EXPECT_TRUE(queue.asked.empty()) << "items wait in the queue until the page can take them";
    delivery.pageReady();
    auto first = delivery.nextBatch(queue.drain);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->items, "[1]");
}

TEST(PageDelivery, AtMostTwoBatchesAreInFlightUntilThePageHasTakenThem) {
    Outbound queue;
    queue.items = {"[1]", "[2]", "[3]", "[4]"};
    PageDelivery delivery;
    delivery.pageReady();
    std::vector<PageDelivery::Batch> sent;
    while (auto batch = delivery.nextBatch(queue.drain)) sent.push_back(*batch);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].items, "[1]");
    EXPECT_EQ(sent[1].items, "[2]");
    EXPECT_NE(sent[0].number, sent[1].number);
    EXPECT_EQ(queue.asked.size(), 2u) << "a full window drains nothing";
    EXPECT_EQ(delivery.inFlight(), PageDelivery::kMaxInFlight);

    // The page may say so for the second batch first.
    delivery.batchSettled(sent[1].number);
    auto third = delivery.nextBatch(queue.drain);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->items, "[3]");
    EXPECT_FALSE(delivery.nextBatch(queue.drain));

    // A word said twice, or about a batch that never went, frees no slot that another
    // batch holds: only the word about the first batch lets the fourth go.
    delivery.batchSettled(sent[1].number);
    delivery.batchSettled(third->number + 100);
    EXPECT_FALSE(delivery.nextBatch(queue.drain));
    delivery.batchSettled(sent[0].number);
    auto fourth = delivery.nextBatch(queue.drain);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->items, "[4]");

    // An empty queue takes no slot.
    delivery.batchSettled(third->number);
    delivery.batchSettled(fourth->number);
    EXPECT_FALSE(delivery.nextBatch(queue.drain));
    EXPECT_EQ(delivery.inFlight(), 0);
}

TEST(PageDelivery, APageThatWentAwayTakesItsBatchesWithItAndTheNextPageGetsTheRest) {
    Outbound queue;
    queue.items = {"[1]", "[2]", "[3]", "[4]", "[5]"};
    PageDelivery delivery;
    delivery.pageReady();
    auto lost = delivery.nextBatch(queue.drain);
    auto alsoLost = delivery.nextBatch(queue.drain);
    ASSERT_TRUE(lost && alsoLost);

    delivery.pageGone();
    EXPECT_FALSE(delivery.isPageReady());
    EXPECT_EQ(delivery.inFlight(), 0);
    EXPECT_FALSE(delivery.nextBatch(queue.drain)) << "nothing goes before the new page is ready";

    delivery.pageReady();
    auto first = delivery.nextBatch(queue.drain);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->items, "[3]");
    // The old page's batches report late (lost on the way): their words free none of
    // the new page's slots, whichever way the host says it.
    delivery.batchSettled(lost->number);
    delivery.batchSettled(alsoLost->number);
    EXPECT_EQ(delivery.inFlight(), 1);
    auto second = delivery.nextBatch(queue.drain);
    ASSERT_TRUE(second);
    EXPECT_FALSE(delivery.nextBatch(queue.drain)) << "two batches of the new page are in flight";
    delivery.batchSettled(first->number);
    EXPECT_EQ(delivery.inFlight(), 1);
}

TEST(PageDelivery, ADocumentThatReplacesThePageFreesTheSlotsOfTheBatchesSentToTheOldOne) {
    Outbound queue;
    queue.items = {"[1]", "[2]", "[3]", "[4]", "[5]"};
    PageDelivery delivery;
    delivery.pageReady();
    std::vector<PageDelivery::Batch> lost;
    while (auto batch = delivery.nextBatch(queue.drain)) lost.push_back(*batch);
    ASSERT_EQ(lost.size(), 2u);

    // A reload: the old document never says that it took its batches.
    delivery.pageReady();
    std::vector<PageDelivery::Batch> sent;
    while (auto batch = delivery.nextBatch(queue.drain)) sent.push_back(*batch);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].items, "[3]");
    // A late word about a batch of the old document frees none of the new one's slots.
    delivery.batchSettled(lost[0].number);
    EXPECT_FALSE(delivery.nextBatch(queue.drain));
    delivery.batchSettled(sent[0].number);
    auto next = delivery.nextBatch(queue.drain);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->items, "[5]");
}

TEST(PageRestarts, APageIsLoadedAgainUnlessItKeepsStopping) {
    using namespace std::chrono_literals;
    const auto start = PageRestarts::Clock::now();
    PageRestarts restarts;
    // Stops far apart are each reloaded, however many there are.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(restarts.mayReload(start + i * PageRestarts::kStopWindow)) << i;
    // Three stops within the window: the third is not reloaded, nor one soon after.
    const auto burst = start + 10 * PageRestarts::kStopWindow;
    EXPECT_TRUE(restarts.mayReload(burst));
    EXPECT_TRUE(restarts.mayReload(burst + 1s));
    EXPECT_FALSE(restarts.mayReload(burst + 2s));
    EXPECT_FALSE(restarts.mayReload(burst + 3s));
    // Once the stops are spread out again, the page is reloaded again.
    EXPECT_TRUE(restarts.mayReload(burst + 3s + PageRestarts::kStopWindow));
}

TEST(PageDelivery, OnlyAFloodOfOutputGoesPaced) {
    Outbound queue;
    const std::string flood = "[\"" + std::string(PageDelivery::kPacedBatchBytes, 'x') + "\"]";
    const std::string justUnder = "[\"" + std::string(PageDelivery::kPacedBatchBytes - 5, 'x') + "\"]";
    queue.items = {"[{\"k\":\"r\",\"id\":1,\"ok\":true}]", justUnder, flood};
    PageDelivery delivery;
    delivery.pageReady();
    std::vector<bool> paced;
    for (int i = 0; i < 3; ++i) {
        auto batch = delivery.nextBatch(queue.drain);
        ASSERT_TRUE(batch);
        paced.push_back(batch->paced);
        delivery.batchSettled(batch->number);
    }
    EXPECT_EQ(paced, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(queue.asked, std::vector<std::size_t>(3, PageDelivery::kBatchBytes));
}

TEST(PageDelivery, OneDrainIsScheduledForManyWakeUps) {
    PageDelivery delivery;
    std::atomic<int> scheduled{0};
    std::vector<std::thread> wakers;
    for (int i = 0; i < 4; ++i)
        wakers.emplace_back([&] {
            for (int j = 0; j < 1000; ++j)
                if (delivery.scheduleDrain()) ++scheduled;
        });
    for (auto& waker : wakers) waker.join();
    EXPECT_EQ(scheduled.load(), 1);
    // Once the drain has started, a wake-up may find new items: it schedules another.
    delivery.drainStarted();
    EXPECT_TRUE(delivery.scheduleDrain());
    EXPECT_FALSE(delivery.scheduleDrain());
}

TEST(PageDelivery, TheBatchTravelsAsOneStringLiteral) {
    // What a script engine runs is tested on Linux (delivery_script_linux_test.cpp); this
    // holds the escapes on every system.
    EXPECT_EQ(javascriptStringLiteral("{\"a\":'b'}\\c\n\x01</script>"), "'{\"a\":\\'b\\'}\\\\c\\u000a\\u0001</script>'");
    EXPECT_EQ(javascriptStringLiteral("\xE2\x80\xA8\xE2\x80\xA9\xC3\xA4"), "'\\u2028\\u2029\xC3\xA4'");
}

TEST(PageDelivery, TheWordNamesTheBatchByItsNumberAlone) {
    struct Case {
        std::string_view word;
        std::optional<std::uint64_t> number;
    };
    const Case cases[] = {
        {"7", 7}, {"18446744073709551615", 18446744073709551615u}, {"", std::nullopt}, {"7x", std::nullopt},
        {"-1", std::nullopt}, {" 7", std::nullopt}, {"18446744073709551616", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(deliveredBatchNumber(c.word), c.number) << c.word;
}

TEST(InspectorVariables, ClearsThoseThatSwitchOnAnInspectorButTheOnesKept) {
    const std::string_view webkit[] = {"WEBKIT_INSPECTOR_*"};
    const std::vector<std::string> linuxEnvironment = {
        "HOME=/home/user", "WEBKIT_INSPECTOR_SERVER=127.0.0.1:9222", "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:9223",
        "webkit_inspector_pipe=1", "WEBKIT_INSPECTORX=1", "WEBKIT_INSPECTOR_SERVER=again"};
    const std::vector<std::string> none;
    EXPECT_EQ(inspectorVariablesToClear(linuxEnvironment, webkit, none, NameCase::Sensitive),
              (std::vector<std::string>{"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}));
    const std::vector<std::string> keepServer = {"WEBKIT_INSPECTOR_SERVER"};
    EXPECT_EQ(inspectorVariablesToClear(linuxEnvironment, webkit, keepServer, NameCase::Sensitive),
              (std::vector<std::string>{"WEBKIT_INSPECTOR_HTTP_SERVER"}));

    // Windows compares names without regard to letter case, and its environment block
    // holds names that start with "=".
    const std::string_view webView2[] = {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"};
    const std::vector<std::string> windowsEnvironment = {
        "=C:=C:\\work", "Path=C:\\Windows", "WebView2_Additional_Browser_Arguments=--remote-debugging-port=9222",
        "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER=pipe", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS_OLD=1",
        "WEBVIEW2_USER_DATA_FOLDER=C:\\data"};
    EXPECT_EQ(inspectorVariablesToClear(windowsEnvironment, webView2, none, NameCase::Insensitive),
              (std::vector<std::string>{"WebView2_Additional_Browser_Arguments", "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"}));
    const std::vector<std::string> keepArguments = {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"};
    EXPECT_EQ(inspectorVariablesToClear(windowsEnvironment, webView2, keepArguments, NameCase::Insensitive),
              (std::vector<std::string>{"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"}));
}

}  // namespace
}  // namespace ketril::platform

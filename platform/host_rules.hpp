#pragma once

// The rules every desktop host keeps, whatever web view it drives: which addresses
// belong to the page and how a request for one is answered, how batches of the outbound
// queue go to the page (batch size, slots in flight, pacing, the page-ready gate, one
// drain scheduled at a time), the call that hands a batch over, and which environment
// variables are cleared so that no inspector can be switched on from outside. They live
// here, apart from GTK and WebView2, so that the hosts cannot drift apart and the rules
// are tested on every system, as the close guard's are (window_close.hpp).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop_host.hpp"

namespace ketril::platform {

// The page's origin ("app://ketril/", "https://ketril.localhost/") and which addresses
// belong to it.
class PageOrigin {
public:
    // `origin` is "scheme://host/", ending in "/".
    explicit PageOrigin(std::string origin) : m_origin(std::move(origin)) {}

    // The origin, ending in "/": the address of the page's first document.
    [[nodiscard]] const std::string& address() const { return m_origin; }

    // The path ("/", "/assets/x.js") of `address` when it belongs to the origin, without
    // its query and fragment; nothing for any other address (another scheme, host or port,
    // or a host that merely starts with the page's).
    [[nodiscard]] std::optional<std::string> pathOf(std::string_view address) const;

    [[nodiscard]] bool owns(std::string_view address) const { return pathOf(address).has_value(); }

private:
    std::string m_origin;
};

// How the host answers the page's request for one address.
struct PageResponse {
    int status = 404;           // 200 served, 403 not the page's own, 404 no such file
    std::string_view reason;    // "OK", "Forbidden", "Not Found"
    std::optional<ServedFile> file;  // with 200 only; its MIME type is the content type
    // Headers besides the content type: the page's Content-Security-Policy, when it has one.
    std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to a request for `address`: a file of `options.serve` for an address of the
// page's own origin, refused for every other address (which never reaches `serve`).
[[nodiscard]] PageResponse answerRequest(const HostOptions& options, const PageOrigin& origin, std::string_view address);

// The bookkeeping between the outbound queue and the page, on the window's thread but for
// scheduleDrain. A batch takes one of a few slots until the page has said that it took
// the batch in, so that a flood of output neither blocks the page nor piles up inside the
// web view; nothing goes out before the page has said that its channel exists. Each batch
// has a number, and the page's word names the batch it is about, so a slot is freed once
// whatever words arrive.
class PageDelivery {
public:
    // One batch carries at most about this much.
    static constexpr std::size_t kBatchBytes = 2u << 20;
    // Batches handed over whose page has not yet said it took them in.
    static constexpr int kMaxInFlight = 2;
    // A batch this large means output arrives faster than single items: it goes paced,
    // and the page keeps its slot until it has drawn a frame, so a flood paces itself to
    // the page's frames. A smaller one (a reply, an event, a few lines) frees its slot as
    // soon as the page has taken it, so the next goes out at once.
    static constexpr std::size_t kPacedBatchBytes = 64u << 10;

    struct Batch {
        std::string items;  // a JSON array text
        bool paced = false;
        std::uint64_t number = 0;  // 1 for the first batch, then counting up
    };

    // Any thread: true when the caller is to post a drain to the window's thread; false
    // while one is posted and has not started, which stands for this wake-up too.
    [[nodiscard]] bool scheduleDrain() { return !m_drainScheduled.exchange(true); }
    // The posted drain starts; a wake-up from now on schedules another.
    void drainStarted() { m_drainScheduled = false; }

    // The page's channel exists: batches may go from now on. When it says so again, a new
    // document has replaced the one the batches in flight went to, which will never say
    // that it took them: their slots are free.
    void pageReady();
    [[nodiscard]] bool isPageReady() const { return m_pageReady; }

    // The page's process ended: nothing goes out until a new page says its channel
    // exists, and the batches that were on their way are lost with the old page, so
    // their slots are free. The items still waiting in the queue go to the new page.
    void pageGone();

    // The next batch for the page, taken from `drainOutbound` (which is handed the batch
    // size), taking one slot; nothing, and nothing drained, before the page is ready or
    // while every slot is taken; nothing when no item waits.
    [[nodiscard]] std::optional<Batch> nextBatch(const std::function<std::string(std::size_t)>& drainOutbound);

    // The page has taken batch `number` in, or it was lost on the way: its slot is free.
    // A word about a batch that is not in flight (said twice, or about a batch of a
    // document since replaced, or of a page gone) frees nothing.
    void batchSettled(std::uint64_t number);

    [[nodiscard]] int inFlight() const { return static_cast<int>(m_inFlight.size()); }

private:
    std::atomic<bool> m_drainScheduled{false};
    bool m_pageReady = false;
    std::uint64_t m_lastNumber = 0;
    std::vector<std::uint64_t> m_inFlight;  // the numbers of the batches in flight
};

// The name of the message handler through which the page says that it took a batch in:
// window.webkit.messageHandlers.ketrilDelivered.postMessage("<batch number>").
inline constexpr std::string_view kDeliveredHandler = "ketrilDelivered";

// The number of the batch a "delivered" word names; nothing for any other text.
[[nodiscard]] std::optional<std::uint64_t> deliveredBatchNumber(std::string_view word);

// `text` as a JavaScript string literal in single quotes.
[[nodiscard]] std::string javascriptStringLiteral(std::string_view text);

// The script that hands `batch` to the page's delivery function (HostOptions::
// deliverFunction), NAME(JSON.parse("<items>"), <paced>), and then says through
// kDeliveredHandler that the batch was taken in (or failed to be, so that its slot is
// never lost). The items travel inside the script as one string literal read with
// JSON.parse, far cheaper than compiling them as script, and nothing is carried beside
// the script: a web view's own arguments for a call can stay behind in the host's memory.
// The script's value is undefined, so nothing comes back.
[[nodiscard]] std::string deliveryScript(std::string_view deliverFunction, const PageDelivery::Batch& batch);

// Why the page's process ended, as the web views report it.
enum class PageStopReason { Crashed, OutOfMemory, Ended };

// The reason in words, for the notice the window shows: "it crashed", "it ran out of
// memory", "it was ended".
[[nodiscard]] std::string_view describePageStop(PageStopReason reason);

// Whether the page is loaded again after its process ended. It is, unless it has ended
// kMostStops times within kStopWindow: a page that dies as it loads (out of memory on
// every start, say) would otherwise be reloaded for ever, at full speed.
class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMostStops = 3;
    static constexpr std::chrono::seconds kStopWindow{60};

    // The page's process ended at `now`; true when the page is to be loaded again.
    [[nodiscard]] bool mayReload(Clock::time_point now = Clock::now());

private:
    std::deque<Clock::time_point> m_stops;  // the latest, oldest first
};

// The message a host shows in its window when the page is not loaded again: it kept
// stopping (`repeatedly`, see PageRestarts), or the web view itself is gone.
[[nodiscard]] std::string pageGivenUpMessage(PageStopReason reason, bool repeatedly);

// How a system compares the names of environment variables.
enum class NameCase { Sensitive, Insensitive };

// The names of the variables among `environment` (entries "NAME=value") that match one
// of `patterns` (a name, or a prefix ending in "*") and are not in `kept`: the ones a host
// clears before its web view starts, because they would switch on an inspector or a
// debugger that anyone on the machine could connect to. Each name is given once.
[[nodiscard]] std::vector<std::string> inspectorVariablesToClear(std::span<const std::string> environment,
                                                                 std::span<const std::string_view> patterns,
                                                                 std::span<const std::string> kept, NameCase nameCase);

}  // namespace ketril::platform

// Times SearchProject through the real bridge: the call enters the dispatcher, the search
// runs on the App's task pool, and the outbound queue is drained in the window's batch
// size until "search_done" has arrived.
//   search_driver FOLDER PATTERN [RUNS]
//     the plain-text search (a substring search) and the same word as an RE2 expression,
//     which is how the choice between the two for plain text is measured;
//   search_driver --expression FOLDER PATTERN [RUNS]
//     the pattern as an RE2 expression only, best of RUNS;
//   search_driver --expression --cancel-after MS FOLDER PATTERN
//     the same, with CancelSearch sent MS milliseconds after the search began: how long
//     the search took to end after the cancel.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"

using namespace ketril;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Ended {
    double milliseconds = 0;  // from the call, or from the cancel when one was sent
    long long matches = 0;
    bool cancelSent = false;
    bool cancelled = false;
};

class Driver {
public:
    Driver() : m_dispatcher(m_app, m_catalogue, m_queue) {
        m_queue.setWaker([this] {
            std::lock_guard lock(m_mutex);
            m_pending = true;
            m_woken.notify_one();
        });
        m_app.setCtx(std::make_shared<WindowContext>([this](std::string item) { m_queue.push(std::move(item)); }, nullptr));
    }

    // One search until its "search_done"; with `cancelAfter`, CancelSearch goes out that
    // long after the call.
    Ended search(const std::string& folder, const std::string& pattern, const char* options,
                 std::optional<std::chrono::milliseconds> cancelAfter = std::nullopt) {
        const int callId = call("SearchProject", {folder, pattern, options});
        const auto start = Clock::now();
        std::optional<Clock::time_point> cancelledAt;
        std::string searchId;
        for (;;) {
            {
                // The call's reply, which names the search, wakes this loop like any item.
                std::unique_lock lock(m_mutex);
                if (cancelAfter && !cancelledAt && !searchId.empty())
                    m_woken.wait_until(lock, start + *cancelAfter, [&] { return m_pending; });
                else
                    m_woken.wait(lock, [&] { return m_pending; });
                m_pending = false;
            }
            if (cancelAfter && !cancelledAt && !searchId.empty() && Clock::now() >= start + *cancelAfter) {
                cancelledAt = Clock::now();
                call("CancelSearch", {searchId});
            }
            for (std::string batch = m_queue.drain(1u << 20); !batch.empty(); batch = m_queue.drain(1u << 20)) {
                for (const auto& item : nlohmann::json::parse(batch)) {
                    if (item["k"] == "r" && item["id"] == callId) searchId = item["v"].get<std::string>();
                    if (item["k"] != "e" || item["n"] != "search_done") continue;
                    const auto& done = item["d"][1];
                    return {millisecondsSince(cancelledAt.value_or(start)), done["matches"].get<long long>(),
                            cancelledAt.has_value(), done["cancelled"].get<bool>()};
                }
            }
        }
    }

private:
    int call(std::string_view operation, const nlohmann::json& args) {
        m_dispatcher.receive(nlohmann::json{{"id", ++m_nextId}, {"op", operation}, {"args", args}}.dump());
        return m_nextId;
    }

    App m_app;
    OutboundQueue m_queue;
    Catalogue m_catalogue = buildCatalogue();
    Dispatcher m_dispatcher;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_pending = false;
    int m_nextId = 0;
};

constexpr const char* kPlainText = R"({"regex":false,"caseSensitive":true})";
constexpr const char* kExpression = R"({"regex":true,"caseSensitive":true})";

}  // namespace

int main(int argc, char** argv) {
    bool expressionOnly = false, usable = true;
    std::optional<std::chrono::milliseconds> cancelAfter;
    int at = 1;
    for (; at < argc && std::string_view(argv[at]).starts_with("--"); ++at) {
        std::string_view flag = argv[at];
        if (flag == "--expression")
            expressionOnly = true;
        else if (flag == "--cancel-after" && at + 1 < argc)
            cancelAfter = std::chrono::milliseconds(std::atoi(argv[++at]));
        else
            usable = false;
    }
    if (!usable || argc - at < 2 || (cancelAfter && !expressionOnly)) {
        std::fprintf(stderr, "usage: %s [--expression [--cancel-after MS]] FOLDER PATTERN [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[at];
    const std::string pattern = argv[at + 1];
    const int runs = argc - at > 2 ? std::atoi(argv[at + 2]) : 3;

    Driver driver;
    if (cancelAfter) {
        Ended ended = driver.search(folder, pattern, kExpression, cancelAfter);
        if (ended.cancelSent)
            std::printf("SearchProject ended after cancel: %8.1f ms  (%s, %lld matches)\n", ended.milliseconds,
                        ended.cancelled ? "marked cancelled" : "finished", ended.matches);
        else
            std::printf("SearchProject finished before the cancel: %8.1f ms  (%lld matches)\n", ended.milliseconds,
                        ended.matches);
        return 0;
    }
    std::optional<Ended> plain, expression;
    for (int run = 0; run < runs; ++run) {
        if (!expressionOnly) {
            Ended ended = driver.search(folder, pattern, kPlainText);
            if (!plain || ended.milliseconds < plain->milliseconds) plain = ended;
        }
        Ended ended = driver.search(folder, pattern, kExpression);
        if (!expression || ended.milliseconds < expression->milliseconds) expression = ended;
    }
    if (plain) std::printf("SearchProject plain text:        %8.1f ms  (%lld matches)\n", plain->milliseconds, plain->matches);
    std::printf("SearchProject %s %8.1f ms  (%lld matches)\n", plain ? "same word as RE2: " : "expression:       ",
                expression->milliseconds, expression->matches);
    return 0;
}

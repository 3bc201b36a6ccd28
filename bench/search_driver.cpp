// Times SearchProject through the real bridge: the call enters the dispatcher, the search
// runs on the App's task pool, and the outbound queue is drained in the window's batch
// size until "search_done" has arrived. Usage: search_driver FOLDER PATTERN [RUNS]
// Prints the plain-text search (a substring search) and the same word as an RE2
// expression, which is how the choice between the two for plain text is measured.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "bridge/bridge.hpp"

using namespace ketril;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER PATTERN [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string pattern = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

    App app;
    OutboundQueue queue;
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
    queue.setWaker([&] {
        std::lock_guard lock(mutex);
        pending = true;
        woken.notify_one();
    });
    app.setCtx(std::make_shared<WindowContext>([&](std::string item) { queue.push(std::move(item)); }, nullptr));
    Catalogue catalogue = buildCatalogue();
    Dispatcher dispatcher(app, catalogue, queue);

    int nextId = 0;
    auto search = [&](const char* options, long long& matches) {
        std::string message =
            nlohmann::json{{"id", ++nextId}, {"op", "SearchProject"}, {"args", {folder, pattern, options}}}.dump();
        auto start = Clock::now();
        dispatcher.receive(message);
        for (;;) {
            {
                std::unique_lock lock(mutex);
                woken.wait(lock, [&] { return pending; });
                pending = false;
            }
            for (std::string batch = queue.drain(1u << 20); !batch.empty(); batch = queue.drain(1u << 20)) {
                if (batch.find("\"search_done\"") == std::string::npos) continue;
                for (const auto& item : nlohmann::json::parse(batch))
                    if (item["k"] == "e" && item["n"] == "search_done") {
                        matches = item["d"][1]["matches"].get<long long>();
                        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    }
            }
        }
    };
    double bestPlain = 1e300, bestExpression = 1e300;
    long long plainMatches = 0, expressionMatches = 0;
    for (int run = 0; run < runs; ++run) {
        bestPlain = std::min(bestPlain, search(R"({"regex":false,"caseSensitive":true})", plainMatches));
        bestExpression = std::min(bestExpression, search(R"({"regex":true,"caseSensitive":true})", expressionMatches));
    }
    std::printf("SearchProject plain text:        %8.1f ms  (%lld matches)\n", bestPlain, plainMatches);
    std::printf("SearchProject same word as RE2:  %8.1f ms  (%lld matches)\n", bestExpression, expressionMatches);
    return 0;
}

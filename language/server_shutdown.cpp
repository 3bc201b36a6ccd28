#include "language/server_shutdown.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/framed_process.hpp"

namespace ketril {

namespace {

// The id of our own `shutdown` request: the largest a 32-bit server takes, far above the
// ids the page's client counts up from.
constexpr std::int64_t kShutdownId = 2147483647;

}  // namespace

void shutdownServer(FramedProcess& server, std::chrono::milliseconds replyWait, std::chrono::milliseconds exitWait) {
    server.silence([](std::string_view body) {
        // Only the answer to our shutdown request matters now.
        auto message = nlohmann::json::parse(body, nullptr, false);
        return message.is_object() && message.value("id", nlohmann::json()) == kShutdownId &&
               (message.contains("result") || message.contains("error"));
    });
    nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", kShutdownId}, {"method", "shutdown"}};
    if (server.send(request.dump())) (void)server.waitForAwaited(replyWait);
    if (server.send(R"({"jsonrpc":"2.0","method":"exit"})")) (void)server.waitForEnd(exitWait);
    server.finish();
}

}  // namespace ketril

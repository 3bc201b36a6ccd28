#pragma once

// The bridge: the catalogue of operations the page may call, and the dispatcher that
// applies the call rules and runs each call on a task of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bridge/outbound_queue.hpp"
#include "base/result.hpp"
#include "base/task_pool.hpp"

namespace ketril {

// What a call resolves with: a JSON value, or nothing (the call resolves with no value).
using Reply = std::optional<nlohmann::json>;
using Arguments = std::vector<std::string>;
using Handler = std::function<Result<Reply>(App&, const Arguments&)>;

struct Operation {
    std::string name;
    size_t parameterCount = 0;
    Handler handler;
};

class Catalogue {
public:
    void add(Operation operation);
    [[nodiscard]] const Operation* find(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> names() const;

private:
    std::map<std::string, Operation, std::less<>> m_operations;
};

// Every operation the page can reach.
Catalogue buildCatalogue();

// Shorthands for the common handler shapes.
Handler noResult(std::function<void(App&, const Arguments&)> body);

class Dispatcher {
public:
    Dispatcher(App& app, const Catalogue& catalogue, OutboundQueue& queue)
        : m_app(app), m_catalogue(catalogue), m_queue(queue) {}

    // Takes one message from the page: {"id":N,"op":"Name","args":[...]}. A valid call
    // runs on a task of its own; a malformed one is rejected at once. Either way exactly
    // one reply with the call's id goes into the queue (a message without a usable id
    // cannot be answered and is dropped).
    void receive(std::string_view message);

private:
    void reply(const nlohmann::json& id, Result<Reply> result);
    void rejectLater(nlohmann::json id, std::string message);

    App& m_app;
    const Catalogue& m_catalogue;
    OutboundQueue& m_queue;
    TaskPool m_tasks;
};

// The queue item for a call's reply; the result is moved in, not copied (a project
// tree can be large).
std::string serializeReply(const nlohmann::json& id, Result<Reply> result);

}  // namespace ketril

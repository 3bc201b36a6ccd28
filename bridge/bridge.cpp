#include "bridge/bridge.hpp"

#include <exception>

#include "base/json_text.hpp"

namespace ketril {

void Catalogue::add(Operation operation) {
    std::string name = operation.name;
    m_operations.insert_or_assign(std::move(name), std::move(operation));
}

const Operation* Catalogue::find(std::string_view name) const {
    auto found = m_operations.find(name);
    return found == m_operations.end() ? nullptr : &found->second;
}

std::vector<std::string> Catalogue::names() const {
    std::vector<std::string> names;
    for (const auto& [name, operation] : m_operations) names.push_back(name);
    return names;
}

Handler noResult(std::function<void(App&, const Arguments&)> body) {
    return [body = std::move(body)](App& app, const Arguments& args) -> Result<Reply> {
        body(app, args);
        return Reply{};
    };
}

std::string serializeReply(const nlohmann::json& id, Result<Reply> result) {
    nlohmann::json item = {{"k", "r"}, {"id", id}, {"ok", result.has_value()}};
    if (!result)
        item["err"] = std::move(result.error().message);
    else if (*result)
        item["v"] = std::move(**result);
    return toJsonText(item);
}

void Dispatcher::reply(const nlohmann::json& id, Result<Reply> result) {
    m_queue.push(serializeReply(id, std::move(result)));
}

namespace {

std::string describeKind(const nlohmann::json& value) {
    return std::string(value.type_name());
}

}  // namespace

void Dispatcher::rejectLater(nlohmann::json id, std::string message) {
    // Pushing may wait while the queue is full, and the window's thread, which calls
    // receive, is the one that empties it; so even a rejection goes out from a task.
    m_tasks.run([this, id = std::move(id), message = std::move(message)] { reply(id, fail(message)); });
}

void Dispatcher::receive(std::string_view message) {
    nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
    if (call.is_discarded() || !call.is_object()) return;
    auto idField = call.find("id");
    // The id is the page's own: any number or text, echoed back exactly as it came (a
    // number too large for a 64-bit integer included), so that the page can always match
    // the reply to its call.
    if (idField == call.end() || !(idField->is_number() || idField->is_string())) return;
    nlohmann::json id = std::move(*idField);

    auto opField = call.find("op");
    if (opField == call.end() || !opField->is_string()) return rejectLater(id, "bridge call without an operation name");
    std::string name = opField->get<std::string>();
    const Operation* operation = m_catalogue.find(name);
    if (!operation) return rejectLater(id, "unknown operation: " + name);

    auto argsField = call.find("args");
    if (argsField == call.end() || !argsField->is_array())
        return rejectLater(id, name + ": arguments must be an array");
    if (argsField->size() != operation->parameterCount)
        return rejectLater(id, name + " takes " + std::to_string(operation->parameterCount) + " argument(s), got " +
                              std::to_string(argsField->size()));

    Arguments args;
    args.reserve(argsField->size());
    for (size_t i = 0; i < argsField->size(); ++i) {
        const nlohmann::json& value = (*argsField)[i];
        if (value.is_null())
            args.emplace_back();
        else if (value.is_string())
            args.push_back(value.get<std::string>());
        else
            return rejectLater(id, name + ": argument " + std::to_string(i + 1) + " must be text, got " + describeKind(value));
    }

    m_tasks.run([this, id, operation, args = std::move(args)] {
        Result<Reply> result;
        try {
            result = operation->handler(m_app, args);
        } catch (const std::exception& error) {
            result = fail(error.what());
        } catch (...) {
            result = fail(operation->name + " failed");
        }
        reply(id, std::move(result));
    });
}

}  // namespace ketril

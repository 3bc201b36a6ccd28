/*
 * Events reach the page only as serialised text: each is wrapped with kind "e", its name and data,
 * then queued on the caller's thread.
 */
#include "app/bridge_context.hpp"

#include "app/json_text.hpp"

namespace ketril {

std::string serializeEvent(std::string_view name, const nlohmann::json& data) {
    nlohmann::json item = {{"k", "e"}, {"n", name}, {"d", data}};
    return toJsonText(item);
}

void BridgeContext::emitEvent(std::string_view name, const nlohmann::json& data) {
    m_queue.push(serializeEvent(name, data));
}

}  // namespace ketril

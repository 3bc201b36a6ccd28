/*
 * Hands out numbered cancel flags and finds them by id under one mutex; the flag is shared, so a
 * job keeps its own copy after remove() drops it from the map.
 */
#include "app/cancel_flags.hpp"

namespace ketril {

std::pair<std::string, CancelFlags::Flag> CancelFlags::add() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_mutex);
    // Pre-increment: the first id is "1".
    std::string id = std::to_string(++m_lastId);
    m_flags.emplace(id, flag);
    return {std::move(id), std::move(flag)};
}

void CancelFlags::cancel(std::string_view id) {
    std::lock_guard lock(m_mutex);
    if (auto found = m_flags.find(id); found != m_flags.end()) found->second->store(true);
}

void CancelFlags::remove(std::string_view id) {
    std::lock_guard lock(m_mutex);
    if (auto found = m_flags.find(id); found != m_flags.end()) m_flags.erase(found);
}

}  // namespace ketril

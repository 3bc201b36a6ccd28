#include "bridge/outbound_queue.hpp"

namespace ketril {

void OutboundQueue::setWaker(std::function<void()> waker) {
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        m_waker = std::move(waker);
        if (!m_items.empty()) wake = m_waker;
    }
    if (wake) wake();
}

void OutboundQueue::push(std::string item) {
    std::function<void()> wake;
    {
        std::unique_lock lock(m_mutex);
        m_roomFreed.wait(lock, [&] { return m_bytes <= m_highWater; });
        bool wasEmpty = m_items.empty();
        m_bytes += item.size();
        m_items.push_back(std::move(item));
        if (wasEmpty) wake = m_waker;
    }
    if (wake) wake();
}

std::string OutboundQueue::drain(size_t maxBytes) {
    std::string batch;
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty()) return batch;
        batch.reserve(std::min(maxBytes, m_bytes) + m_items.size() + 2);
        batch.push_back('[');
        bool first = true;
        while (!m_items.empty() && (first || batch.size() + m_items.front().size() < maxBytes)) {
            if (!first) batch.push_back(',');
            first = false;
            batch += m_items.front();
            m_bytes -= m_items.front().size();
            m_items.pop_front();
        }
        batch.push_back(']');
    }
    m_roomFreed.notify_all();
    return batch;
}

size_t OutboundQueue::pendingBytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

}  // namespace ketril

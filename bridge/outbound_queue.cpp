#include "bridge/outbound_queue.hpp"

namespace ketril {

namespace {

// A "terminal_log" event as the back end serialises it (the keys of a JSON object are
// written in sorted order): the escaped text sits between these two.
constexpr std::string_view kTerminalTextStart = R"({"d":[")";
constexpr std::string_view kTerminalTextEnd = R"("],"k":"e","n":"terminal_log"})";

}  // namespace

std::string_view escapedTerminalText(std::string_view item) {
    if (item.size() < kTerminalTextStart.size() + kTerminalTextEnd.size() || !item.starts_with(kTerminalTextStart) ||
        !item.ends_with(kTerminalTextEnd))
        return {};
    std::string_view text = item.substr(kTerminalTextStart.size(), item.size() - kTerminalTextStart.size() -
                                                                       kTerminalTextEnd.size());
    // Only one string may sit in between: every quote inside must be an escaped one.
    for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
        size_t backslashes = 0;
        while (backslashes < quote && text[quote - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return {};
    }
    return text;
}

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
        m_roomFreed.wait(lock, [&] { return m_bytes <= m_options.highWater; });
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
        // Sized once: the items that go, their commas and the brackets.
        size_t count = 0;
        size_t size = 2;
        for (const std::string& item : m_items) {
            if (count > 0 && size + item.size() + 1 > maxBytes) break;
            size += item.size() + (count > 0 ? 1 : 0);
            ++count;
        }
        batch.reserve(size);
        batch.push_back('[');
        // Where the text of the last event appended ends (before its closing part), when
        // that event is terminal output that may take more text.
        size_t openTextEnd = std::string::npos;
        size_t openTextBytes = 0;
        for (size_t i = 0; i < count; ++i) {
            std::string& item = m_items.front();
            std::string_view text =
                m_options.mergeTerminalOutput ? escapedTerminalText(item) : std::string_view();
            if (!text.empty() && openTextEnd != std::string::npos &&
                openTextBytes + text.size() <= m_options.mergedTextBytes) {
                batch.insert(openTextEnd, text);
                openTextEnd += text.size();
                openTextBytes += text.size();
            } else {
                if (i > 0) batch.push_back(',');
                batch += item;
                if (text.empty()) {
                    openTextEnd = std::string::npos;
                } else {
                    openTextEnd = batch.size() - kTerminalTextEnd.size();
                    openTextBytes = text.size();
                }
            }
            m_bytes -= item.size();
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

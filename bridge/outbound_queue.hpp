#pragma once

// The one ordered queue from the back end to the page. Events and call replies travel in
// it alike, so a reply never overtakes the events its call emitted. Any thread pushes
// already-serialised items; the window's thread drains them in batches.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace ketril {

class OutboundQueue {
public:
    // `highWater` bounds the bytes waiting; a pusher waits while more than that is queued,
    // so a flood of shell output slows the shell instead of exhausting memory.
    explicit OutboundQueue(size_t highWater = 64u << 20) : m_highWater(highWater) {}

    // Called (outside the lock) whenever an item lands in an empty queue.
    void setWaker(std::function<void()> waker);

    // Appends one serialised JSON item.
    void push(std::string item);

    // Removes items from the front, at least one and then as many as fit in `maxBytes`,
    // and returns them as one JSON array text; empty text when nothing is waiting.
    std::string drain(size_t maxBytes);

    [[nodiscard]] size_t pendingBytes() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_roomFreed;
    std::deque<std::string> m_items;
    size_t m_bytes = 0;
    size_t m_highWater;
    std::function<void()> m_waker;
};

}  // namespace ketril

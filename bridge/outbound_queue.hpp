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
#include <string_view>

namespace ketril {

struct OutboundQueueOptions {
    // Bounds the bytes waiting; a pusher waits while more than that is queued, so a
    // flood of shell output slows the shell instead of exhausting memory.
    size_t highWater = 64u << 20;
    // Consecutive "terminal_log" events of one batch leave as one event whose text is
    // theirs joined, up to `mergedTextBytes` of (serialised) text: a flood of 4 KiB
    // reads reaches the page as a few large writes instead of hundreds of small ones.
    bool mergeTerminalOutput = false;
    size_t mergedTextBytes = 256u << 10;
};

class OutboundQueue {
public:
    explicit OutboundQueue(size_t highWater = OutboundQueueOptions{}.highWater)
        : OutboundQueue(OutboundQueueOptions{.highWater = highWater}) {}
    explicit OutboundQueue(OutboundQueueOptions options) : m_options(options) {}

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
    OutboundQueueOptions m_options;
    std::function<void()> m_waker;
};

// The text inside a serialised "terminal_log" event that carries exactly one text, still
// in its JSON escaped form; empty for any other item. Joining two such escaped texts
// gives the escaped form of the joined text.
[[nodiscard]] std::string_view escapedTerminalText(std::string_view item);

}  // namespace ketril

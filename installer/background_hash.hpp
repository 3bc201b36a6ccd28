#pragma once

// A SHA-256 computed on a thread of its own while a download goes on, so that hashing
// does not slow the transfer: the bytes are copied into a few fixed buffers as they
// arrive (memory stays flat however large the download), and the hashing thread works
// through the full ones. The thread is joined when the digest is taken or the object goes.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sha256.hpp"

namespace ketril {

class BackgroundHash {
public:
    static constexpr std::size_t kBufferBytes = 1u << 20;
    static constexpr std::size_t kBuffers = 4;

    BackgroundHash();
    // Stops the thread (dropping what it has not hashed) and joins it.
    ~BackgroundHash();
    BackgroundHash(const BackgroundHash&) = delete;
    BackgroundHash& operator=(const BackgroundHash&) = delete;

    // Adds `bytes`; waits only while every buffer is still being hashed.
    void update(std::string_view bytes);
    // The digest of everything added, as 64 lower-case hexadecimal digits. Call once.
    [[nodiscard]] std::string finishHex();

private:
    void run();
    // Hands the buffer being filled to the thread.
    void handOver(std::unique_lock<std::mutex>& lock);

    platform::Sha256 m_hash;  // touched by the thread only, until it is joined
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_free;  // empty buffers ready to be filled
    std::deque<std::string> m_full;   // filled buffers waiting for the thread
    std::string m_filling;            // the buffer being filled by update()
    bool m_closing = false;
    bool m_dropping = false;
    std::thread m_thread;
};

}  // namespace ketril

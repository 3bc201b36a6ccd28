/*
 * Copies incoming bytes into 1 MiB buffers on the caller's thread while a worker thread hashes the
 * full ones. Buffers cycle from m_filling to m_full to m_free under m_mutex, and every wakeup goes
 * through m_changed. finishHex() lets the worker drain every queued buffer; the destructor makes
 * it stop without hashing them.
 */
#include "installer/background_hash.hpp"

#include <algorithm>

namespace ketril {

BackgroundHash::BackgroundHash() {
    // Starting at 1 leaves one of the kBuffers for m_filling, so at most 4 MiB is held.
    for (std::size_t i = 1; i < kBuffers; ++i) {
        m_free.emplace_back();
        m_free.back().reserve(kBufferBytes);
    }
    m_filling.reserve(kBufferBytes);
    m_thread = std::thread([this] { run(); });
}

BackgroundHash::~BackgroundHash() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_dropping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void BackgroundHash::handOver(std::unique_lock<std::mutex>& lock) {
    m_full.push_back(std::move(m_filling));
    m_changed.notify_all();
    // Blocks update() while every other buffer is queued or being hashed; the wait releases the
    // lock meanwhile.
    m_changed.wait(lock, [&] { return !m_free.empty(); });
    m_filling = std::move(m_free.back());
    m_free.pop_back();
    m_filling.clear();
}

void BackgroundHash::update(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t room = kBufferBytes - m_filling.size();
        // With 0.5 MiB already buffered and 1 MiB arriving, 0.5 MiB fills the buffer and hands it
        // over, and the rest starts the next one.
        std::size_t piece = std::min(room, bytes.size());
        // Only this thread touches the buffer being filled.
        m_filling.append(bytes.data(), piece);
        bytes.remove_prefix(piece);
        if (m_filling.size() == kBufferBytes) {
            std::unique_lock lock(m_mutex);
            handOver(lock);
        }
    }
}

std::string BackgroundHash::finishHex() {
    {
        std::unique_lock lock(m_mutex);
        if (!m_filling.empty()) m_full.push_back(std::move(m_filling));
        m_filling = std::string();
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return m_hash.finishHex();
}

void BackgroundHash::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_full.empty() || m_closing; });
        if (m_dropping) return;
        if (m_full.empty()) return;  // closing, and everything is hashed
        std::string buffer = std::move(m_full.front());
        m_full.pop_front();
        // The lock is released while hashing so update() can keep handing over buffers.
        lock.unlock();
        m_hash.update(buffer);
        buffer.clear();
        lock.lock();
        m_free.push_back(std::move(buffer));
        m_changed.notify_all();
    }
}

}  // namespace ketril

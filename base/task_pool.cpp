#include "base/task_pool.hpp"

namespace ketril {

void TaskPool::run(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    // Every waiting task gets a thread of its own while the bound allows, so a quick
    // call never waits behind a slow one.
    if (m_tasks.size() > m_idle && m_threads.size() < m_maxThreads)
        m_threads.emplace_back([this] { work(); });
    else
        m_wake.notify_one();
}

std::size_t TaskPool::threadCount() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

TaskPool::~TaskPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // A task still running may queue another (a bridge call starting a download), which
    // may start one more thread; so the list is taken under the lock and joined outside
    // it until no thread is left.
    while (!m_threads.empty()) {
        std::vector<std::thread> threads;
        threads.swap(m_threads);
        lock.unlock();
        for (std::thread& thread : threads) thread.join();
        lock.lock();
    }
}

void TaskPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            if (m_stopping) return;
            ++m_idle;
            m_wake.wait(lock, [&] { return !m_tasks.empty() || m_stopping; });
            --m_idle;
            continue;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

}  // namespace ketril

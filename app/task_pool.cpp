/*
 * Queues each task and starts a detached thread whenever queued tasks outnumber idle threads,
 * otherwise waking one idle thread. Threads loop taking tasks and wait as idle only while fewer
 * than m_keepIdle already do. The destructor sets m_stopping and waits until m_threads reaches
 * zero.
 */
#include "app/task_pool.hpp"

#include <thread>

namespace ketril {

void TaskPool::run(std::function<void()> task) {
    bool needThread = false;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Every waiting task needs a thread of its own, so none waits behind another.
        needThread = m_tasks.size() > m_idle;
        // Counted under the lock before the thread exists, so the destructor waits for it too.
        if (needThread) ++m_threads;
    }
    if (needThread)
        std::thread([this] { work(); }).detach();
    else
        m_wake.notify_one();
}

TaskPool::~TaskPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_threadEnded.wait(lock, [&] { return m_threads == 0; });
}

void TaskPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            if (m_idle >= m_keepIdle || m_stopping) break;
            ++m_idle;
            m_wake.wait(lock, [&] { return !m_tasks.empty() || m_stopping; });
            --m_idle;
            continue;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        // Destroys the task's captures before relocking, outside the mutex.
        task = nullptr;
        lock.lock();
    }
    // Reached only with the lock held, so the destructor cannot miss this notification.
    --m_threads;
    m_threadEnded.notify_all();
}

}  // namespace ketril

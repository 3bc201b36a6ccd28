#pragma once

// Runs tasks on a bounded set of reused threads. A task may block for long (a dialog,
// the version query, a download), so a new thread starts whenever every thread is busy,
// up to `maxThreads`; past that, tasks wait their turn in order. Threads belong to the
// pool and are joined when it is destroyed, after the queued tasks have run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ketril {

class TaskPool {
public:
    explicit TaskPool(std::size_t maxThreads = 64) : m_maxThreads(maxThreads == 0 ? 1 : maxThreads) {}
    // Runs what is queued (also what the last tasks queue), then joins every thread.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task`; it starts at once when a thread is idle or one more may be started.
    void run(std::function<void()> task);

    // Threads started so far (never more than the bound).
    [[nodiscard]] std::size_t threadCount() const;

private:
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    std::size_t m_maxThreads;
    bool m_stopping = false;
};

}  // namespace ketril

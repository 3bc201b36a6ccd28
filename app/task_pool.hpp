#pragma once

// Runs every task at once on a thread of its own, reusing idle threads. A call may
// block for long (a dialog, the version query), so a task never waits for another;
// reuse only spares each call a fresh thread, with its stack and memory arena.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ketril {

class TaskPool {
public:
    // Threads kept waiting for work at most; more end once their task is done.
    explicit TaskPool(size_t keepIdle = 8) : m_keepIdle(keepIdle) {}
    // Waits for the tasks under way to finish and the threads to end.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Starts `task` now: on an idle thread if one waits, else on a new one.
    void run(std::function<void()> task);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::condition_variable m_threadEnded;
    size_t m_idle = 0;
    size_t m_threads = 0;
    size_t m_keepIdle;
    bool m_stopping = false;
};

}  // namespace ketril

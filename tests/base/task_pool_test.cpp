/*
 * Tests the task pool. A task that blocks does not stop later tasks from running, idle threads get
 * reused, and a pool given a bound keeps to that many threads, queueing the rest. Destroying the
 * pool runs the queued tasks to completion and joins its threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "base/task_pool.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

TEST(TaskPool, ABlockedTaskNeverHoldsUpAnother) {
    TaskPool pool;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished{0};
    pool.run([&] {
        released.wait();
        ++finished;
    });
    pool.run([&] { ++finished; });
    // finished can reach 1 only through the second task while the first still waits, so the second
    // ran on another thread.
    EXPECT_TRUE(testing::eventually([&] { return finished == 1; }));
    release.set_value();
    EXPECT_TRUE(testing::eventually([&] { return finished == 2; }));
}

TEST(TaskPool, ReusesIdleThreads) {
    TaskPool pool;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        std::promise<void> done;
        pool.run([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            done.set_value();
        });
        done.get_future().wait();
        // The short pause gives the finishing thread time to go idle before the next run; fewer
        // than 20 distinct ids proves at least one reuse.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LT(threads.size(), 20u);
}

TEST(TaskPool, StaysWithinItsBoundAndRunsQueuedTasksInTurn) {
    std::atomic<int> finished{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        TaskPool pool(2);
        for (int i = 0; i < 5; ++i)
            pool.run([&] {
                released.wait();
                ++finished;
            });
        // All five tasks block, yet only two threads exist, so three are still queued when release
        // is set.
        EXPECT_EQ(pool.threadCount(), 2u);
        release.set_value();
        // Destroying the pool runs what is queued and joins its threads.
    }
    EXPECT_EQ(finished, 5);
}

}  // namespace
}  // namespace ketril

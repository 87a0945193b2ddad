// The device's thread pool: every task of a job runs exactly once, on a
// valid worker, whatever ranges the caller places the tasks in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "d3d9/src/workers.h"

namespace {

// Runs a job and checks that each index ran once and that the worker number
// was in range.
void expectEachTaskOnce(swd3d::WorkerPool& pool, int count, const std::vector<int>* ends) {
    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[size_t(count)]);
    for (int i = 0; i < count; ++i) runs[size_t(i)] = 0;
    std::atomic<int> badWorkers{0};
    auto task = [&](int index, int worker) {
        runs[size_t(index)].fetch_add(1, std::memory_order_relaxed);
        if (worker < 0 || worker >= pool.threadCount()) badWorkers.fetch_add(1, std::memory_order_relaxed);
    };
    if (ends != nullptr)
        pool.runRanges(ends->data(), task);
    else
        pool.run(count, task);
    EXPECT_EQ(badWorkers.load(), 0);
    int wrong = 0;
    for (int i = 0; i < count; ++i) wrong += runs[size_t(i)].load() != 1;
    EXPECT_EQ(wrong, 0) << "of " << count << " tasks";
}

TEST(WorkerPoolTest, RunsEveryTaskOnceWhateverTheRanges) {
    swd3d::WorkerPool pool(4);
    ASSERT_EQ(pool.threadCount(), 4);
    struct Case {
        const char* name;
        std::vector<int> ends;
    };
    const Case cases[] = {
        {"equal", {25, 50, 75, 100}},
        {"uneven, with empty ranges", {0, 90, 90, 100}},
        {"all on the last thread", {0, 0, 0, 37}},
        {"one task", {1, 1, 1, 1}},
        // Longer than a range holds: the pool falls back to equal ranges.
        {"a range beyond the limit", {3, 70000, 70001, 70010}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectEachTaskOnce(pool, c.ends.back(), &c.ends);
    }
    // Jobs of many sizes in quick succession, some too big for one round of
    // ranges.
    for (int count : {1, 2, 3, 7, 1000, 4 * 0xFFFF + 5}) {
        SCOPED_TRACE(count);
        expectEachTaskOnce(pool, count, nullptr);
    }
}

// Workers awake from one job take the next without waiting for each other,
// and those that went to sleep between jobs are woken: either way no task
// is lost or run twice, nor run by a thread late for an earlier job.
TEST(WorkerPoolTest, JobsInQuickSuccessionAndAfterAPause) {
    swd3d::WorkerPool pool(4);
    for (int job = 0; job < 3000; ++job) {
        expectEachTaskOnce(pool, 1 + job % 9, nullptr);
        if (job % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(WorkerPoolTest, OneThreadRunsTasksInOrderOnTheCaller) {
    swd3d::WorkerPool pool(1);
    std::vector<int> order;
    const std::vector<int> ends = {5};
    pool.runRanges(ends.data(), [&](int index, int worker) {
        EXPECT_EQ(worker, 0);
        order.push_back(index);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace

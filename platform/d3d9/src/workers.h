// The device's thread pool: runs a loop of independent tasks on every worker
// and on the calling thread, and returns when all of them are done.
#ifndef VELMORA_PLATFORM_D3D9_WORKERS_H
#define VELMORA_PLATFORM_D3D9_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "d3d9/src/limits.h"

namespace swd3d {

class Profile;

class WorkerPool {
public:
    // Starts one thread running body, or throws as std::thread's constructor
    // does when the system has no thread to give.
    using ThreadStarter = std::thread (*)(std::function<void()> body);

    // threadCount counts the calling thread: 1 runs everything on it. When
    // the system refuses a thread (short of address space or of processes),
    // the pool keeps half of the ones it got, down to the calling thread
    // alone, so that the rest of the device finds room, and says so in one
    // line on standard error. start replaces std::thread, so that a test can
    // refuse threads.
    explicit WorkerPool(int threadCount, ThreadStarter start = nullptr);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return int(threads_.size()) + 1; }

    // Calls task(index, worker) for every index in [0, count), where worker
    // (0 .. threadCount() - 1) names the thread running it, so tasks can use
    // per-thread scratch space without locking. Worker w takes the w-th of
    // threadCount() equal ranges of the indices first.
    template <class Task>
    void run(int count, Task&& task) {
        runErased(count, nullptr, &task, [](void* context, int index, int worker) {
            (*static_cast<std::remove_reference_t<Task>*>(context))(index, worker);
        });
    }

    // As run, with worker w taking the indices [ends[w - 1], ends[w]) first
    // (from 0 for worker 0), in order; count is ends[threadCount() - 1].
    // A thread done with its own range takes what is left of the others'
    // from their ends, so a task runs where the caller placed it unless
    // that thread falls behind. Placing tasks that touch the same memory on
    // one thread, job after job, keeps that memory in its cache: across the
    // processor's core complexes a cache line moves at several times the
    // cost of a hit in the thread's own cache.
    template <class Task>
    void runRanges(const int* ends, Task&& task) {
        runErased(ends[threadCount() - 1], ends, &task, [](void* context, int index, int worker) {
            (*static_cast<std::remove_reference_t<Task>*>(context))(index, worker);
        });
    }

    // Times every job and task into the profile from now on (null: none).
    void setProfile(Profile* profile) { profile_ = profile; }

    // The pool size asked for by VELMORA_THREADS, or every core when unset.
    static int configuredThreadCount();

private:
    using Trampoline = void (*)(void*, int, int);
    void runErased(int count, const int* ends, void* context, Trampoline trampoline);
    // Starts up to count workers (numbered from 1) until the system refuses
    // one; returns how many run. stopWorkers ends and joins them all.
    int startWorkers(int count, ThreadStarter start);
    void stopWorkers();
    void workerLoop(int worker);
    // Spins for a short while until the published generation leaves seen or
    // until done returns true; returns whether either happened. Jobs come in
    // quick succession within a frame, and waking a sleeping thread costs far
    // more than the few microseconds between them.
    template <class Done>
    static bool spinUntil(Done&& done);
    // Takes and runs tasks of the job of the given generation until none is
    // left; a worker that wakes late for a finished job takes nothing.
    void drain(uint32_t generation, void* context, Trampoline trampoline, int worker);
    // Takes one task from the front (owner) or the back of a range of the job
    // of the given generation; false when the range is empty or the job over.
    bool take(int range, uint32_t generation, bool front, int* index);
    void finishTask();

    // A range of a job's tasks: the job's generation in the upper half of
    // the word, then the next and the end of the range as offsets from its
    // first task. A task is taken only while the generation still matches,
    // so a thread late for a job can never take a task of the next one.
    struct alignas(kCacheLine) Range {
        std::atomic<uint64_t> word{0};
        std::atomic<int> first{0};
    };

    std::vector<std::thread> threads_;
    Profile* profile_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // The job being run, published under the mutex with a new generation.
    // Workers that are awake read it without the lock: one that reads the
    // context or trampoline of a later job than the generation it saw finds
    // that generation's tasks all taken, and runs nothing.
    std::atomic<void*> context_{nullptr};
    std::atomic<Trampoline> trampoline_{nullptr};
    bool stopping_ = false;
    // The current job's generation, written under the mutex last of all, so
    // that workers watching for the next job without the lock see the job
    // complete.
    std::atomic<uint32_t> published_{0};
    // One range for each thread.
    std::unique_ptr<Range[]> ranges_;
    // Tasks of the current job not yet finished; the caller returns at 0,
    // without waiting for workers that never woke up for this job.
    alignas(kCacheLine) std::atomic<int> remaining_{0};
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_WORKERS_H

// The device's thread pool: runs a loop of independent tasks on every worker
// and on the calling thread, and returns when all of them are done.
#ifndef VELMORA_PLATFORM_D3D9_WORKERS_H
#define VELMORA_PLATFORM_D3D9_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace swd3d {

class Profile;

class WorkerPool {
public:
    // threadCount counts the calling thread: 1 runs everything on it.
    explicit WorkerPool(int threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return int(threads_.size()) + 1; }

    // Calls task(index, worker) for every index in [0, count), where worker
    // (0 .. threadCount() - 1) names the thread running it, so tasks can use
    // per-thread scratch space without locking.
    template <class Task>
    void run(int count, Task&& task) {
        runErased(count, &task, [](void* context, int index, int worker) {
            (*static_cast<Task*>(context))(index, worker);
        });
    }

    // Times every job and task into the profile from now on (null: none).
    void setProfile(Profile* profile) { profile_ = profile; }

    // The pool size asked for by VELMORA_THREADS, or every core when unset.
    static int configuredThreadCount();

private:
    using Trampoline = void (*)(void*, int, int);
    void runErased(int count, void* context, Trampoline trampoline);
    void workerLoop(int worker);
    // Spins for a short while until the ticket's generation leaves seen or
    // until done returns true; returns whether either happened. Jobs come in
    // quick succession within a frame, and waking a sleeping thread costs far
    // more than the few microseconds between them.
    template <class Done>
    static bool spinUntil(Done&& done);
    // Takes and runs tasks of the job of the given generation until none is
    // left; a worker that wakes late for a finished job takes nothing.
    void drain(uint32_t generation, void* context, Trampoline trampoline, int count, int worker);

    std::vector<std::thread> threads_;
    Profile* profile_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // The job being run, published under the mutex with a new generation.
    void* context_ = nullptr;
    Trampoline trampoline_ = nullptr;
    int count_ = 0;
    uint32_t generation_ = 0;
    bool stopping_ = false;
    // The job's generation in the upper half and the next task in the lower:
    // a task is taken only while the generation still matches.
    std::atomic<uint64_t> ticket_{0};
    // Tasks of the current job not yet finished; the caller returns at 0,
    // without waiting for workers that never woke up for this job.
    std::atomic<int> remaining_{0};
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_WORKERS_H

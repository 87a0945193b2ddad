#include "d3d9/src/workers.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "d3d9/src/limits.h"
#include "d3d9/src/profile.h"

namespace swd3d {
namespace {

// How long a thread keeps looking for work, or for the end of a job, before
// it goes to sleep.
constexpr auto kSpinTime = std::chrono::microseconds(1000);

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

template <class Done>
bool WorkerPool::spinUntil(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            pause();
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // On a busy machine a spinning thread may hold the core that a
        // thread with work is waiting for: let it run.
        std::this_thread::yield();
    }
}

int WorkerPool::configuredThreadCount() {
    int cores = int(std::thread::hardware_concurrency());
    int count = cores > 0 ? cores : 1;
    if (const char* setting = getenv("VELMORA_THREADS")) {
        char* end = nullptr;
        long asked = strtol(setting, &end, 10);
        if (end != setting && *end == '\0' && asked >= 1) count = int(std::min<long>(asked, kMaxThreads));
    }
    return std::min(count, kMaxThreads);
}

WorkerPool::WorkerPool(int threadCount) {
    int extra = std::max(1, std::min(threadCount, kMaxThreads)) - 1;
    threads_.reserve(extra);
    for (int i = 0; i < extra; ++i) threads_.emplace_back([this, i] { workerLoop(i + 1); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::drain(uint32_t generation, void* context, Trampoline trampoline, int count, int worker) {
    uint64_t ticket = ticket_.load(std::memory_order_relaxed);
    for (;;) {
        if (uint32_t(ticket >> 32) != generation || int(uint32_t(ticket)) >= count) return;
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) continue;
        if (profile_ != nullptr) {
            const int64_t start = Profile::now();
            trampoline(context, int(uint32_t(ticket)), worker);
            profile_->taskDone(worker, Profile::now() - start);
        } else {
            trampoline(context, int(uint32_t(ticket)), worker);
        }
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
        ticket = ticket_.load(std::memory_order_relaxed);
    }
}

void WorkerPool::runErased(int count, void* context, Trampoline trampoline) {
    if (count <= 0) return;
    if (threads_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) trampoline(context, i, 0);
        return;
    }
    const int64_t start = profile_ != nullptr ? Profile::now() : 0;
    uint32_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = ++generation_;
        context_ = context;
        trampoline_ = trampoline;
        count_ = count;
        remaining_.store(count, std::memory_order_relaxed);
        ticket_.store(uint64_t(generation) << 32, std::memory_order_release);
    }
    wake_.notify_all();
    drain(generation, context, trampoline, count, 0);
    const int64_t drained = profile_ != nullptr ? Profile::now() : 0;
    if (!spinUntil([this] { return remaining_.load(std::memory_order_acquire) == 0; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return remaining_.load(std::memory_order_acquire) == 0; });
    }
    if (profile_ != nullptr) {
        const int64_t end = Profile::now();
        profile_->jobDone(end - start, end - drained);
    }
}

void WorkerPool::workerLoop(int worker) {
    uint32_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The ticket carries each new job's generation, so a worker can watch
        // for the next job without the lock before it sleeps.
        lock.unlock();
        spinUntil([&] { return uint32_t(ticket_.load(std::memory_order_relaxed) >> 32) != seen; });
        lock.lock();
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        void* context = context_;
        Trampoline trampoline = trampoline_;
        int count = count_;
        lock.unlock();
        drain(seen, context, trampoline, count, worker);
        lock.lock();
    }
}

}  // namespace swd3d

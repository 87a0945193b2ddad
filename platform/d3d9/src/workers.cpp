#include "d3d9/src/workers.h"

#include <stdlib.h>

#include <algorithm>

#include "d3d9/src/limits.h"

namespace swd3d {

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

void WorkerPool::drain(int worker) {
    for (;;) {
        int index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= count_) return;
        trampoline_(context_, index, worker);
    }
}

void WorkerPool::runErased(int count, void* context, Trampoline trampoline) {
    if (count <= 0) return;
    if (threads_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) trampoline(context, i, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = context;
        trampoline_ = trampoline;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        busy_ = int(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    drain(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
}

void WorkerPool::workerLoop(int worker) {
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        lock.unlock();
        drain(worker);
        lock.lock();
        if (--busy_ == 0) done_.notify_one();
    }
}

}  // namespace swd3d

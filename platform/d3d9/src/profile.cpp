/*
 * Splits the calling thread's time among phases and prints per-frame averages. Each enter charges
 * the interval since the previous one to the phase being left, so the phases' times join without
 * gaps. jobDone and taskDone add to whichever phase is current, so a job must be recorded before
 * the phase changes. endFrame counts frames and, when enough have passed, reports and starts
 * afresh.
 */
#include "d3d9/src/profile.h"

#include <stdio.h>
#include <stdlib.h>

namespace swd3d {
namespace {

// Indexed by Phase, so the order must follow the enum.
const char* const kPhaseNames[int(Phase::Count)] = {"outside", "draw", "vertex", "setup", "raster", "present"};

double milliseconds(int64_t nanoseconds, int frames) { return double(nanoseconds) / 1e6 / frames; }

}  // namespace

std::unique_ptr<Profile> Profile::fromEnvironment(int threadCount) {
    const char* setting = getenv("VELMORA_PROFILE");
    if (setting == nullptr) return nullptr;
    char* end = nullptr;
    long frames = strtol(setting, &end, 10);
    // Rejects empty text and trailing characters such as "60x"; strtol saturates on overflow,
    // which the upper limit catches.
    if (end == setting || *end != '\0' || frames < 1 || frames > 1000000) return nullptr;
    return std::make_unique<Profile>(threadCount, int(frames));
}

Profile::Profile(int threadCount, int framesPerReport)
    : threadCount_(threadCount),
      framesPerReport_(framesPerReport),
      frameStart_(now()),
      since_(frameStart_),
      threads_(size_t(threadCount)) {}

Phase Profile::enter(Phase phase) {
    const int64_t t = now();
    phases_[int(current_)].scope += t - since_;
    since_ = t;
    const Phase left = current_;
    current_ = phase;
    return left;
}

void Profile::jobDone(int64_t wall, int64_t tail) {
    PhaseTotals& totals = phases_[int(current_)];
    totals.jobWall += wall;
    totals.tail += tail;
    ++totals.jobs;
}

void Profile::endFrame() {
    const int64_t t = now();
    frameWall_ += t - frameStart_;
    frameStart_ = t;
    if (++frames_ < framesPerReport_) return;
    enter(current_);  // brings the current phase's time up to now
    report();
    reset();
}

void Profile::report() const {
    const int n = frames_;
    fprintf(stderr, "device profile: %d frames on %d threads, %.3f ms per frame\n", n, threadCount_,
            milliseconds(frameWall_, n));
    fprintf(stderr, "%-8s %9s %7s %9s %9s %9s %6s %9s\n", "phase", "ms", "jobs", "job ms", "serial ms",
            "busy ms", "use %", "tail ms");
    for (int p = 0; p < int(Phase::Count); ++p) {
        const PhaseTotals& totals = phases_[p];
        int64_t busy = 0;
        for (const ThreadTotals& thread : threads_) busy += thread.busy[p];
        // The thread time available during the jobs: 10 ms of jobs on 4 threads gives 40 ms, so 30
        // ms busy prints as 75 %.
        const double capacity = double(totals.jobWall) * threadCount_;
        fprintf(stderr, "%-8s %9.3f %7.1f %9.3f %9.3f %9.3f %6.1f %9.3f\n", kPhaseNames[p],
                milliseconds(totals.scope, n), double(totals.jobs) / n, milliseconds(totals.jobWall, n),
                milliseconds(totals.scope - totals.jobWall, n), milliseconds(busy, n),
                capacity > 0 ? 100.0 * double(busy) / capacity : 0.0, milliseconds(totals.tail, n));
    }
    fprintf(stderr, "busy ms per frame by thread:");
    for (const ThreadTotals& thread : threads_) {
        int64_t busy = 0;
        for (int64_t b : thread.busy) busy += b;
        fprintf(stderr, " %.2f", milliseconds(busy, n));
    }
    fprintf(stderr, "\n");
}

// Keeps current_, since_ and frameStart_, so timing runs on unbroken and the time spent printing
// falls into the next report. No task may be running, since the threads' slots are cleared without
// a lock.
void Profile::reset() {
    frames_ = 0;
    frameWall_ = 0;
    for (PhaseTotals& totals : phases_) totals = PhaseTotals();
    for (ThreadTotals& thread : threads_) thread = ThreadTotals();
}

}  // namespace swd3d

// Optional timing of the device's work, for finding the critical path of a
// frame. With VELMORA_PROFILE=N in the environment the device prints to
// standard error, every N presented frames, per phase and per frame: the
// calling thread's time in the phase, the wall time of the parallel jobs it
// ran and how busy the threads were in them, and at the end each thread's
// busy time. Unset (the default) nothing is measured: the device holds no
// profile and every hook is one test of a null pointer.
#ifndef VELMORA_PLATFORM_D3D9_PROFILE_H
#define VELMORA_PLATFORM_D3D9_PROFILE_H

#include <stdint.h>

#include <chrono>
#include <memory>
#include <vector>

#include "d3d9/src/limits.h"

namespace swd3d {

// The stages a frame's work passes through on the calling thread. Outside
// is everything between the device's calls: the application's own work.
// Setup includes binning, and the vertex shading of the draws whose set-up
// chunks shade their own vertices; Present is the hand-over of the finished
// picture to the window.
enum class Phase : int { Outside, Draw, Vertex, Setup, Raster, Present, Count };

class Profile {
public:
    // A profile when VELMORA_PROFILE names a frame count, else null.
    static std::unique_ptr<Profile> fromEnvironment(int threadCount);
    Profile(int threadCount, int framesPerReport);

    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // The calling thread moves to another phase; returns the one it left.
    Phase enter(Phase phase);
    Phase current() const { return current_; }

    // A parallel job of the current phase took wall nanoseconds, of which
    // the caller spent tail waiting for other threads after it found no
    // task left.
    void jobDone(int64_t wall, int64_t tail);
    // A thread ran one task of the current job for the given nanoseconds.
    // Each thread writes only its own slot.
    void taskDone(int worker, int64_t busy) { threads_[size_t(worker)].busy[int(current_)] += busy; }

    // A frame was presented: counts it and prints the report when due.
    void endFrame();

private:
    void report() const;
    void reset();

    struct PhaseTotals {
        int64_t scope = 0;    // the caller's wall time in the phase
        int64_t jobWall = 0;  // wall time of its parallel jobs
        int64_t tail = 0;     // of which the caller waited for the last tasks
        int64_t jobs = 0;
    };
    // Padded so that threads adding to their own totals share no cache line.
    struct alignas(kCacheLine) ThreadTotals {
        int64_t busy[int(Phase::Count)] = {};
    };

    int threadCount_;
    int framesPerReport_;
    int frames_ = 0;
    int64_t frameStart_;
    int64_t frameWall_ = 0;
    Phase current_ = Phase::Outside;
    int64_t since_;
    PhaseTotals phases_[int(Phase::Count)];
    std::vector<ThreadTotals> threads_;
};

// Runs the enclosing block in a phase and returns to the previous one at its
// end; does nothing without a profile.
class PhaseScope {
public:
    PhaseScope(Profile* profile, Phase phase)
        : profile_(profile), previous_(profile != nullptr ? profile->enter(phase) : Phase::Outside) {}
    ~PhaseScope() {
        if (profile_ != nullptr) profile_->enter(previous_);
    }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    Profile* profile_;
    Phase previous_;
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_PROFILE_H

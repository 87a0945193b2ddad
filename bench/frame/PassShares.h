// What each pass of the frame costs. The device records draws and runs them
// at Present, so timing around the passes would measure recording alone.
// Instead whole frames are timed that stop after ever more passes, and a
// pass's share is the difference between the median frame time with it and
// without it.
#ifndef VELMORA_BENCH_FRAME_PASSSHARES_H
#define VELMORA_BENCH_FRAME_PASSSHARES_H

#include <functional>
#include <vector>

#include "bench/frame/Frames.h"
#include "bench/frame/Statistics.h"

struct PassShare {
    PassName name;
    // Median frame with this pass minus median frame without it.
    double ms = 0.0;
};

struct PassShares {
    int rounds = 0;
    // Frames with no pass between clear and present.
    FrameStatistics bare;
    // The program's full frame, drawn in the same rounds.
    FrameStatistics full;
    std::vector<PassShare> passes;
};

// Draws rounds rounds; each draws one frame of every kind (no pass, the
// first pass, the first two, ..., the full frame at timeOfRound(round)) in
// an order that rotates from round to round, so that load changing over the
// run and the effect of the frame before fall on every kind alike. With no
// rounds it draws nothing and only names the passes.
PassShares measurePassShares(const BenchScene& scene, int rounds,
                             const std::function<float(int)>& timeOfRound);

#endif  // VELMORA_BENCH_FRAME_PASSSHARES_H

// The command line of velmora-bench: how many frames, at which animation
// time, on how many threads and at which back-buffer size, and how to print.
#ifndef VELMORA_BENCH_FRAME_OPTIONS_H
#define VELMORA_BENCH_FRAME_OPTIONS_H

#include <string>

struct BenchOptions {
    // Timed frames of the main run.
    int frames = 500;
    // Untimed frames before them, so that first-touch costs stay out.
    int warmup = 10;
    // Rounds of the pass-share measurement; 0 leaves it out.
    int passRounds = 100;
    // Animated with a fixed step of 1/60 s per frame, or at fixed time.
    bool animate = true;
    float time = 0.0f;
    // Device worker threads; 0 means every core.
    int threads = 0;
    // The back buffer (the window's client area).
    int width = 624;
    int height = 441;
    bool csv = false;
    bool quiet = false;
    // Print the resident set every 10,000 frames of the main run.
    bool soakReport = false;
    bool help = false;
};

// Reads argv into options. On a bad argument returns false with a message
// naming it in error; options is then partly filled and must not be used.
bool parseBenchOptions(int argc, const char* const* argv, BenchOptions* options,
                       std::string* error);

// The usage text, ending in a line feed.
const char* benchUsage();

#endif  // VELMORA_BENCH_FRAME_OPTIONS_H

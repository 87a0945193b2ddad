// velmora-bench: the demonstration's frame rate without a display.
//
// It starts the program as velmora does (at a chosen back-buffer size and
// thread count), draws the timed frames with the frame loop's own steps at
// an animation time it controls, and prints frame rates, frame-time spread,
// start-up time, memory and the share of each pass. The program's status
// line is never printed. See benchUsage() for the options.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/frame/Frames.h"
#include "bench/frame/Process.h"
#include "bench/frame/Options.h"
#include "bench/frame/PassShares.h"
#include "bench/frame/Report.h"
#include "bench/frame/Startup.h"
#include "bench/frame/Statistics.h"
#include "tools/headless/Headless.h"

namespace {

const double animationStep = 1.0 / 60.0;
const int soakReportInterval = 10000;

// The device reads its pool size when it is created.
int chooseThreads(const BenchOptions& options) {
    int threads = options.threads;
    if (threads == 0) threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    setenv("VELMORA_THREADS", std::to_string(threads).c_str(), 1);
    return threads;
}

// The animation time of the index-th frame drawn (counting untimed ones).
float frameTime(const BenchOptions& options, int index) {
    if (!options.animate) return options.time;
    return static_cast<float>(index * animationStep);
}

// The main run: untimed frames, then the timed ones, each timed alone.
void runFrames(const BenchScene& scene, BenchResult* result) {
    const BenchOptions& options = result->options;
    // Soak reports go beside a CSV record, not into it.
    FILE* soakOut = options.csv ? stderr : stdout;
    for (int frame = 0; frame < options.warmup; ++frame) {
        drawFrame(scene, frameTime(options, frame));
    }
    // Every sample's place is touched now, so that the resident set
    // measured before and after the run is the renderer's alone.
    std::vector<double> milliseconds(options.frames, 0.0);
    result->residentBeforeMiB = residentMiB();

    double processorStart = processorSeconds();
    auto runStart = std::chrono::steady_clock::now();
    for (int frame = 0; frame < options.frames; ++frame) {
        auto start = std::chrono::steady_clock::now();
        drawFrame(scene, frameTime(options, options.warmup + frame));
        std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        milliseconds[frame] = elapsed.count();
        if (options.soakReport && (frame + 1) % soakReportInterval == 0) {
            fprintf(soakOut, "frame %d: resident %.1f MiB\n", frame + 1, residentMiB());
            fflush(soakOut);
        }
    }
    std::chrono::duration<double> run = std::chrono::steady_clock::now() - runStart;
    result->runSeconds = run.count();
    result->processorMsPerFrame = (processorSeconds() - processorStart) * 1000.0 / options.frames;
    result->residentAfterMiB = residentMiB();
    result->frames = summarize(std::move(milliseconds));
}

}  // namespace

int main(int argc, char** argv) {
    BenchResult result;
    std::string error;
    if (!parseBenchOptions(argc, argv, &result.options, &error)) {
        fprintf(stderr, "velmora-bench: %s\n%s", error.c_str(), benchUsage());
        return 2;
    }
    const BenchOptions& options = result.options;
    if (options.help) {
        printf("%s", benchUsage());
        return 0;
    }
    if (!moveToExecutableDirectory()) {
        fprintf(stderr, "velmora-bench: cannot find its own directory\n");
        return 1;
    }
    forgetDisplay();
    result.threads = chooseThreads(options);

    BenchScene scene;
    if (!startBenchScene(options.width, options.height, options.quiet, &scene, &result.startup,
                         &error)) {
        fprintf(stderr, "velmora-bench: %s\n", error.c_str());
        return 1;
    }
    runFrames(scene, &result);
    result.passShares = measurePassShares(scene, options.passRounds, [&](int round) {
        return frameTime(options, round);
    });
    // The kernel updates its high-water mark lazily, so it can trail the
    // resident sets read along the way; and pages reclaimed in the meantime
    // can leave the set read now below the one read after the frames.
    result.peakResidentMiB =
        std::max({peakResidentMiB(), residentMiB(), result.residentBeforeMiB, result.residentAfterMiB});

    if (options.csv) {
        printCsv(stdout, result);
    } else {
        printReport(stdout, result);
    }
    return 0;
}

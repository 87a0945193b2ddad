// The bench's results, for people or as one CSV record.
#ifndef VELMORA_BENCH_FRAME_REPORT_H
#define VELMORA_BENCH_FRAME_REPORT_H

#include <stdio.h>

#include "bench/frame/Options.h"
#include "bench/frame/PassShares.h"
#include "bench/frame/Startup.h"
#include "bench/frame/Statistics.h"

struct BenchResult {
    BenchOptions options;
    // The device threads asked for.
    int threads = 0;
    // Milliseconds of every timed frame of the main run.
    FrameStatistics frames;
    // Wall-clock time of the whole main run.
    double runSeconds = 0.0;
    // Processor time of all threads in the main run, per frame.
    double processorMsPerFrame = 0.0;
    StartupTimes startup;
    double peakResidentMiB = 0.0;
    // Around the main run.
    double residentBeforeMiB = 0.0;
    double residentAfterMiB = 0.0;
    // Measured when its rounds are more than 0; the passes are named even
    // when they were not measured.
    PassShares passShares;
};

double overallFps(const BenchResult& result);

void printReport(FILE* out, const BenchResult& result);

// A header line and a line of values. The pass columns (ms_no_passes, then
// ms_<key> for each pass) are left empty when the shares were not measured.
void printCsv(FILE* out, const BenchResult& result);

#endif  // VELMORA_BENCH_FRAME_REPORT_H

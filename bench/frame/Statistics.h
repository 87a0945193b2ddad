// Order statistics of frame times, reported the way timings are best read:
// minimum, quartiles, median, 95th percentile and maximum, never one run.
#ifndef VELMORA_BENCH_FRAME_STATISTICS_H
#define VELMORA_BENCH_FRAME_STATISTICS_H

#include <vector>

struct FrameStatistics {
    int count = 0;
    double min = 0.0;
    double p25 = 0.0;
    double median = 0.0;
    double p75 = 0.0;
    double p95 = 0.0;
    double max = 0.0;
};

// The value at fraction q (0..1) of the sorted samples, interpolating
// linearly between the two nearest ranks; 0 for no samples.
double percentile(const std::vector<double>& sorted, double q);

// Summarises the samples, given in any order and sorted in place, so that
// a caller moving its samples in allocates nothing. All fields are 0 when
// there are none.
FrameStatistics summarize(std::vector<double> samples);

#endif  // VELMORA_BENCH_FRAME_STATISTICS_H

/*
 * Sorts the samples once and reads the order statistics off the sorted array.
 */
#include "bench/frame/Statistics.h"

#include <algorithm>

double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    // For 5 samples and q = 0.95 the rank is 3.8, so the result lies 0.8 of the way from sorted[3]
    // to sorted[4].
    double rank = q * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(rank);
    // The last sample has no neighbour above it to interpolate with.
    if (below + 1 >= sorted.size()) return sorted.back();
    double fraction = rank - static_cast<double>(below);
    return sorted[below] + (sorted[below + 1] - sorted[below]) * fraction;
}

FrameStatistics summarize(std::vector<double> sorted) {
    FrameStatistics statistics;
    if (sorted.empty()) return statistics;
    std::sort(sorted.begin(), sorted.end());
    statistics.count = static_cast<int>(sorted.size());
    statistics.min = sorted.front();
    statistics.p25 = percentile(sorted, 0.25);
    statistics.median = percentile(sorted, 0.5);
    statistics.p75 = percentile(sorted, 0.75);
    statistics.p95 = percentile(sorted, 0.95);
    statistics.max = sorted.back();
    return statistics;
}

#include "bench/frame/Statistics.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameStatistics, InterpolatesBetweenRanksOfUnsortedSamples) {
    // Sorted: 1 2 3 4 5 6 7 8 9 10.
    FrameStatistics statistics = summarize({7, 3, 10, 1, 5, 2, 8, 4, 9, 6});
    EXPECT_EQ(statistics.count, 10);
    EXPECT_DOUBLE_EQ(statistics.min, 1.0);
    EXPECT_DOUBLE_EQ(statistics.p25, 3.25);
    EXPECT_DOUBLE_EQ(statistics.median, 5.5);
    EXPECT_DOUBLE_EQ(statistics.p75, 7.75);
    EXPECT_DOUBLE_EQ(statistics.p95, 9.55);
    EXPECT_DOUBLE_EQ(statistics.max, 10.0);
}

TEST(FrameStatistics, OddCountHasItsMiddleSampleAsMedian) {
    EXPECT_DOUBLE_EQ(summarize({4, 100, 1}).median, 4.0);
}

TEST(FrameStatistics, OneSampleIsEveryStatistic) {
    FrameStatistics statistics = summarize({2.5});
    EXPECT_DOUBLE_EQ(statistics.min, 2.5);
    EXPECT_DOUBLE_EQ(statistics.p95, 2.5);
    EXPECT_DOUBLE_EQ(statistics.max, 2.5);
}

TEST(FrameStatistics, NoSamplesGiveZeros) {
    FrameStatistics statistics = summarize({});
    EXPECT_EQ(statistics.count, 0);
    EXPECT_DOUBLE_EQ(statistics.median, 0.0);
    EXPECT_DOUBLE_EQ(percentile({}, 0.5), 0.0);
}

}  // namespace

// The frame-rate counter against a tick count that the test sets: the
// counter's own file is linked with this fake in place of the platform's.
#include "app/FpsCounter.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

DWORD fakeTick = 0;

}  // namespace

extern "C" DWORD WINAPI GetTickCount(void) { return fakeTick; }

namespace {

void countFrames(FpsCounter& counter, int frames) {
    for (int i = 0; i < frames; ++i) counter.update();
}

TEST(FpsCounter, StartsAtTheConstructionTick) {
    fakeTick = 5000;
    FpsCounter counter;
    EXPECT_EQ(counter.lastTick, 5000);
    EXPECT_EQ(counter.frameCount, 0);
    EXPECT_EQ(counter.getFps(), 0.0f);
}

// The first 19 frames show no rate; the 20th computes a whole number of
// frames per second, truncated.
TEST(FpsCounter, RateEveryTwentyFramesAsWholeNumber) {
    fakeTick = 1000;
    FpsCounter counter;
    fakeTick = 1333;
    countFrames(counter, 19);
    EXPECT_EQ(counter.getFps(), 0.0f);
    EXPECT_EQ(counter.frameCount, 19);
    counter.update();
    EXPECT_EQ(counter.getFps(), 60.0f);  // 20000 / 333 = 60.06
    EXPECT_EQ(counter.frameCount, 0);
    EXPECT_EQ(counter.lastTick, 1333);

    fakeTick = 1333 + 7;
    countFrames(counter, 20);
    EXPECT_EQ(counter.getFps(), 2857.0f);  // 20000 / 7 = 2857.1
}

// Twenty frames within one tick leave the rate alone; the frames go on
// counting and the next rate uses the full count.
TEST(FpsCounter, FramesWithinOneTickKeepCounting) {
    fakeTick = 200;
    FpsCounter counter;
    countFrames(counter, 25);
    EXPECT_EQ(counter.getFps(), 0.0f);
    EXPECT_EQ(counter.frameCount, 25);
    fakeTick = 300;
    counter.update();
    EXPECT_EQ(counter.getFps(), 260.0f);  // 26000 / 100
    EXPECT_EQ(counter.frameCount, 0);
}

// The tick count turning negative as a signed number, and wrapping in 32
// bits, are both just time passing.
TEST(FpsCounter, TickCountPassingTheSignAndWrapping) {
    const DWORD starts[] = {0x7FFFFFF0u, 0xFFFFFFF0u};
    for (DWORD start : starts) {
        fakeTick = start;
        FpsCounter counter;
        fakeTick = start + 40;
        countFrames(counter, 20);
        EXPECT_EQ(counter.getFps(), 500.0f) << std::hex << start;
        EXPECT_EQ(counter.lastTick, static_cast<int32_t>(start + 40));
    }
}

}  // namespace

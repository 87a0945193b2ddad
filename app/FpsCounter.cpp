#include "app/FpsCounter.h"

#include <windows.h>

namespace {

const int32_t framesPerUpdate = 20;

}  // namespace

FpsCounter::FpsCounter()
    : lastTick(static_cast<int32_t>(GetTickCount())), frameCount(0), fps(0.0f) {}

void FpsCounter::update() {
    frameCount += 1;
    if (frameCount < framesPerUpdate) return;
    // Within one tick no time has passed to divide by: the frames go on
    // counting and the next rate uses them all. The ticks are compared by
    // their difference, so that the count passing 2^31 milliseconds (when
    // it turns negative as a signed number) does not stop the updates.
    int32_t now = static_cast<int32_t>(GetTickCount());
    int32_t elapsed =
        static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(lastTick));
    if (elapsed <= 0) return;
    fps = static_cast<float>((frameCount * 1000) / elapsed);
    lastTick = now;
    frameCount = 0;
}

float FpsCounter::getFps() { return fps; }

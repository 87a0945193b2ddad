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
    // counting and the next rate uses them all.
    int32_t now = static_cast<int32_t>(GetTickCount());
    if (now <= lastTick) return;
    fps = static_cast<float>((frameCount * 1000) / (now - lastTick));
    lastTick = now;
    frameCount = 0;
}

float FpsCounter::getFps() { return fps; }

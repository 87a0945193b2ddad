// Frames per second from the millisecond tick count, refreshed at most once
// every 20 frames.
#ifndef VELMORA_APP_FPSCOUNTER_H
#define VELMORA_APP_FPSCOUNTER_H

#include <stdint.h>

class FpsCounter {
public:
    FpsCounter();

    // Counts one frame; every 20 frames or more, once the tick count has
    // moved on, recomputes the rate from the frames counted.
    void update();
    float getFps();

    // The tick count of the last rate update (at first, of construction).
    int32_t lastTick;
    // Frames counted since then.
    int32_t frameCount;
    // The last rate computed, a whole number; 0 until the first update.
    float fps;
};

#endif  // VELMORA_APP_FPSCOUNTER_H

// The frames the bench draws: the program's own frame at a given animation
// time, and partial frames that run only the first passes of it, for
// telling what each pass costs.
#ifndef VELMORA_BENCH_FRAME_FRAMES_H
#define VELMORA_BENCH_FRAME_FRAMES_H

#include <string>

#include "bench/frame/Startup.h"

// The frame loop's steps for one frame at animation time t: pump the
// messages, bind and clear the surfaces, animate and draw the demonstration,
// present. It prints nothing.
void drawFrame(const BenchScene& scene, float t);

// The passes of a frame in the scene's order: the depth pre-pass, the
// shadow volumes, then one lighting pass per surface shader (each run for
// every light, as in the full frame).
int passCount(const BenchScene& scene);

// A pass's short key (for column names) and its name for people.
struct PassName {
    std::string key;
    std::string label;
};
PassName passName(const BenchScene& scene, int pass);

// A frame like drawFrame that runs only passes 0 .. passes - 1 (0: nothing
// between clear and present). It draws the demonstration as the last
// drawFrame left it animated, with the matrices that frame computed.
void drawPartialFrame(const BenchScene& scene, int passes);

#endif  // VELMORA_BENCH_FRAME_FRAMES_H

// The program's start-up and the steps of one frame, shared by the entry
// point and by tools that drive frames themselves.
#ifndef VELMORA_APP_FRAMELOOP_H
#define VELMORA_APP_FRAMELOOP_H

#include <windows.h>

class FpsCounter;
class Renderer;
struct Demonstration;

// Clock cycles that the shadow pass spends in the current frame; the frame
// loop sets it to 0 before each frame's work and prints it after.
extern double volumeCycles;

// The processor's time-stamp counter in clock cycles (on a processor
// without one, a monotonic count of nanoseconds).
double readCycleCounter();

// What the entry point creates at start-up; it all lives until the process
// ends.
struct Application {
    Renderer* renderer;
    Demonstration* demonstration;
    FpsCounter* fpsCounter;
    // The tick count at the end of start-up; the animation time counts from it.
    DWORD startTick;
};

// The cycle intervals of one frame, both from the start of its work: cpu to
// the end of its drawing calls, gpu until it was presented.
struct FrameCycles {
    double cpu;
    double gpu;
};

// Creates the window and device, then the demonstration's content, then the
// frame-rate counter. Returns false, with the demonstration not started,
// when no usable Direct3D 9 device could be created.
bool startApplication(Application* application);

// True while the Escape key is down, in the window or on the console.
bool escapePressed();

// The frame loop's steps before a frame's work: pump the messages, bind the
// back buffer and the depth-stencil surface, clear colour to black, depth
// to 1.0 and stencil to 128, and reset volumeCycles.
void beginFrame(Renderer* renderer);

// One frame up to its presentation: beginFrame, then the demonstration
// animated and drawn at the time since start-up, then present.
FrameCycles renderFrame(Application* application);

// The same frame at a chosen animation time t (seconds), for tools that
// drive frames themselves.
FrameCycles renderFrameAt(Renderer* renderer, Demonstration* demonstration, float t);

// Counts the frame and prints the status line that overwrites itself.
void reportFrame(Application* application, const FrameCycles& cycles);

#endif  // VELMORA_APP_FRAMELOOP_H

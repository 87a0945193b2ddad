#include "app/FrameLoop.h"

#include <stdint.h>
#include <stdio.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <time.h>
#endif

#include "app/Demonstration.h"
#include "app/FpsCounter.h"
#include "render/Renderer.h"

double volumeCycles = 0.0;

double readCycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<double>(static_cast<int64_t>(__rdtsc()));
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
#endif
}

namespace {

const int windowWidth = 640;
const int windowHeight = 480;
const D3DCOLOR clearColor = 0;
const DWORD clearStencil = 128;

// The frame's work from the cycle reading start on: the demonstration's
// step at time t, then present.
FrameCycles drawAndPresent(Renderer* renderer, Demonstration* demonstration, float t,
                           double start) {
    stepDemonstration(demonstration, renderer, t);
    FrameCycles cycles;
    cycles.cpu = readCycleCounter() - start;
    renderer->present();
    cycles.gpu = readCycleCounter() - start;
    return cycles;
}

}  // namespace

bool startApplication(Application* application) {
    // Value-initialising the renderer fills it with zeros, as init expects.
    application->renderer = new Renderer();
    application->renderer->init(windowWidth, windowHeight);
    // createDevice makes the depth surface last, so it exists only when
    // every step before it succeeded.
    if (application->renderer->depthSurface == NULL) return false;
    application->demonstration = startDemonstration(application->renderer);
    application->fpsCounter = new FpsCounter();
    application->startTick = GetTickCount();
    return true;
}

bool escapePressed() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }

void beginFrame(Renderer* renderer) {
    renderer->pumpMessages();
    renderer->getDevice()->SetRenderTarget(0, renderer->backBuffer);
    renderer->getDevice()->SetDepthStencilSurface(renderer->depthSurface);
    renderer->clear(clearColor, clearStencil);
    volumeCycles = 0.0;
}

FrameCycles renderFrame(Application* application) {
    Renderer* renderer = application->renderer;
    beginFrame(renderer);
    double start = readCycleCounter();
    int32_t elapsed = static_cast<int32_t>(GetTickCount() - application->startTick);
    float t = static_cast<float>(elapsed) * 0.001f;
    return drawAndPresent(renderer, application->demonstration, t, start);
}

FrameCycles renderFrameAt(Renderer* renderer, Demonstration* demonstration, float t) {
    beginFrame(renderer);
    return drawAndPresent(renderer, demonstration, t, readCycleCounter());
}

void reportFrame(Application* application, const FrameCycles& cycles) {
    application->fpsCounter->update();
    double fps = application->fpsCounter->getFps();
    printf("cpu:%6.3f  gpu:%6.3f  volumes:%6.3f  fps:%5.2f    \r", cycles.cpu * 1e-6,
           cycles.gpu * 1e-6, volumeCycles * 1e-6, fps);
    // The line has no line feed, so it is pushed out to the console here.
    fflush(stdout);
}

// The frame loop's steps against the recording device, with the
// demonstration played by the test: what a frame asks of the device and in
// which order, and the status line it prints.
#include "app/FrameLoop.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/Demonstration.h"
#include "app/FpsCounter.h"
#include "recording_device.h"
#include "render/Renderer.h"

namespace {

// What the demonstration's frame step saw when it was called.
struct StepSeen {
    int steps = 0;
    float t = -1.0f;
    double volumeCycles = -1.0;
    std::vector<std::string> callsBefore;
};
StepSeen seen;
recording::Device* stepDevice = NULL;

// Stands for the demonstration: only its address is handed around.
char demonstrationToken;

}  // namespace

// The demonstration of the test prints one line at start-up; its frame step
// draws an empty scene and adds to the volume figure, as the shadow pass does.
Demonstration* startDemonstration(Renderer*) {
    printf("demonstration started\n");
    return reinterpret_cast<Demonstration*>(&demonstrationToken);
}

void stepDemonstration(Demonstration* demonstration, Renderer* renderer, float t) {
    EXPECT_EQ(demonstration, reinterpret_cast<Demonstration*>(&demonstrationToken));
    ++seen.steps;
    seen.t = t;
    seen.volumeCycles = volumeCycles;
    seen.callsBefore = stepDevice->calls;
    renderer->beginScene();
    volumeCycles += 2.5e6;
    renderer->endScene();
}

namespace {

const bool noDisplay = [] {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

class FrameLoopTest : public testing::Test {
protected:
    void SetUp() override {
        recording::nextDirect3D = &direct3d;
        testing::internal::CaptureStdout();
        started = startApplication(&application);
        startOutput = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        device = direct3d.device;
        stepDevice = device;
        seen = StepSeen();
    }

    recording::Direct3D direct3d;
    recording::Device* device = NULL;
    Application application = {};
    bool started = false;
    std::string startOutput;
};

TEST_F(FrameLoopTest, StartUpMakesTheDeviceThenTheDemonstration) {
    EXPECT_EQ(startOutput, "antialias levels: 4 \ndemonstration started\n");
    EXPECT_EQ(application.demonstration, reinterpret_cast<Demonstration*>(&demonstrationToken));
    ASSERT_NE(application.fpsCounter, nullptr);
    EXPECT_EQ(application.fpsCounter->getFps(), 0.0f);
    EXPECT_EQ(application.renderer->geometryBytes, 0);
}

// Bind the two surfaces, clear all three targets, reset the volume figure,
// then the demonstration's step with the time since start-up, then present.
TEST_F(FrameLoopTest, FrameBindsClearsStepsAndPresentsInOrder) {
    const std::vector<std::string> beforeStep = {"SetRenderTarget(0, backBuffer)",
                                                 "SetDepthStencilSurface(depthSurface)", "Clear"};
    std::vector<std::string> wholeFrame = beforeStep;
    wholeFrame.insert(wholeFrame.end(), {"BeginScene", "EndScene", "Present"});

    device->calls.clear();
    device->clears.clear();
    volumeCycles = 7.0;  // left over from an earlier frame
    application.startTick = GetTickCount() - 5000;
    FrameCycles cycles = renderFrame(&application);

    EXPECT_EQ(device->calls, wholeFrame);
    EXPECT_EQ(seen.callsBefore, beforeStep);
    ASSERT_EQ(device->clears.size(), 1u);
    const recording::ClearCall& clear = device->clears[0];
    EXPECT_EQ(clear.count, 0u);
    EXPECT_EQ(clear.flags, static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
    EXPECT_EQ(clear.color, 0u);
    EXPECT_EQ(clear.z, 1.0f);
    EXPECT_EQ(clear.stencil, 128u);
    EXPECT_EQ(seen.volumeCycles, 0.0);
    EXPECT_EQ(volumeCycles, 2.5e6);
    // Five seconds of ticks, and whatever passed while the test ran.
    EXPECT_GE(seen.t, 5.0f);
    EXPECT_LT(seen.t, 5.5f);
    EXPECT_GE(cycles.gpu, cycles.cpu);

    // A chosen animation time takes the same steps.
    device->calls.clear();
    renderFrameAt(application.renderer, application.demonstration, 2.5f);
    EXPECT_EQ(device->calls, wholeFrame);
    EXPECT_EQ(seen.t, 2.5f);
    EXPECT_EQ(seen.steps, 2);
}

// Millions of cycles with three decimals in six characters, the rate with
// two in five, wider numbers pushing the line out, and a carriage return.
TEST_F(FrameLoopTest, StatusLineFormat) {
    struct StatusCase {
        double cpu, gpu, volumes;
        float fps;
        const char* line;
    };
    const StatusCase cases[] = {
        {1234567.0, 23456789.0, 2.5e6, 0.0f, "cpu: 1.235  gpu:23.457  volumes: 2.500  fps: 0.00    \r"},
        {0.0, 123456789.0, 0.0, 1234.0f, "cpu: 0.000  gpu:123.457  volumes: 0.000  fps:1234.00    \r"},
    };
    for (const StatusCase& c : cases) {
        // The counter has counted no frame yet, so this one does not refresh it.
        application.fpsCounter->fps = c.fps;
        application.fpsCounter->frameCount = 0;
        volumeCycles = c.volumes;
        testing::internal::CaptureStdout();
        reportFrame(&application, FrameCycles{c.cpu, c.gpu});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(application.fpsCounter->frameCount, 1);
    }
}

}  // namespace

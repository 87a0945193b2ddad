#include "bench/frame/Startup.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "app/Demonstration.h"
#include "render/Renderer.h"

namespace {

// The outer size of the demonstration's own window.
const int probeWidth = 640;
const int probeHeight = 480;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Points standard output at /dev/null for its lifetime and then back at
// what it was, flushing on both sides so nothing lands in the wrong place.
class SilencedOutput {
public:
    SilencedOutput() {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int nowhere = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
        if (nowhere >= 0) close(nowhere);
    }
    ~SilencedOutput() {
        fflush(stdout);
        if (saved_ < 0) return;
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

private:
    int saved_ = -1;
};

// The renderer's window takes its outer size; what its frame and caption
// leave is the client area. A window made the renderer's way at a known
// size shows how much they take.
bool frameAllowance(Renderer* renderer, int* extraWidth, int* extraHeight) {
    renderer->createWindow(probeWidth, probeHeight);
    RECT client = {};
    bool measured = renderer->window != NULL && GetClientRect(renderer->window, &client);
    if (renderer->window != NULL) DestroyWindow(renderer->window);
    renderer->window = NULL;
    *extraWidth = probeWidth - (client.right - client.left);
    *extraHeight = probeHeight - (client.bottom - client.top);
    return measured;
}

}  // namespace

bool startBenchScene(int width, int height, bool quiet, BenchScene* scene, StartupTimes* times,
                     std::string* error) {
    // Value-initialising the renderer fills it with zeros, as init expects.
    Renderer* renderer = new Renderer();
    int extraWidth = 0;
    int extraHeight = 0;
    if (!frameAllowance(renderer, &extraWidth, &extraHeight)) {
        *error = "cannot create a window";
        return false;
    }

    bool deviceMade = false;
    {
        std::optional<SilencedOutput> silence;
        if (quiet) silence.emplace();
        auto start = std::chrono::steady_clock::now();
        renderer->init(width + extraWidth, height + extraHeight);
        times->deviceMs = millisecondsSince(start);
        // createDevice makes the depth surface last, so it exists only when
        // every step before it succeeded.
        deviceMade = renderer->depthSurface != NULL;
        if (deviceMade) {
            start = std::chrono::steady_clock::now();
            scene->demonstration = startDemonstration(renderer);
            times->contentMs = millisecondsSince(start);
        }
    }
    if (!deviceMade) {
        *error = "no Direct3D 9 device";
        return false;
    }

    D3DSURFACE_DESC description = {};
    renderer->backBuffer->GetDesc(&description);
    if (static_cast<int>(description.Width) != width ||
        static_cast<int>(description.Height) != height) {
        *error = "the back buffer is " + std::to_string(description.Width) + " x " +
                 std::to_string(description.Height) + ", not " + std::to_string(width) + " x " +
                 std::to_string(height);
        return false;
    }
    scene->renderer = renderer;
    return true;
}

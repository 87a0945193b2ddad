// Rendering on the real device inside the test process: one headless
// renderer for the whole test program, working in build/bin where the
// program files and images are, and frames drawn and read back.
#ifndef VELMORA_TESTS_DEMO_RENDER_FIXTURE_H
#define VELMORA_TESTS_DEMO_RENDER_FIXTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/FrameLoop.h"
#include "geometry/Matrix4.h"
#include "render/Renderer.h"
#include "tools/capture/SurfaceCapture.h"

// The renderer of the test program, made on first use.
inline Renderer* sharedRenderer() {
    static Renderer* renderer = [] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (chdir(VELMORA_BIN_DIR) != 0) perror(VELMORA_BIN_DIR);
        Renderer* made = new Renderer();
        made->init(640, 480);
        return made;
    }();
    return renderer;
}

// One frame as the frame loop draws it: beginFrame (messages, bindings,
// clears of colour, depth and stencil), render (a callable that draws the
// frame), present. Returns the picture.
template <typename Render>
CapturedImage drawFrame(Renderer* renderer, Render render) {
    beginFrame(renderer);
    render();
    renderer->present();
    CapturedImage picture;
    captureSurface(renderer->backBuffer, &picture);
    return picture;
}

// The pixel (column, row) of an image of the back buffer's size where a
// point in the mesh's object space lands, by the mesh's current
// worldViewProjection. (The back buffer has the window's client size, a
// little smaller than its outer 640 × 480.)
struct Pixel {
    int x, y;
};
inline Pixel pixelOf(const Mesh& mesh, const CapturedImage& image, float x, float y, float z) {
    const float* m = mesh.worldViewProjection.m;
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    float column = (clip[0] / clip[3] + 1.0f) * 0.5f * image.width;
    float row = (1.0f - clip[1] / clip[3]) * 0.5f * image.height;
    return {static_cast<int>(column + 0.5f), static_cast<int>(row + 0.5f)};
}

inline unsigned int at(const CapturedImage& image, Pixel p) {
    return image.pixels.at(static_cast<size_t>(p.y) * image.width + p.x);
}

#endif  // VELMORA_TESTS_DEMO_RENDER_FIXTURE_H

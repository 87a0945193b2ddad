// The Renderer against the recording device: device creation with its
// checks and default states, the per-frame services and the buffers.
#include "render/Renderer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "recording_device.h"

namespace {

using recording::Direct3D;

// The window comes from the window layer, without a display.
const bool noDisplay = [] {
    // The constant exists for the sake of this lambda, which runs while the program's globals are
    // initialised, before main() and so before a test can open a window. Both variables have to
    // go: either one could lead the window layer to a real display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

// A zero-filled renderer initialised against the given Direct3D, with what
// it printed.
struct Started {
    // The parentheses ask for value-initialisation, which is what zero-fills the object. Holding
    // it by pointer lets start() return a Started by value while the Renderer keeps its address.
    std::unique_ptr<Renderer> renderer{new Renderer()};
    std::string output;
    bool created = false;
};

// The order matters: the Direct3D must be in place before createDevice() asks for it, and the
// device needs the window. Tests declare their Direct3D before the Started, so it is destroyed
// after the Renderer that points to it.
Started start(Direct3D* direct3d) {
    recording::nextDirect3D = direct3d;
    Started started;
    started.renderer->createWindow(640, 480);
    // Captures around createDevice() alone, so that `output` holds nothing the window creation may
    // print.
    testing::internal::CaptureStdout();
    started.created = started.renderer->createDevice();
    started.output = testing::internal::GetCapturedStdout();
    return started;
}

TEST(Renderer, CreatesTheDeviceForTheWindowsClientArea) {
    Direct3D direct3d;
    Started started = start(&direct3d);
    Renderer& renderer = *started.renderer;
    ASSERT_TRUE(started.created);
    EXPECT_EQ(recording::requestedSdkVersion, 31u);
    EXPECT_EQ(started.output, "antialias levels: 4 \n");
    EXPECT_EQ(renderer.direct3d, &direct3d);
    EXPECT_EQ(renderer.getDevice(), direct3d.device);
    EXPECT_TRUE(IsWindow(renderer.window));

    const D3DPRESENT_PARAMETERS& parameters = direct3d.presentParameters;
    // For a windowed device Direct3D 9 reads a back buffer size of 0 by 0 as the client area of
    // the device window, so the Renderer need not work it out.
    EXPECT_EQ(parameters.BackBufferWidth, 0u);
    EXPECT_EQ(parameters.BackBufferHeight, 0u);
    EXPECT_EQ(parameters.BackBufferFormat, D3DFMT_A8R8G8B8);
    // The probe's result is printed but not used here: the back buffer has no multisampling even
    // though 4 levels were reported.
    EXPECT_EQ(parameters.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(parameters.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(parameters.hDeviceWindow, renderer.window);
    EXPECT_TRUE(parameters.Windowed);
    EXPECT_TRUE(parameters.EnableAutoDepthStencil);
    EXPECT_EQ(parameters.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(parameters.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
    EXPECT_EQ(direct3d.focusWindow, renderer.window);
    EXPECT_EQ(direct3d.behaviorFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));

    // The back buffer is the client area, smaller than the window, and the
    // depth surface matches it.
    ASSERT_EQ(renderer.backBuffer, direct3d.device->backBuffer);
    ASSERT_EQ(renderer.depthSurface, direct3d.device->depthSurface);
    D3DSURFACE_DESC back, depth;
    renderer.backBuffer->GetDesc(&back);
    renderer.depthSurface->GetDesc(&depth);
    // The 640 by 480 passed to createWindow() is the outer size. The frame takes 16 columns and 39
    // rows of it: 640 - 16 = 624 and 480 - 39 = 441.
    EXPECT_EQ(back.Width, 624u);
    EXPECT_EQ(back.Height, 441u);
    EXPECT_EQ(depth.Width, back.Width);
    EXPECT_EQ(depth.Height, back.Height);
    EXPECT_EQ(depth.Format, D3DFMT_D24S8);
}

TEST(Renderer, SetsTheDefaultRenderStatesInOrder) {
    Direct3D direct3d;
    Started started = start(&direct3d);
    // Compared as a whole sequence, so a missing, extra, repeated or swapped state fails. Some
    // entries have no visible effect yet: the alpha test is on but passes all pixels, and the
    // ONE/ONE blend factors wait for blending to be enabled.
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> expected = {
        {D3DRS_CULLMODE, D3DCULL_CW},          {D3DRS_LIGHTING, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},           {D3DRS_ZFUNC, D3DCMP_LESS},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},    {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},        {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_ALPHATESTENABLE, TRUE},         {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    };
    EXPECT_EQ(direct3d.device->renderStates, expected);
}

// A device without the multisample type still gets created; the count it
// could not give prints as 0.
TEST(Renderer, FailedMultisampleProbePrintsZero) {
    Direct3D direct3d;
    direct3d.multisampling = false;
    Started started = start(&direct3d);
    EXPECT_TRUE(started.created);
    EXPECT_EQ(started.output, "antialias levels: 0 \n");
}

struct VersionCase {
    DWORD vertexShader;
    DWORD pixelShader;
    bool accepted;
};

// Only the low 16 bits of a version word count: major, then minor.
TEST(Renderer, ShaderVersionsDecideTheDevice) {
    // The cases sit on both sides of the limits, vertex 1.0 and pixel 1.3. Pixel 1.2 and vertex
    // 0.9 fall just below. Pixel 3.0 has a smaller minor number than 1.3 yet passes, so the major
    // number must decide first. The plain 0x0100 and 0x0103 lack the high bits the macros add and
    // still pass.
    const VersionCase cases[] = {
        {D3DVS_VERSION(1, 0), D3DPS_VERSION(1, 3), true},
        {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), true},
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), true},
        {0x0100, 0x0103, true},
        {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 2), false},
        {D3DVS_VERSION(0, 9), D3DPS_VERSION(2, 0), false},
        {0, 0, false},
    };
    for (const VersionCase& c : cases) {
        // A new Direct3D for each case, so that states recorded for an accepted device cannot be
        // mistaken for those of a refused one.
        Direct3D direct3d;
        direct3d.vertexShaderVersion = c.vertexShader;
        direct3d.pixelShaderVersion = c.pixelShader;
        Started started = start(&direct3d);
        EXPECT_EQ(started.created, c.accepted)
            << std::hex << c.vertexShader << " " << c.pixelShader;
        // A refused device gets no states and no surfaces.
        EXPECT_EQ(started.renderer->depthSurface != NULL, c.accepted);
        // Reads the device in the refused cases too, so it relies on the Renderer calling
        // CreateDevice() before it judges the versions. If the check moved ahead of creation,
        // `device` would be NULL here.
        EXPECT_EQ(direct3d.device->renderStates.empty(), !c.accepted);
    }
}

TEST(Renderer, FailuresLeaveTheDeviceUnfinished) {
    // Stops at the first step: the output is empty because the multisample probe, which needs a
    // Direct3D, never runs.
    Started noDirect3D = start(NULL);
    EXPECT_FALSE(noDirect3D.created);
    EXPECT_EQ(noDirect3D.output, "");
    EXPECT_EQ(noDirect3D.renderer->device, nullptr);

    // Direct3D exists but CreateDevice() fails, so neither a device pointer nor a depth surface
    // may be left behind.
    Direct3D refusing;
    refusing.refuseDevice = true;
    Started noDevice = start(&refusing);
    EXPECT_FALSE(noDevice.created);
    EXPECT_EQ(noDevice.renderer->device, nullptr);
    EXPECT_EQ(noDevice.renderer->depthSurface, nullptr);

    // Here the device is made and the failure comes later, when the render target is fetched. The
    // depth surface takes its size from the back buffer, so none may be created.
    Direct3D withoutBackBuffer;
    withoutBackBuffer.withoutBackBuffer = true;
    Started noTarget = start(&withoutBackBuffer);
    EXPECT_FALSE(noTarget.created);
    EXPECT_EQ(noTarget.renderer->depthSurface, nullptr);
}

TEST(Renderer, InitCreatesWindowAndDeviceAndResetsTheCount) {
    Direct3D direct3d;
    // Set by hand because start() is not used: init() has to create the window and the device by
    // itself.
    recording::nextDirect3D = &direct3d;
    std::unique_ptr<Renderer> renderer(new Renderer());
    // A new Renderer is zero-filled, so without a value other than 0 here the last check would
    // pass even if init() left the count alone.
    renderer->geometryBytes = 99;
    testing::internal::CaptureStdout();
    renderer->init(640, 480);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(IsWindow(renderer->window));
    EXPECT_NE(renderer->depthSurface, nullptr);
    EXPECT_EQ(renderer->geometryBytes, 0);
}

// Only the low 8 bits of a stencil value are used.
TEST(Renderer, ClearsAndSceneBrackets) {
    Direct3D direct3d;
    Started started = start(&direct3d);
    Renderer& renderer = *started.renderer;
    // The four calls try values within and beyond 8 bits: 128 stays 128, 0x180 (384) loses its
    // high bit and becomes 0x80, again 128, and 0x1FF becomes 0xFF.
    renderer.clear(0, 128);
    renderer.clearStencil(128);
    renderer.clearStencil(0x180);
    renderer.clear(0xFF102030u, 0x1FF);
    const std::vector<recording::ClearCall>& clears = direct3d.device->clears;
    // Must stop the test on failure, since the loop below indexes arrays of exactly four entries
    // by the number of clears.
    ASSERT_EQ(clears.size(), 4u);
    const DWORD all = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    const DWORD flags[] = {all, D3DCLEAR_STENCIL, D3DCLEAR_STENCIL, all};
    const D3DCOLOR colors[] = {0, 0, 0, 0xFF102030u};
    const DWORD stencils[] = {128, 128, 128, 0xFF};
    for (size_t i = 0; i < clears.size(); ++i) {
        EXPECT_EQ(clears[i].count, 0u) << i;
        EXPECT_EQ(clears[i].flags, flags[i]) << i;
        EXPECT_EQ(clears[i].color, colors[i]) << i;
        // 1.0 is the farthest depth, which the default D3DCMP_LESS test needs: anything nearer
        // then passes on a freshly cleared buffer.
        EXPECT_EQ(clears[i].z, 1.0f) << i;
        EXPECT_EQ(clears[i].stencil, stencils[i]) << i;
    }
    renderer.beginScene();
    renderer.endScene();
    renderer.present();
    EXPECT_EQ(direct3d.device->beginScenes, 1);
    EXPECT_EQ(direct3d.device->endScenes, 1);
    EXPECT_EQ(direct3d.device->presents, 1);
    // Nothing is checked afterwards; the call has to return without a display and with no input
    // waiting.
    renderer.pumpMessages();
}

// Each buffer is static geometry filled once from the caller's data, and
// its length is added to the running total.
TEST(Renderer, BuffersAreFilledAndCounted) {
    Direct3D direct3d;
    Started started = start(&direct3d);
    Renderer& renderer = *started.renderer;
    renderer.geometryBytes = 0;
    // Three vertices of 11 floats. 11 * 4 bytes gives the stride of 44 passed below, and the
    // values not listed are 0.
    const float vertices[3 * 11] = {1.0f, 2.0f, 3.0f};
    // 65535 is the largest 16-bit index; it shows that indices are copied unchanged over their
    // full range.
    const unsigned short indices[5] = {0, 1, 2, 65535, 7};

    IDirect3DVertexBuffer9* vertexBuffer = renderer.createVertexBuffer(vertices, 3, 44);
    IDirect3DIndexBuffer9* indexBuffer = renderer.createIndexBuffer(indices, 5);
    ASSERT_NE(vertexBuffer, nullptr);
    ASSERT_NE(indexBuffer, nullptr);
    // 132 bytes of vertices and 10 of indices, 142 in all: both kinds of buffer add to the same
    // total.
    EXPECT_EQ(renderer.geometryBytes, 3 * 44 + 5 * 2);

    // at() throws when no buffer was recorded, which fails the test instead of reading past the
    // end.
    recording::VertexBuffer& vertexRecord = *direct3d.device->vertexBuffers.at(0);
    EXPECT_EQ(vertexRecord.bytes.size(), 132u);
    EXPECT_EQ(memcmp(vertexRecord.bytes.data(), vertices, 132), 0);
    EXPECT_EQ(vertexRecord.usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(vertexRecord.fvfOrFormat, 0u);
    EXPECT_EQ(vertexRecord.pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(vertexRecord.locks, 1);
    EXPECT_EQ(vertexRecord.unlocks, 1);

    recording::IndexBuffer& indexRecord = *direct3d.device->indexBuffers.at(0);
    EXPECT_EQ(indexRecord.bytes.size(), 10u);
    EXPECT_EQ(memcmp(indexRecord.bytes.data(), indices, 10), 0);
    EXPECT_EQ(indexRecord.usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(indexRecord.fvfOrFormat, static_cast<DWORD>(D3DFMT_INDEX16));
    EXPECT_EQ(indexRecord.pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(indexRecord.unlocks, 1);
}

// A buffer that cannot be made or filled, or whose size makes no sense, is
// reported on one line and not counted; the caller gets null.
TEST(Renderer, BuffersThatCannotBeMadeAreReported) {
    Direct3D direct3d;
    Started started = start(&direct3d);
    Renderer& renderer = *started.renderer;
    renderer.geometryBytes = 0;
    const unsigned char data[64] = {};

    testing::internal::CaptureStdout();
    // The first five calls carry bad arguments and must be turned down before a buffer is made;
    // the size check on vertexBuffers below would count one that got through.
    EXPECT_EQ(renderer.createVertexBuffer(data, -1, 16), nullptr);
    EXPECT_EQ(renderer.createVertexBuffer(data, 0, 16), nullptr);
    // 0x10000000 * 16 is 2 to the power 32, which wraps to 0 in 32 bits. The size has to be
    // checked in a wider type or before multiplying.
    EXPECT_EQ(renderer.createVertexBuffer(data, 0x10000000, 16), nullptr);
    EXPECT_EQ(renderer.createVertexBuffer(NULL, 2, 16), nullptr);
    EXPECT_EQ(renderer.createIndexBuffer(data, -3), nullptr);
    direct3d.device->refuseBuffers = true;
    EXPECT_EQ(renderer.createVertexBuffer(data, 2, 16), nullptr);
    EXPECT_EQ(renderer.createIndexBuffer(data, 2), nullptr);
    direct3d.device->refuseBuffers = false;
    // From here creation succeeds and the lock fails, so the Renderer already holds a buffer that
    // it must release before it returns null.
    direct3d.device->refuseLocks = true;
    EXPECT_EQ(renderer.createVertexBuffer(data, 2, 16), nullptr);
    EXPECT_EQ(renderer.createIndexBuffer(data, 2), nullptr);
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(renderer.geometryBytes, 0);
    // The one recorded vertex buffer is that of the failed lock. Its count of 0 shows that the
    // Renderer gave up its reference and did not leak it.
    EXPECT_TRUE(direct3d.device->vertexBuffers.size() == 1 &&
                direct3d.device->vertexBuffers[0]->references == 0);
    // One line for each of the nine refused calls: five with bad arguments, two refused creations
    // and two refused locks.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 9);
    EXPECT_NE(output.find("cannot create a vertex buffer of 2 vertices of 16 bytes\n"),
              std::string::npos);
    EXPECT_NE(output.find("cannot create an index buffer of -3 indices\n"), std::string::npos);
}

}  // namespace

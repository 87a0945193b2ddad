// Drawing against the right and bottom edges of targets whose sizes are no
// multiple of the quads, the rasterizer's blocks or the tiles, through
// viewports that end there: every colour and depth path must write exactly
// the viewport's pixels, none past a row's end (which would land at the
// start of the next row) or past the surface.
#include <functional>

#include "device_fixture.h"

namespace devicetest {
namespace {

constexpr DWORD kClearColor = 0xFF102030u;
constexpr DWORD kFarDepth = 0xFFFFFF00u;  // depth 1.0, stencil 0

class EdgeTest : public DeviceTest {
protected:
    void SetUp() override {}

    void set(D3DRENDERSTATETYPE state, DWORD value) { device->SetRenderState(state, value); }

    // Draws a rectangle covering the whole viewport in (1, 0.5, 0.25, 0.5)
    // at depth 0.5.
    void drawViewport(const D3DVIEWPORT9& viewport) {
        ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
        setColor(1.0f, 0.5f, 0.25f, 0.5f);
        const std::vector<Vertex> quad = {at(-1, 1), at(1, 1), at(-1, -1), at(-1, -1), at(1, 1), at(1, -1)};
        ASSERT_EQ(drawTriangles(quad), D3D_OK);
    }
};

TEST_F(EdgeTest, EveryWritePathStaysInsideViewportsAtTheEdges) {
    struct Path {
        const char* name;
        std::function<void()> states;
        DWORD color;  // what lands inside, 0 where it only has to differ from the clear
        DWORD depthStencil;  // what lands inside
    };
    constexpr DWORD kNearDepth = 0x800000u << 8;
    const Path paths[] = {
        {"plain", [] {}, 0x80FF8040u, kNearDepth},
        {"red and blue only", [this] { set(D3DRS_COLORWRITEENABLE, 0x5); }, 0xFFFF2040u, kNearDepth},
        {"additive",
         [this] {
             set(D3DRS_ALPHABLENDENABLE, TRUE);
             set(D3DRS_SRCBLEND, D3DBLEND_ONE);
             set(D3DRS_DESTBLEND, D3DBLEND_ONE);
         },
         0xFFFFA070u, kNearDepth},
        {"alpha blended",
         [this] {
             set(D3DRS_ALPHABLENDENABLE, TRUE);
             set(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             set(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         },
         0, kNearDepth},
        {"depth and stencil after the program",
         [this] {
             set(D3DRS_ALPHATESTENABLE, TRUE);
             set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
             set(D3DRS_STENCILENABLE, TRUE);
             set(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
         },
         0x80FF8040u, kNearDepth | 1},
        {"depth only, no colour", [this] { set(D3DRS_COLORWRITEENABLE, 0); }, kClearColor, kNearDepth},
        {"no depth test", [this] { set(D3DRS_ZENABLE, D3DZB_FALSE); }, 0x80FF8040u, kFarDepth},
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {13, 2}, {33, 9}, {70, 35}};
    for (const auto& size : sizes) {
        const int w = size.first, h = size.second;
        // A viewport's X, Y, Width and Height, each ending at an edge or
        // covering the target.
        const DWORD viewports[][4] = {{0, 0, DWORD(w), DWORD(h)},
                                      {DWORD(w - 1), DWORD(h - 1), 1, 1},
                                      {DWORD(w > 3 ? w - 3 : 0), 0, DWORD(w > 3 ? 3 : w), DWORD(h)},
                                      {DWORD(w > 1), DWORD(h > 2 ? h - 2 : 0), DWORD(w > 1 ? w - 1 : 1),
                                       DWORD(h > 2 ? 2 : h)}};
        for (const Path& path : paths) {
            for (const auto& v : viewports) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << path.name << ", viewport " << v[0]
                                                << "," << v[1] << " " << v[2] << " x " << v[3]);
                create(w, h);
                usePrograms(constantColorPixelProgram());
                clear(kClearColor);
                path.states();
                drawViewport({v[0], v[1], v[2], v[3], 0.0f, 1.0f});
                const std::vector<DWORD> color = readAll(target), depthStencil = readAll(depth);
                const DWORD inside = color[size_t(v[1]) * w + v[0]];
                if (path.color != 0) {
                    EXPECT_EQ(inside, path.color);
                } else {
                    EXPECT_NE(inside, kClearColor);
                }
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const bool in = x >= int(v[0]) && x < int(v[0] + v[2]) && y >= int(v[1]) &&
                                        y < int(v[1] + v[3]);
                        const size_t i = size_t(y) * w + x;
                        if (color[i] != (in ? inside : kClearColor) ||
                            depthStencil[i] != (in ? path.depthStencil : kFarDepth)) {
                            if (wrong++ == 0)
                                ADD_FAILURE() << "pixel " << x << "," << y << " colour " << std::hex << color[i]
                                              << " depth-stencil " << depthStencil[i];
                        }
                    }
                destroy();
            }
        }
    }
}

}  // namespace
}  // namespace devicetest

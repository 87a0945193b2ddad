// Depth functions and writes, every stencil operation, two-sided stencil,
// and the repeatability of depth that the shadow pass relies on.
#include "device_fixture.h"

namespace devicetest {
namespace {

class DepthStencilTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        usePrograms(constantColorPixelProgram());
        setColor(1, 1, 1, 1);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    static DWORD stencilOf(DWORD element) { return element & 0xFF; }
    static DWORD depthOf(DWORD element) { return element >> 8; }
};

TEST_F(DepthStencilTest, EachDepthFunctionComparesNewAgainstStored) {
    struct Case {
        DWORD func;
        bool less, equal, greater;  // passes when the new depth is less/equal/greater than stored
    };
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},  {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},   {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true}, {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_ZFUNC, c.func);
        const float depths[] = {0.25f, 0.5f, 0.75f};
        const bool expected[] = {c.less, c.equal, c.greater};
        for (int i = 0; i < 3; ++i) {
            clear(0, 0.5f);
            drawTriangles(rect(0, 0, kSize, kSize, depths[i]));
            EXPECT_EQ(read(target, 5, 5) != 0, expected[i]) << "func " << c.func << " depth " << depths[i];
            DWORD stored = depthOf(read(depth, 5, 5));
            DWORD wanted = expected[i] ? DWORD(depths[i] * 16777215.0f + 0.5f) : DWORD(0.5f * 16777215.0f + 0.5f);
            EXPECT_EQ(stored, wanted) << "func " << c.func << " depth " << depths[i];
        }
    }
}

TEST_F(DepthStencilTest, DepthWritesCanBeTurnedOffAndDepthTestingOff) {
    clear(0, 0.5f);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    drawTriangles(rect(0, 0, kSize, kSize, 0.25f));
    EXPECT_NE(read(target, 1, 1), 0u);
    EXPECT_EQ(depthOf(read(depth, 1, 1)), DWORD(0.5f * 16777215.0f + 0.5f));
    // With the test off, a farther fragment is drawn and nothing is written.
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    clear(0, 0.5f);
    drawTriangles(rect(0, 0, kSize, kSize, 0.9f));
    EXPECT_NE(read(target, 1, 1), 0u);
    EXPECT_EQ(depthOf(read(depth, 1, 1)), DWORD(0.5f * 16777215.0f + 0.5f));
}

TEST_F(DepthStencilTest, EveryStencilOperation) {
    struct Case {
        DWORD op;
        DWORD before, after;
        DWORD writeMask = 0xFF;
    };
    const Case cases[] = {
        {D3DSTENCILOP_KEEP, 7, 7},      {D3DSTENCILOP_ZERO, 7, 0},       {D3DSTENCILOP_REPLACE, 7, 0x42},
        {D3DSTENCILOP_INCRSAT, 7, 8},   {D3DSTENCILOP_INCRSAT, 255, 255}, {D3DSTENCILOP_DECRSAT, 7, 6},
        {D3DSTENCILOP_DECRSAT, 0, 0},   {D3DSTENCILOP_INVERT, 0x0F, 0xF0}, {D3DSTENCILOP_INCR, 255, 0},
        {D3DSTENCILOP_INCR, 7, 8},      {D3DSTENCILOP_DECR, 0, 255},     {D3DSTENCILOP_DECR, 7, 6},
        {D3DSTENCILOP_INVERT, 0x0F, 0x00, 0x0F},  // only the low bits change
        {D3DSTENCILOP_REPLACE, 0xF0, 0xF2, 0x0F},
    };
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILREF, 0x42);
    for (const Case& c : cases) {
        // The same operation reached by each of the three paths.
        for (int path = 0; path < 3; ++path) {
            device->SetRenderState(D3DRS_STENCILWRITEMASK, c.writeMask);
            device->SetRenderState(D3DRS_STENCILFUNC, path == 0 ? D3DCMP_NEVER : D3DCMP_ALWAYS);
            device->SetRenderState(D3DRS_ZFUNC, path == 1 ? D3DCMP_NEVER : D3DCMP_ALWAYS);
            device->SetRenderState(D3DRS_STENCILFAIL, path == 0 ? c.op : DWORD(D3DSTENCILOP_KEEP));
            device->SetRenderState(D3DRS_STENCILZFAIL, path == 1 ? c.op : DWORD(D3DSTENCILOP_KEEP));
            device->SetRenderState(D3DRS_STENCILPASS, path == 2 ? c.op : DWORD(D3DSTENCILOP_KEEP));
            clear(0, 1.0f, c.before);
            drawTriangles(rect(0, 0, kSize, kSize));
            EXPECT_EQ(stencilOf(read(depth, 4, 4)), c.after) << "op " << c.op << " path " << path;
            EXPECT_EQ(read(target, 4, 4) != 0, path == 2) << "op " << c.op << " path " << path;
        }
    }
}

TEST_F(DepthStencilTest, StencilTestPutsTheMaskedReferenceOnTheLeft) {
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILREF, 0x1F0);  // only the low eight bits count
    device->SetRenderState(D3DRS_STENCILMASK, 0xF0);
    struct Case {
        DWORD func, stored;
        bool passes;
    };
    const Case cases[] = {{D3DCMP_EQUAL, 0xF7, true},  {D3DCMP_EQUAL, 0x70, false},
                          {D3DCMP_LESS, 0x80, false},  {D3DCMP_LESS, 0x70, false},
                          {D3DCMP_GREATER, 0x70, true}, {D3DCMP_GREATEREQUAL, 0xFF, true}};
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_STENCILFUNC, c.func);
        clear(0, 1.0f, c.stored);
        drawTriangles(rect(0, 0, kSize, kSize));
        EXPECT_EQ(read(target, 2, 2) != 0, c.passes) << "func " << c.func << " stored " << c.stored;
    }
}

TEST_F(DepthStencilTest, TwoSidedStencilCountsWindingsSeparately) {
    // Shadow-volume counting: clockwise hidden faces add one, counter-clockwise
    // hidden faces take one away, both with wrap.
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_DECR);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    clear(0, 0.5f, 255);
    std::vector<Vertex> cw = rect(0, 0, 8, kSize, 0.75f);           // left half, hidden
    std::vector<Vertex> ccw = rect(8, 0, kSize, kSize, 0.75f);      // right half, hidden
    std::swap(ccw[1], ccw[2]);
    std::swap(ccw[4], ccw[5]);
    std::vector<Vertex> visible = rect(0, 0, kSize, 8, 0.25f);      // top half, in front
    std::vector<Vertex> all = cw;
    all.insert(all.end(), ccw.begin(), ccw.end());
    std::vector<Vertex> front = visible;
    std::swap(front[1], front[2]);
    std::swap(front[4], front[5]);
    all.insert(all.end(), front.begin(), front.end());
    drawTriangles(all);
    EXPECT_EQ(stencilOf(read(depth, 2, 12)), 0u) << "clockwise: 255 + 1 wraps to 0";
    EXPECT_EQ(stencilOf(read(depth, 12, 12)), 254u) << "counter-clockwise: 255 - 1";
    EXPECT_EQ(stencilOf(read(depth, 2, 2)), 0u) << "in front: only the hidden clockwise face counts";
    EXPECT_EQ(read(target, 2, 2), 0u) << "colour writes were off";
    // Without two-sided mode both windings use the clockwise states.
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    clear(0, 0.5f, 10);
    drawTriangles(ccw);
    EXPECT_EQ(stencilOf(read(depth, 12, 12)), 11u);
}

TEST_F(DepthStencilTest, ATriangleRedrawnInAnyOrderHasExactlyItsOwnDepth) {
    // A slanted, perspective triangle laid down depth-only (as the pre-pass
    // does), then the same triangle listed from other vertices in other
    // draws, with and without a pixel program running: EQUAL passes on every
    // pixel, LESS on none. The stencil counts the passes.
    Vertex a = at(-0.9f, -0.8f, 0.13f, 0.7f), b = at(0.35f, 0.9f, 1.7f, 2.9f), c = at(1.3f, -1.1f, 0.61f, 1.3f);
    clear(0, 1.0f, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    drawTriangles({a, b, c});
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    drawTriangles({b, c, a});
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    drawTriangles({c, a, b});
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    drawTriangles({b, c, a});
    std::vector<DWORD> stencil = readAll(depth);
    std::vector<DWORD> color = readAll(target);
    int covered = 0;
    for (int i = 0; i < kSize * kSize; ++i) {
        DWORD count = stencilOf(stencil[i]);
        EXPECT_TRUE(count == 0 || count == 3) << "pixel " << i << " passed " << count << " times";
        EXPECT_EQ(color[i] != 0, count == 3) << "pixel " << i;
        covered += count == 3;
    }
    EXPECT_GT(covered, 20);
}

// The depth of the plane through three clip positions where it crosses the
// view ray of a pixel centre, worked out in double precision.
double exactDepth(const Vertex* v, int px, int py, int size) {
    const double nx = clipX(float(px), size), ny = clipY(float(py), size);
    // Weights l with sum l_i (x_i, y_i, w_i) = (nx, ny, 1), by Cramer's rule.
    auto det = [&](int replaced) {
        double m[3][3];
        for (int i = 0; i < 3; ++i) {
            m[0][i] = i == replaced ? nx : v[i].x;
            m[1][i] = i == replaced ? ny : v[i].y;
            m[2][i] = i == replaced ? 1.0 : v[i].w;
        }
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double whole = det(-1);
    double z = 0.0;
    for (int i = 0; i < 3; ++i) z += det(i) / whole * v[i].z;
    return z;
}

TEST_F(DepthStencilTest, SliversReachingFarOutsideTheViewportKeepTheDepthOfTheirPlane) {
    // Like the sides of shadow volumes: two vertices close together on screen
    // and one thousands of pixels away, cut where it leaves the guard band.
    // Shadow counting compares such a side with surfaces close behind it, so
    // its depth must follow its plane to within the rounding of the depth
    // buffer and of the vertices' sub-pixel positions.
    struct Case {
        const char* name;
        Vertex a, b, c;
    } cases[] = {
        {"flat, far vertex to the left", at(-0.5f, 0.2f, 0.98f), at(0.6f, 0.3f, 0.9802f), at(-4000.0f, 900.0f, 0.45f)},
        {"far vertex beyond both guard planes", at(0.1f, -0.9f, 0.5f), at(0.9f, 0.95f, 0.5004f),
         at(-7000.0f, 6000.0f, 0.3f, 1.2f)},
    };
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    for (const Case& c : cases) {
        clear(0, 1.0f, 0);
        const Vertex v[3] = {c.a, c.b, c.c};
        drawTriangles({v[0], v[1], v[2]});
        std::vector<DWORD> stored = readAll(depth);
        int covered = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                DWORD z = depthOf(stored[size_t(y) * kSize + x]);
                if (z == 0xFFFFFFu) continue;
                ++covered;
                double expected = exactDepth(v, x, y, kSize) * 16777215.0;
                EXPECT_NEAR(double(z), expected, 2.0) << c.name << ", pixel " << x << "," << y;
            }
        }
        EXPECT_GT(covered, 10) << c.name;
    }
}

}  // namespace
}  // namespace devicetest

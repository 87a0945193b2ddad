// The inputs a program reads, blending, saturation, the colour write mask,
// alpha test and float targets.
#include <math.h>

#include "device_fixture.h"

namespace devicetest {
namespace {

// Draws known geometry and compares what reaches the target with hand-worked values or with the
// same picture produced another way. OutputTest begins with the constant-colour program and depth
// testing off, so that fill can clear to a destination, load a source colour and cover the whole
// target; tests set render states, call fill and read a pixel. OddTargetTest uses a 13x11 target,
// shows t0 as the colour and places vertices with colored, as rect assumes a square. Render states
// persist from one draw to the next within a test, while each test gets a new device.
class OutputTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        usePrograms(constantColorPixelProgram());
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }
    // Blend, mask and alpha-test states must be set before the call, since the quad is drawn with
    // whatever is current. The source is four floats in r, g, b, a order and may lie outside 0..1.
    void fill(DWORD destination, const float* source) {
        clear(destination);
        setColor(source[0], source[1], source[2], source[3]);
        drawTriangles(rect(0, 0, kSize, kSize));
    }
};

// Maps the r, g, b, a order of the expected arrays to the packed ARGB layout: for 0x80402010,
// channel 0 gives 0x40 and channel 3 gives 0x80.
int channel(DWORD pixel, int c) {  // 0 red .. 3 alpha
    const int shifts[] = {16, 8, 0, 24};
    return int((pixel >> shifts[c]) & 0xFF);
}

TEST_F(OutputTest, ProgramsGetTheInputComponentsTheyRead) {
    // Components read in runs of one, two and three, and colours beside
    // texture coordinates: each must arrive in its own place.
    struct Case {
        const char* name;
        DWORD input;  // REG_TEXTURE or REG_INPUT
        DWORD swizzle;
        int picks[4];  // the input component each output channel shows
    };
    // Swizzle numbers 0 to 3 select x, y, z and w, and picks repeats them as indices into the
    // source arrays.
    const Case cases[] = {
        {"t0.zzxx", REG_TEXTURE, swizzle(2, 2, 0, 0), {2, 2, 0, 0}},
        {"t0.wyyw", REG_TEXTURE, swizzle(3, 1, 1, 3), {3, 1, 1, 3}},
        {"t0.yzww", REG_TEXTURE, swizzle(1, 2, 3, 3), {1, 2, 3, 3}},
        {"t0.xxxx", REG_TEXTURE, swizzle(0, 0, 0, 0), {0, 0, 0, 0}},
        {"v0.wzyx", REG_INPUT, swizzle(3, 2, 1, 0), {3, 2, 1, 0}},
    };
    const float texcoord[4] = {0.1f, 0.3f, 0.6f, 0.9f};
    // The same four values as the packed vertex colour below, here as r, g, b, a floats for
    // working out the expected result.
    const float color[4] = {0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f};
    std::vector<Vertex> quad = rect(0, 0, kSize, kSize);
    // All vertices get identical values, so interpolation cannot change them and one pixel stands
    // for the whole quad.
    for (Vertex& v : quad) {
        v.u = texcoord[0], v.v = texcoord[1], v.s = texcoord[2], v.t = texcoord[3];
        v.color = D3DCOLOR_ARGB(0xC0, 0x20, 0x40, 0x80);
    }
    // Rounds to the nearest byte, as the target is expected to: 0.6 gives 153.
    auto toByte = [](float v) { return DWORD(v * 255.0f + 0.5f); };
    for (const Case& c : cases) {
        usePrograms({versionToken(true, 2, 0), instructionToken(OP_DCL, 0, 2), 0x80000000u,
                     destinationToken(c.input, 0, WRITEMASK_ALL), instructionToken(OP_MOV, 0, 2),
                     destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL), sourceToken(c.input, 0, c.swizzle),
                     END_TOKEN});
        const float* source = c.input == REG_TEXTURE ? texcoord : color;
        clear(0);
        drawTriangles(quad);
        // D3DCOLOR_ARGB takes alpha first, so picks[3] leads. For v0.wzyx red shows 0xC0, green
        // 0x80, blue 0x40 and alpha 0x20, giving 0x20C08040.
        EXPECT_EQ(read(target, 7, 9), D3DCOLOR_ARGB(toByte(source[c.picks[3]]), toByte(source[c.picks[0]]),
                                                     toByte(source[c.picks[1]]), toByte(source[c.picks[2]])))
            << c.name;
    }
}

TEST_F(OutputTest, BlendFactorsAndOperations) {
    // Destination (r, g, b, a) = (0.2, 0.4, 0.6, 0.8) in bytes 51, 102, 153, 204;
    // source (0.5, 0.25, 1.0, 0.5).
    const DWORD dst = D3DCOLOR_ARGB(204, 51, 102, 153);
    const float src[4] = {0.5f, 0.25f, 1.0f, 0.5f};
    const float d[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    struct Case {
        DWORD srcBlend, destBlend, op;
        float expected[4];
    };
    auto sat = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
    // Results follow source * srcBlend op destination * destBlend. With source alpha 0.5, red
    // becomes 0.5 * 0.5 + 0.5 * 0.2 = 0.35. SUBTRACT takes the destination from the source and
    // REVSUBTRACT the reverse, so a channel that is positive in one clamps to 0 in the other. MIN
    // and MAX ignore the factors: both are ZERO there, yet the unscaled values are expected.
    const Case cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, {src[0], src[1], src[2], src[3]}},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, {sat(src[0] + d[0]), sat(src[1] + d[1]), 1.0f, 1.0f}},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
         {0.5f * src[0] + 0.5f * d[0], 0.5f * src[1] + 0.5f * d[1], 0.5f * src[2] + 0.5f * d[2],
          0.5f * src[3] + 0.5f * d[3]}},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD,
         {src[0] * src[0] + (1 - src[0]) * d[0], src[1] * src[1] + (1 - src[1]) * d[1], src[2] * src[2],
          src[3] * src[3] + (1 - src[3]) * d[3]}},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, {src[0] * d[0], src[1] * d[1], src[2] * d[2], src[3] * d[3]}},
        {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, {src[0] * d[3], src[1] * d[3], src[2] * d[3], src[3] * d[3]}},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, {sat(src[0] - d[0]), 0.0f, sat(src[2] - d[2]), 0.0f}},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, {0.0f, sat(d[1] - src[1]), 0.0f, sat(d[3] - src[3])}},
        {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MIN, {d[0], src[1], d[2], src[3]}},
        {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX, {src[0], d[1], src[2], d[3]}},
    };
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
        device->SetRenderState(D3DRS_DESTBLEND, c.destBlend);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        fill(dst, src);
        DWORD p = read(target, 3, 3);
        // The tolerance allows one byte step of rounding: an expected 89.25 accepts 89 or 90.
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(channel(p, ch), c.expected[ch] * 255.0f, 1.01f)
                << "blend " << c.srcBlend << "/" << c.destBlend << " op " << c.op << " channel " << ch;
    }
}

TEST_F(OutputTest, ColourIsClampedToTheEightBitTarget) {
    const float bright[4] = {3.0f, -2.0f, 0.5f, 1.5f};
    fill(0, bright);
    // Red 3.0 and alpha 1.5 clamp to 255, green -2.0 clamps to 0, and blue 0.5 is 127.5, which
    // rounds up to 128.
    EXPECT_EQ(read(target, 0, 0), D3DCOLOR_ARGB(255, 255, 0, 128));
}

TEST_F(OutputTest, AProgramWritingNoColourLeavesBlack) {
    // The only instruction writes r0, so oC0 is never assigned.
    usePrograms({versionToken(true, 2, 0), instructionToken(OP_MOV, 0, 2),
                 destinationToken(REG_TEMP, 0, WRITEMASK_ALL), sourceToken(REG_CONST, 0), END_TOKEN});
    const float white[4] = {1, 1, 1, 1};
    fill(D3DCOLOR_ARGB(0xFF, 0x80, 0x80, 0x80), white);
    // The background was opaque grey, so 0 in all four channels shows that the quad did overwrite
    // it, alpha included.
    EXPECT_EQ(read(target, 6, 6), 0u);
}

TEST_F(OutputTest, ColourWriteMaskAppliesAfterBlending) {
    const float white[4] = {1, 1, 1, 1};
    struct Case {
        DWORD mask;
        DWORD expected;
    };
    // The background bytes are alpha 0x11, red 0x22, green 0x33 and blue 0x44. Drawing white turns
    // each enabled channel into 0xFF, so red alone gives 0x11FF3344.
    const Case cases[] = {{0, 0x11223344}, {D3DCOLORWRITEENABLE_RED, 0x11FF3344},
                          {D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_ALPHA, 0xFF22FF44},
                          {D3DCOLORWRITEENABLE_BLUE, 0x112233FF}, {0xF, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_COLORWRITEENABLE, c.mask);
        // The mask is already in force when fill clears, so these values also rely on Clear
        // ignoring it: with mask 0 the whole of 0x11223344 has to come from the clear.
        fill(0x11223344, white);
        EXPECT_EQ(read(target, 8, 8), c.expected) << "mask " << c.mask;
    }
}

// A device with an odd-sized back buffer, so that the quads along its right
// and bottom edges hang over them, drawing t0 as its colour.
class OddTargetTest : public OutputTest {
protected:
    static constexpr int kWidth = 13, kHeight = 11;

    // Calls create directly instead of OutputTest::SetUp, which would first make a 16x16 device
    // that a second create would leak. Depth testing therefore has to be turned off again here.
    void SetUp() override {
        create(kWidth, kHeight);
        usePrograms(texcoordPixelProgram());
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }
    // A vertex at pixel coordinates with the colour (r, g, b, a) in t0.
    static Vertex colored(float px, float py, float r, float g, float b, float a) {
        // Width and height go in separately because the target is not square.
        Vertex v = at(clipX(px, kWidth), clipY(py, kHeight));
        v.u = r, v.v = g, v.s = b, v.t = a;
        return v;
    }
};

// Draws each case twice over the same gradient, once with the plain state settings and once with
// factors that give equal arithmetic, and requires every pixel to be identical.
TEST_F(OddTargetTest, FastWritesMatchTheGeneralBlend) {
    // The destination: a gradient in every channel, clamped at the corners.
    const std::vector<Vertex> ground = {
        colored(-0.5f, -0.5f, -0.2f, 1.1f, 0.3f, 0.0f), colored(12.5f, -0.5f, 1.2f, 0.4f, 0.9f, 0.6f),
        colored(-0.5f, 10.5f, 0.1f, -0.3f, 0.6f, 1.0f), colored(-0.5f, 10.5f, 0.1f, -0.3f, 0.6f, 1.0f),
        colored(12.5f, -0.5f, 1.2f, 0.4f, 0.9f, 0.6f), colored(12.5f, 10.5f, 0.7f, 0.8f, -0.1f, 0.3f)};
    // The source: another gradient on a triangle whose edges cut through
    // quads and which runs off the right and bottom edges.
    const std::vector<Vertex> source = {colored(0.7f, 1.3f, 0.9f, 0.1f, 0.5f, 1.3f),
                                        colored(14.0f, 3.0f, 0.2f, 0.7f, 1.1f, 0.2f),
                                        colored(4.0f, 12.0f, 0.6f, 0.9f, 0.0f, 0.5f)};
    struct Blend {
        BOOL enable;
        DWORD src, dest;
    };
    // Each fast write beside the same arithmetic through general factors:
    // the blend factor 0xFFFFFFFF is exactly 1.
    const Blend none = {FALSE, D3DBLEND_ONE, D3DBLEND_ZERO}, replace = {TRUE, D3DBLEND_ONE, D3DBLEND_ZERO};
    const Blend add = {TRUE, D3DBLEND_ONE, D3DBLEND_ONE}, factors = {TRUE, D3DBLEND_BLENDFACTOR, D3DBLEND_BLENDFACTOR};
    struct Case {
        const char* name;
        DWORD mask;
        Blend fast, general;
    };
    const Case cases[] = {
        {"replace", 0xF, none, replace},
        {"replace green", D3DCOLORWRITEENABLE_GREEN, none, replace},
        {"add", 0xF, add, factors},
        {"add red and alpha", D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA, add, factors},
    };
    device->SetRenderState(D3DRS_BLENDFACTOR, 0xFFFFFFFF);
    auto render = [&](DWORD mask, const Blend& blend) {
        clear(0);
        // Blending and the mask still hold the values of the previous render, which would corrupt
        // the ground, so both are reset before it is drawn.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        drawTriangles(ground);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend.enable);
        device->SetRenderState(D3DRS_SRCBLEND, blend.src);
        device->SetRenderState(D3DRS_DESTBLEND, blend.dest);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
        drawTriangles(source);
        return readAll(target);
    };
    // Mask 0 lets nothing of the source through, so this is the ground alone.
    const std::vector<DWORD> before = render(0, none);
    for (const Case& c : cases) {
        const std::vector<DWORD> fast = render(c.mask, c.fast), general = render(c.mask, c.general);
        // If the source drew nothing, both pictures would equal the ground and the comparison
        // below would pass without testing anything.
        EXPECT_NE(fast, before) << c.name;
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], general[i]) << c.name << " at (" << i % kWidth << ", " << i / kWidth << ")";
    }
}

TEST_F(OddTargetTest, AdditiveBlendReachesTheEdgesAndKeepsUncoveredPixels) {
    usePrograms(constantColorPixelProgram());
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    clear(D3DCOLOR_ARGB(0x40, 0x10, 0x20, 0xF0));
    // Pixels 1 .. 12 across and 1 .. 10 down: the first row and column are
    // left out of quads that are otherwise covered.
    setColor(0.5f, 0.25f, 0.0f, 1.0f / 255.0f);
    // The left edge at 0.5 lies between centres 0 and 1, so column 1 is the first one covered. The
    // right edge at 13.5 and the bottom edge at 11.5 lie past the last centres, 12 and 10.
    std::vector<Vertex> quad = {colored(0.5f, 0.5f, 0, 0, 0, 0), colored(13.5f, 0.5f, 0, 0, 0, 0),
                                colored(0.5f, 11.5f, 0, 0, 0, 0)};
    // The braced list copies both corners before insert can reallocate the vector they come from.
    // The order matches rect, so the second triangle also survives culling.
    quad.insert(quad.end(), {quad[2], quad[1], colored(13.5f, 11.5f, 0, 0, 0, 0)});
    drawTriangles(quad);
    const std::vector<DWORD> pixels = readAll(target);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Red adds 127.5 rounded to 128, so 0x10 becomes 0x90; green adds 64, so 0x20 becomes
            // 0x60; alpha rises by one to 0x41; blue adds nothing.
            const DWORD expected = x == 0 || y == 0 ? D3DCOLOR_ARGB(0x40, 0x10, 0x20, 0xF0)
                                                    : D3DCOLOR_ARGB(0x41, 0x90, 0x60, 0xF0);
            ASSERT_EQ(pixels[size_t(y * kWidth + x)], expected) << "at (" << x << ", " << y << ")";
        }
}

TEST_F(OutputTest, AlphaTestComparesAlphaTimes255WithTheReference) {
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 128);
    struct Case {
        DWORD func;
        float alpha;
        bool drawn;
    };
    // The cases sit on or one step beside the reference: 128 / 255 must compare equal to 128,
    // which fails GREATER and NOTEQUAL but passes EQUAL.
    const Case cases[] = {{D3DCMP_GREATER, 129 / 255.0f, true},  {D3DCMP_GREATER, 128 / 255.0f, false},
                          {D3DCMP_EQUAL, 128 / 255.0f, true},    {D3DCMP_LESS, 127 / 255.0f, true},
                          {D3DCMP_GREATEREQUAL, 127 / 255.0f, false}, {D3DCMP_NEVER, 1.0f, false},
                          {D3DCMP_ALWAYS, 0.0f, true},           {D3DCMP_NOTEQUAL, 128 / 255.0f, false}};
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        // The colour channels stay at 1 so that a drawn pixel is non-zero even when its alpha is
        // 0, as in the ALWAYS case.
        const float color[4] = {1, 1, 1, c.alpha};
        fill(0, color);
        EXPECT_EQ(read(target, 5, 5) != 0, c.drawn) << "func " << c.func << " alpha " << c.alpha * 255;
    }
}

TEST_F(OutputTest, AlphaTestFailureLeavesDepthAndStencilUntouched) {
    // The fixture's setup turned depth testing off; without it the draw could not change the depth
    // and half of the check would be empty.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 200);
    // Alpha 0.5 is about 127.5 on the scale of the reference 200, so GREATER rejects every pixel.
    const float faint[4] = {1, 1, 1, 0.5f};
    clear(0, 1.0f, 5);
    setColor(faint[0], faint[1], faint[2], faint[3]);
    // Depth 0.25 would pass against the cleared 1.0, so only the alpha test stands between this
    // quad and a new depth with stencil 6.
    drawTriangles(rect(0, 0, kSize, kSize, 0.25f));
    // Depth is still 1.0 as 0xFFFFFF, and the stencil still 5.
    EXPECT_EQ(read(depth, 4, 4), 0xFFFFFF05u);
}

TEST_F(OutputTest, FloatTargetsKeepValuesBeyondOne) {
    IDirect3DSurface9* floats = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, TRUE, &floats, NULL),
              D3D_OK);
    keep(floats);
    device->SetRenderTarget(0, floats);
    device->Clear(0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0);
    setColor(2.5f, -1.0f, 0.25f, 7.0f);
    // Corners at clip -1 and 1 cover a target of any size. Both triangles have the same winding as
    // those of rect.
    std::vector<Vertex> quad = {at(-1, 1), at(1, 1), at(-1, -1), at(-1, -1), at(1, 1), at(1, -1)};
    drawTriangles(quad);
    // Blending on a float target is not clamped either.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The first pass left the source colour on a zero background; this one adds it again, so each
    // channel ends at twice the constant.
    drawTriangles(quad);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(floats->LockRect(&locked, NULL, D3DLOCK_READONLY), D3D_OK);
    // A texel is four floats, 16 bytes, so Pitch / 16 is the row length in texels. At a pitch of
    // 128 texel (3, 3) has index 3 * 8 + 3 = 27 and starts at float 108.
    const float* texel = static_cast<const float*>(locked.pBits) + 4 * (3 * locked.Pitch / 16 + 3);
    EXPECT_FLOAT_EQ(texel[0], 5.0f);
    EXPECT_FLOAT_EQ(texel[1], -2.0f);
    EXPECT_FLOAT_EQ(texel[2], 0.5f);
    EXPECT_FLOAT_EQ(texel[3], 14.0f);
    floats->UnlockRect();
    device->SetRenderTarget(0, target);
}

}  // namespace
}  // namespace devicetest

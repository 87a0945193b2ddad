// The capabilities the device reports, each checked against what a draw
// does: a bit that is set must change the picture as documented.
#include <functional>

#include "device_fixture.h"

namespace devicetest {
namespace {

DWORD bitsOf(float value) {
    DWORD bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

class CapsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        usePrograms(constantColorPixelProgram());
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        setColor(1, 1, 1, 1);
        clear(0);
    }

    // The whole target in two clockwise triangles, at depth z.
    void fill(float z = 0.5f) { drawTriangles(rect(0, 0, kSize, kSize, z)); }
    // The same, counter-clockwise.
    void fillBackwards(float z = 0.5f) {
        std::vector<Vertex> v = rect(0, 0, kSize, kSize, z);
        std::swap(v[1], v[2]);
        std::swap(v[4], v[5]);
        drawTriangles(v);
    }
    DWORD stencilAt(int x, int y) { return read(depth, x, y) & 0xFF; }
    DWORD depthAt(int x, int y) { return read(depth, x, y) >> 8; }
};

TEST_F(CapsTest, BothInterfacesReportTheSameCaps) {
    D3DCAPS9 fromDirect3D, fromDevice;
    memset(&fromDirect3D, 0xAB, sizeof fromDirect3D);
    memset(&fromDevice, 0xCD, sizeof fromDevice);
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &fromDirect3D), D3D_OK);
    ASSERT_EQ(device->GetDeviceCaps(&fromDevice), D3D_OK);
    EXPECT_EQ(memcmp(&fromDirect3D, &fromDevice, sizeof fromDevice), 0);
    EXPECT_EQ(device->GetDeviceCaps(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &fromDirect3D), D3DERR_INVALIDCALL);
    // The shader models the device runs (vs_2_0 with its static flow
    // control, as the flow tests draw), and the limits the resources keep to.
    EXPECT_EQ(fromDevice.VertexShaderVersion, DWORD(D3DVS_VERSION(2, 0)));
    EXPECT_EQ(fromDevice.MaxVertexShaderConst, 256u);
    EXPECT_EQ(fromDevice.PixelShaderVersion, DWORD(D3DPS_VERSION(2, 0)));
    EXPECT_EQ(fromDevice.NumSimultaneousRTs, 1u);
    EXPECT_EQ(fromDevice.NumberOfAdaptersInGroup, 1u);
    IDirect3DTexture9* texture = nullptr;
    const UINT largest = fromDevice.MaxTextureWidth;
    EXPECT_EQ(device->CreateTexture(largest, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3D_OK);
    if (texture) texture->Release();
    EXPECT_NE(device->CreateTexture(largest + 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL),
              D3D_OK);
    EXPECT_EQ(fromDevice.MaxTextureHeight, largest);
    // Volumes keep to MaxVolumeExtent on every axis; cubes need no power of two.
    const UINT extent = fromDevice.MaxVolumeExtent;
    IDirect3DVolumeTexture9* volume = nullptr;
    EXPECT_EQ(device->CreateVolumeTexture(1, 1, extent, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, NULL), D3D_OK);
    if (volume) volume->Release();
    EXPECT_NE(device->CreateVolumeTexture(1, 1, extent + 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, NULL),
              D3D_OK);
    EXPECT_EQ(fromDevice.TextureCaps & (D3DPTEXTURECAPS_CUBEMAP_POW2 | D3DPTEXTURECAPS_VOLUMEMAP_POW2), 0u);
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(device->CreateCubeTexture(3, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, NULL), D3D_OK);
    if (cube) cube->Release();
}

TEST_F(CapsTest, EveryAdvertisedBitIsBackedByADraw) {
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    struct Case {
        const char* name;
        DWORD D3DCAPS9::*field;
        DWORD bit;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"scissor test cuts a draw", &D3DCAPS9::RasterCaps, D3DPRASTERCAPS_SCISSORTEST,
         [&] {
             const RECT r = {4, 4, 8, 8};
             device->SetScissorRect(&r);
             device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
             fill();
             EXPECT_EQ(read(target, 5, 5), 0xFFFFFFFFu);
             EXPECT_EQ(read(target, 2, 2), 0u);
             EXPECT_EQ(read(target, 8, 8), 0u);
         }},
        {"depth bias moves the written depth", &D3DCAPS9::RasterCaps, D3DPRASTERCAPS_DEPTHBIAS,
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
             device->SetRenderState(D3DRS_DEPTHBIAS, bitsOf(0.25f));
             fill(0.5f);
             EXPECT_NEAR(double(depthAt(3, 3)), 0.75 * 16777215.0, 2.0);
         }},
        {"slope-scaled bias grows with the slope", &D3DCAPS9::RasterCaps, D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS,
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
             device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, bitsOf(4.0f));
             // Flat: no bias at all.
             fill(0.5f);
             EXPECT_NEAR(double(depthAt(3, 3)), 0.5 * 16777215.0, 2.0);
             // Depth 0.25 at the target's left edge to 0.75 at its right:
             // 1/32 a pixel, so 4/32 more than the unbiased depth.
             const float x0 = -1.0625f, x1 = 1.0625f, y0 = 1.0625f, y1 = -1.0625f;
             auto z = [](float cx) { return 0.5f + 0.25f * cx; };
             drawTriangles({at(x0, y0, z(x0)), at(x1, y0, z(x1)), at(x0, y1, z(x0)), at(x1, y1, z(x1)),
                            at(x0, y1, z(x0)), at(x1, y0, z(x1))});
             const float cx = 8.0f / 8 - 1;  // pixel 8's centre
             EXPECT_NEAR(double(depthAt(8, 3)), (z(cx) + 4.0 / 32) * 16777215.0, 4.0);
         }},
        {"z writes can be masked", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_MASKZ,
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
             device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
             fill(0.25f);
             EXPECT_EQ(read(target, 3, 3), 0xFFFFFFFFu);
             EXPECT_EQ(depthAt(3, 3), 0xFFFFFFu);
         }},
        {"CULLNONE keeps both windings", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_CULLNONE,
         [&] {
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             fillBackwards();
             EXPECT_EQ(read(target, 3, 3), 0xFFFFFFFFu);
         }},
        {"CULLCW drops clockwise triangles", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_CULLCW,
         [&] {
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
             fill();
             EXPECT_EQ(read(target, 3, 3), 0u);
             fillBackwards();
             EXPECT_EQ(read(target, 3, 3), 0xFFFFFFFFu);
         }},
        {"CULLCCW drops counter-clockwise triangles", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_CULLCCW,
         [&] {
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
             fillBackwards();
             EXPECT_EQ(read(target, 3, 3), 0u);
             fill();
             EXPECT_EQ(read(target, 3, 3), 0xFFFFFFFFu);
         }},
        {"colour writes can be masked per channel", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_COLORWRITEENABLE,
         [&] {
             device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
             fill();
             EXPECT_EQ(read(target, 3, 3), 0xFFFF0000u);
         }},
        {"blend operations other than add", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_BLENDOP,
         [&] {
             clear(D3DCOLOR_ARGB(0x80, 0x80, 0x80, 0x80));
             setColor(0.25f, 0.25f, 0.25f, 0.25f);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
             device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
             fill();
             // 0x80 - 0x40 in every channel.
             const DWORD c = read(target, 3, 3);
             for (int shift = 0; shift < 32; shift += 8) EXPECT_NEAR(double((c >> shift) & 0xFF), 0x40, 1.0);
         }},
        {"alpha blends apart from colour", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_SEPARATEALPHABLEND,
         [&] {
             clear(D3DCOLOR_ARGB(0x80, 0x10, 0x10, 0x10));
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
             device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
             device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
             fill();
             EXPECT_EQ(read(target, 3, 3), 0x80FFFFFFu);
         }},
        {"the blend factor", &D3DCAPS9::SrcBlendCaps, D3DPBLENDCAPS_BLENDFACTOR,
         [&] {
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
             device->SetRenderState(D3DRS_BLENDFACTOR, D3DCOLOR_ARGB(0xFF, 0xFF, 0x00, 0xFF));
             fill();
             EXPECT_EQ(read(target, 3, 3), 0xFFFF00FFu);
         }},
        {"saturated source alpha as the destination factor", &D3DCAPS9::DestBlendCaps, D3DPBLENDCAPS_SRCALPHASAT,
         [&] {
             // f = min(As, 1 - Ad) = min(1, 1 - 0) for colour: dest kept.
             clear(D3DCOLOR_ARGB(0x00, 0x40, 0x40, 0x40));
             setColor(0, 0, 0, 1);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHASAT);
             fill();
             EXPECT_EQ(read(target, 3, 3) & 0x00FFFFFFu, 0x00404040u);
         }},
        {"the alpha test", &D3DCAPS9::AlphaCmpCaps, D3DPCMPCAPS_GREATER,
         [&] {
             setColor(1, 1, 1, 0.5f);
             device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             device->SetRenderState(D3DRS_ALPHAREF, 0xC0);
             fill();
             EXPECT_EQ(read(target, 3, 3), 0u);
             device->SetRenderState(D3DRS_ALPHAREF, 0x40);
             fill();
             EXPECT_NE(read(target, 3, 3), 0u);
         }},
        {"the depth test", &D3DCAPS9::ZCmpCaps, D3DPCMPCAPS_GREATEREQUAL,
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
             clear(0, 0.5f);
             fill(0.25f);
             EXPECT_EQ(read(target, 3, 3), 0u);
             fill(0.75f);
             EXPECT_EQ(read(target, 3, 3), 0xFFFFFFFFu);
         }},
        {"two-sided stencil", &D3DCAPS9::StencilCaps, D3DSTENCILCAPS_TWOSIDED,
         [&] {
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
             device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
             device->SetRenderState(D3DRS_STENCILREF, 5);
             device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
             device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_REPLACE);
             fillBackwards();
             EXPECT_EQ(stencilAt(3, 3), 5u);
             fill();
             EXPECT_EQ(stencilAt(3, 3), 6u);
         }},
        {"wrapping stencil decrement", &D3DCAPS9::StencilCaps, D3DSTENCILCAPS_DECR,
         [&] {
             device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
             device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
             fill();
             EXPECT_EQ(stencilAt(3, 3), 0xFFu);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(caps.*c.field & c.bit, 0u);
        destroy();
        SetUp();
        c.check();
    }
}

TEST_F(CapsTest, TheSamplerHasWhatTheFilterAndAddressCapsSay) {
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    usePrograms(texturePixelProgram());
    // A 2 x 1 texture, black then white; the quad's coordinates run from
    // u0 to u1 across the target.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3D_OK);
    keep(texture);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, NULL, 0), D3D_OK);
    const DWORD texels[2] = {0xFF000000u, 0xFFFFFFFFu};
    memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    auto sample = [&](float u0, float u1, int x) {
        Vertex a = at(-1, 1), b = at(1, 1), c = at(-1, -1), d = at(1, -1);
        a.u = c.u = u0;
        b.u = d.u = u1;
        a.v = b.v = c.v = d.v = 0.5f;
        clear(0x12345678);
        drawTriangles({a, b, c, c, b, d});
        return read(target, x, 8) & 0xFF;
    };
    struct Case {
        const char* name;
        DWORD D3DCAPS9::*field;
        DWORD bit;
        D3DSAMPLERSTATETYPE state;
        DWORD value;
        float u0, u1;
        int x;
        DWORD expected;  // the blue channel at pixel (x, 8)
    };
    // Clip x -1 .. 1 runs from the centre of pixel 0 to that of pixel 16, so
    // the centre of pixel x has u = u0 + (u1 - u0) x / 16.
    const Case cases[] = {
        // u = 1.25: texel 0 of the repeat (wrap) ...
        {"wrap", &D3DCAPS9::TextureAddressCaps, D3DPTADDRESSCAPS_WRAP, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP,
         1.25f, 1.75f, 0, 0x00},
        // ... the last texel (clamp) ...
        {"clamp", &D3DCAPS9::TextureAddressCaps, D3DPTADDRESSCAPS_CLAMP, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP,
         1.25f, 1.75f, 0, 0xFF},
        // ... texel 1 of the mirrored repeat ...
        {"mirror", &D3DCAPS9::TextureAddressCaps, D3DPTADDRESSCAPS_MIRROR, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR,
         1.25f, 1.75f, 0, 0xFF},
        // ... the border colour.
        {"border", &D3DCAPS9::TextureAddressCaps, D3DPTADDRESSCAPS_BORDER, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER,
         1.25f, 1.75f, 0, 0x80},
        // u = -0.75 mirrored once is 0.75: the white texel.
        {"mirror once", &D3DCAPS9::TextureAddressCaps, D3DPTADDRESSCAPS_MIRRORONCE, D3DSAMP_ADDRESSU,
         D3DTADDRESS_MIRRORONCE, -0.75f, -0.25f, 0, 0xFF},
        // Magnified over the target, pixel 9's centre lies at u = 9/16,
        // 5/8 of the way from texel centre 0.25 to texel centre 0.75.
        {"linear magnification", &D3DCAPS9::TextureFilterCaps, D3DPTFILTERCAPS_MAGFLINEAR, D3DSAMP_MAGFILTER,
         D3DTEXF_LINEAR, 0, 1, 9, 159},
        {"point magnification", &D3DCAPS9::TextureFilterCaps, D3DPTFILTERCAPS_MAGFPOINT, D3DSAMP_MAGFILTER,
         D3DTEXF_POINT, 0, 1, 9, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(caps.*c.field & c.bit, 0u);
        for (D3DSAMPLERSTATETYPE s : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
            device->SetSamplerState(0, s, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF808080u);
        device->SetSamplerState(0, c.state, c.value);
        EXPECT_NEAR(double(sample(c.u0, c.u1, c.x)), double(c.expected), 1.0);
    }
}

// ps_2_x programs as the device's PS20Caps describe them: 32 temporaries,
// a swizzle outside ps_2_0's few, and more dependent texture reads, and more
// texture instructions, than ps_2_0 allows.
TEST_F(CapsTest, PixelProgramsReachThePS20Caps) {
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    ASSERT_EQ(caps.PS20Caps.NumTemps, 32);
    ASSERT_NE(caps.PS20Caps.Caps & D3DPS20CAPS_ARBITRARYSWIZZLE, 0u);
    ASSERT_NE(caps.PS20Caps.Caps & D3DPS20CAPS_NODEPENDENTREADLIMIT, 0u);
    ASSERT_NE(caps.PS20Caps.Caps & D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT, 0u);
    // One white texel: every read of it is white, wherever it reads.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3D_OK);
    keep(texture);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, NULL, 0), D3D_OK);
    *static_cast<DWORD*>(locked.pBits) = 0xFFFFFFFFu;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    // r0 = t0; 40 times r0 = texld(r0, s0); r31 = c0 * r0; oC0 = r31.zyxw.
    std::vector<DWORD> program = {
        versionToken(true, 2, 1),
        instructionToken(OP_DCL, 0, 2), 0x80000000u, destinationToken(REG_TEXTURE, 0, WRITEMASK_ALL),
        instructionToken(OP_DCL, 0, 2), dclSamplerToken(TEXTURE_2D), destinationToken(REG_SAMPLER, 0, WRITEMASK_ALL),
        instructionToken(OP_MOV, 0, 2), destinationToken(REG_TEMP, 0, WRITEMASK_ALL), sourceToken(REG_TEXTURE, 0)};
    for (int i = 0; i < 40; ++i)
        program.insert(program.end(), {instructionToken(OP_TEX, 0, 3), destinationToken(REG_TEMP, 0, WRITEMASK_ALL),
                                       sourceToken(REG_TEMP, 0), sourceToken(REG_SAMPLER, 0)});
    program.insert(program.end(),
                   {instructionToken(OP_MUL, 0, 3), destinationToken(REG_TEMP, 31, WRITEMASK_ALL),
                    sourceToken(REG_CONST, 0), sourceToken(REG_TEMP, 0),
                    instructionToken(OP_MOV, 0, 2), destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL),
                    sourceToken(REG_TEMP, 31, swizzle(2, 1, 0, 3)), END_TOKEN});
    usePrograms(program);
    setColor(0.0f, 0.0f, 1.0f, 1.0f);
    fill();
    EXPECT_EQ(read(target, 3, 3), 0xFFFF0000u);
}

// D3DPS20CAPS_GRADIENTINSTRUCTIONS: a ps_2_x program takes dsx and dsy. t0.x
// runs from 0 at the left edge to 4 at the right, a step of 1/4 per pixel
// across and none down; the colour is (dsx t0.x, dsy t0.x + 1/2, 0, 1).
TEST_F(CapsTest, GradientInstructionsAreDrawn) {
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    ASSERT_NE(caps.PS20Caps.Caps & D3DPS20CAPS_GRADIENTINSTRUCTIONS, 0u);
    usePrograms({versionToken(true, 2, 1),
                 instructionToken(OP_DCL, 0, 2), 0x80000000u, destinationToken(REG_TEXTURE, 0, WRITEMASK_ALL),
                 instructionToken(OP_DEF, 0, 5), destinationToken(REG_CONST, 1, WRITEMASK_ALL), 0, bitsOf(0.5f), 0,
                 bitsOf(1.0f),
                 instructionToken(OP_DSX, 0, 2), destinationToken(REG_TEMP, 0, 0x1), sourceToken(REG_TEXTURE, 0),
                 instructionToken(OP_DSY, 0, 2), destinationToken(REG_TEMP, 0, 0x2),
                 sourceToken(REG_TEXTURE, 0, swizzle(0, 0, 0, 0)),
                 instructionToken(OP_MOV, 0, 2), destinationToken(REG_TEMP, 0, 0xC), sourceToken(REG_CONST, 1),
                 instructionToken(OP_ADD, 0, 3), destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL),
                 sourceToken(REG_TEMP, 0), sourceToken(REG_CONST, 1, swizzle(0, 1, 0, 0)),
                 END_TOKEN});
    std::vector<Vertex> v = rect(0, 0, kSize, kSize);
    for (Vertex& corner : v) corner.u = corner.x > 0 ? 4.0f : 0.0f;
    drawTriangles(v);
    const DWORD c = read(target, 5, 9);
    EXPECT_NEAR(double((c >> 16) & 0xFF), 63.75, 1.0);
    EXPECT_NEAR(double((c >> 8) & 0xFF), 127.5, 1.0);
    EXPECT_EQ(c & 0xFF, 0u);
}

TEST_F(CapsTest, WhatTheDeviceDoesNotDoIsNotAdvertised) {
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    struct Case {
        const char* name;
        DWORD D3DCAPS9::*field;
        DWORD bits;
    };
    const Case cases[] = {
        // D3DTEXF_ANISOTROPIC filters as linear, whatever MAXANISOTROPY says.
        {"anisotropy", &D3DCAPS9::RasterCaps, D3DPRASTERCAPS_ANISOTROPY},
        {"anisotropic filters", &D3DCAPS9::TextureFilterCaps,
         D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC},
        // D3DZB_USEW is an ordinary z-buffer.
        {"w-buffer", &D3DCAPS9::RasterCaps, D3DPRASTERCAPS_WBUFFER},
        {"dither", &D3DCAPS9::RasterCaps, D3DPRASTERCAPS_DITHER},
        // There are no fixed-function texture stages.
        {"temporary stage register", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_TSSARGTEMP},
        {"texture operations", &D3DCAPS9::TextureOpCaps, ~DWORD(0)},
        // One render target.
        {"independent masks", &D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_INDEPENDENTWRITEMASKS},
        // The blend states refuse BOTHSRCALPHA and BOTHINVSRCALPHA.
        {"both-alpha factors", &D3DCAPS9::SrcBlendCaps, D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA},
        // Textures of any size: no power-of-two rule.
        {"power-of-two textures", &D3DCAPS9::TextureCaps,
         D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_SQUAREONLY},
    };
    for (const Case& c : cases) EXPECT_EQ(caps.*c.field & c.bits, 0u) << c.name;
    EXPECT_EQ(caps.MaxAnisotropy, 1u);
    // A 3 x 5 texture is made as asked.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(3, 5, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 3u);
    EXPECT_EQ(desc.Height, 5u);
    texture->Release();
}

}  // namespace
}  // namespace devicetest

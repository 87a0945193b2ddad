// Creation, capabilities, states, targets, clears, scenes and lifetimes.
#include <math.h>

#include "device_fixture.h"

namespace devicetest {
namespace {

TEST(Direct3D, ReportsOneAdapterWithShaderModelsAndMultisampling) {
    IDirect3D9* d3d = Direct3DCreate9(31);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.VertexShaderVersion & 0xFFFF, 0x0101u);
    EXPECT_EQ(caps.PixelShaderVersion, DWORD(D3DPS_VERSION(2, 0)));
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
    EXPECT_GE(caps.MaxSimultaneousTextures, 8u);
    DWORD quality = 99;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                              D3DMULTISAMPLE_6_SAMPLES, &quality),
              D3D_OK);
    EXPECT_GE(quality, 1u);
    EXPECT_NE(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                              D3DMULTISAMPLE_16_SAMPLES, &quality),
              D3D_OK);
    EXPECT_EQ(quality, 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Direct3D, ZeroSizeWithoutAWindowFallsBackTo640x480) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, NULL, 0, &pp, &device), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    back->Release();
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
}

TEST_F(DeviceTest, RenderStatesStartAtTheirDocumentedDefaults) {
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const Case cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},  // an automatic depth-stencil exists
        {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHAREF, 0}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILREF, 0},
        {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
        {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_CLIPPING, TRUE}, {D3DRS_SCISSORTESTENABLE, FALSE}, {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        DWORD value = 0xABCD;
        ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK) << c.state;
        EXPECT_EQ(value, c.value) << "state " << c.state;
    }
    DWORD value;
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(3), 77), D3D_OK);  // unknown, kept harmlessly
    EXPECT_EQ(device->GetRenderState(D3DRENDERSTATETYPE(3), &value), D3D_OK);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(0), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(5000), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetRenderState(D3DRENDERSTATETYPE(210), &value), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, SamplerStatesHaveDefaultsAndBounds) {
    DWORD value = 0;
    ASSERT_EQ(device->GetSamplerState(15, D3DSAMP_ADDRESSU, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
    device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_NONE));
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(0, D3DSAMPLERSTATETYPE(99), 2), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ClearFillsColourDepthAndTheLowByteOfStencil) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80402010, 0.5f, 0x180);
    EXPECT_EQ(read(target, 0, 0), 0x80402010u);
    EXPECT_EQ(read(target, kSize - 1, kSize - 1), 0x80402010u);
    DWORD element = read(depth, 3, 7);
    EXPECT_EQ(element & 0xFF, 0x80u);
    EXPECT_NEAR(double(element >> 8), 0.5 * 16777215.0, 1.0);
    // Depth outside 0..1 is clamped; a stencil-only clear keeps the depth.
    device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0, 7.0f, 0);
    EXPECT_EQ(read(depth, 0, 0), 0xFFFFFF80u);
    device->Clear(0, NULL, D3DCLEAR_STENCIL, 0, 0.0f, 3);
    EXPECT_EQ(read(depth, 0, 0), 0xFFFFFF03u);
    device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0, -1.0f, 0);
    EXPECT_EQ(read(depth, 0, 0), 0x00000003u);
}

TEST_F(DeviceTest, ClearRectanglesStayInsideTheTarget) {
    clear(0);
    D3DRECT rects[] = {{2, 3, 4, 5}, {-10, -10, 1, 1}, {15, 15, 100, 100}};
    ASSERT_EQ(device->Clear(3, rects, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    std::vector<DWORD> pixels = readAll(target);
    int green = 0;
    for (DWORD p : pixels) green += p == 0xFF00FF00;
    EXPECT_EQ(green, 4 + 1 + 1);
    EXPECT_EQ(pixels[3 * kSize + 2], 0xFF00FF00u);
    EXPECT_EQ(pixels[4 * kSize + 3], 0xFF00FF00u);
    EXPECT_EQ(device->Clear(1, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ScenesDoNotNest) {
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
}

TEST_F(DeviceTest, SetRenderTargetResetsTheViewport) {
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &other, NULL),
              D3D_OK);
    keep(other);
    D3DVIEWPORT9 small = {1, 1, 2, 2, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, other), D3D_OK);
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 8u);
    EXPECT_EQ(viewport.Height, 4u);
    D3DVIEWPORT9 tooBig = {0, 0, 9, 4, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    IDirect3DSurface9* bound = nullptr;
    device->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, other);
    bound->Release();
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, depth), D3DERR_INVALIDCALL);
    device->SetRenderTarget(0, target);
}

TEST_F(DeviceTest, DepthStencilSurfacesOfEveryFormat) {
    for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16}) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                    &surface, NULL),
                  D3D_OK);
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        EXPECT_EQ(desc.Format, format);
        EXPECT_EQ(device->SetDepthStencilSurface(surface), D3D_OK);
        EXPECT_EQ(device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        // Only D24S8 has stencil bits to clear.
        EXPECT_EQ(device->Clear(0, NULL, D3DCLEAR_STENCIL, 0, 1.0f, 0),
                  format == D3DFMT_D24S8 ? D3D_OK : D3DERR_INVALIDCALL);
        surface->Release();
    }
    IDirect3DSurface9* bad = nullptr;
    EXPECT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                                FALSE, &bad, NULL),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(bad, nullptr);
    device->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(device->Clear(0, NULL, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    device->SetDepthStencilSurface(depth);
}

TEST_F(DeviceTest, ObjectsCountReferencesAndOutliveTheirBindings) {
    IDirect3DSurface9* rt = nullptr;
    device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, NULL);
    EXPECT_EQ(rt->AddRef(), 2u);
    EXPECT_EQ(rt->Release(), 1u);
    device->SetRenderTarget(0, rt);
    // The device holds its own reference while the target is bound.
    EXPECT_EQ(rt->Release(), 1u);
    ASSERT_EQ(device->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), D3D_OK);
    IDirect3DSurface9* bound = nullptr;
    device->GetRenderTarget(0, &bound);
    EXPECT_EQ(read(bound, 3, 3), 0xFF112233u);
    bound->Release();
    device->SetRenderTarget(0, target);
    void* same = nullptr;
    GUID any = {};
    ASSERT_EQ(device->QueryInterface(any, &same), S_OK);
    EXPECT_EQ(same, device);
    device->Release();
}

TEST(DeviceLifetime, ResourcesOutliveTheDevice) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 8;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, NULL, 0, &pp, &device), D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3D_OK);
    // No automatic depth-stencil: depth starts off.
    DWORD z = 1;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, DWORD(D3DZB_FALSE));
    device->SetTexture(0, texture);
    EXPECT_EQ(device->Release(), 0u);
    D3DSURFACE_DESC desc;
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    surface->Release();
    texture->Release();
    d3d->Release();
}

}  // namespace
}  // namespace devicetest

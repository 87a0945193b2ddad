// ps_2_x's gradient instructions drawn through the device: dsx and dsy as
// each 2 x 2 quad's coarse steps, texldd choosing mip levels from the
// gradients it is given, and ps_2_0 streams that use them refused.
#include "device_fixture.h"

namespace devicetest {
namespace {

DWORD floatBits(float value) {
    DWORD bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

DWORD channel(DWORD argb, int shift) { return (argb >> shift) & 0xFF; }

class GradientsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        clear(0);
    }

    // The whole target with t0 = (u, v) given at its four corners (the
    // outer edges of the corner pixels), linear in between.
    void fill(const float corners[4][2]) {
        std::vector<Vertex> v = rect(0, 0, kSize, kSize);
        const int corner[6] = {0, 1, 2, 2, 1, 3};
        for (int i = 0; i < 6; ++i) {
            v[size_t(i)].u = corners[corner[i]][0];
            v[size_t(i)].v = corners[corner[i]][1];
        }
        ASSERT_EQ(drawTriangles(v), D3D_OK);
    }

    static std::vector<DWORD> header(uint32_t minor) {
        return {versionToken(true, 2, minor), instructionToken(OP_DCL, 0, 2), 0x80000000u,
                destinationToken(REG_TEXTURE, 0, WRITEMASK_ALL)};
    }
};

// t0 = (u, v) with du/dx = 1/4, du/dy = 1/8, dv/dx = 1/16, dv/dy = 1/2 per
// pixel: corners (0, 0), (4, 1) at the right, (2, 8) at the bottom. The
// colour is (dsx u, dsx v, dsy u, dsy v), each channel value * 255.
TEST_F(GradientsTest, DsxAndDsyGiveTheSlopesOfAVarying) {
    std::vector<DWORD> program = header(1);
    program.insert(program.end(), {
        instructionToken(OP_DSX, 0, 2), destinationToken(REG_TEMP, 0, WRITEMASK_ALL), sourceToken(REG_TEXTURE, 0),
        instructionToken(OP_DSY, 0, 2), destinationToken(REG_TEMP, 1, WRITEMASK_ALL), sourceToken(REG_TEXTURE, 0),
        instructionToken(OP_MOV, 0, 2), destinationToken(REG_TEMP, 2, 0x3),
        sourceToken(REG_TEMP, 0),
        instructionToken(OP_MOV, 0, 2), destinationToken(REG_TEMP, 2, 0xC),
        sourceToken(REG_TEMP, 1, swizzle(0, 0, 0, 1)),
        instructionToken(OP_MOV, 0, 2), destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL), sourceToken(REG_TEMP, 2),
        END_TOKEN});
    usePrograms(program);
    const float corners[4][2] = {{0, 0}, {4, 1}, {2, 8}, {6, 9}};
    fill(corners);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const DWORD c = read(target, x, y);
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            EXPECT_NEAR(double(channel(c, 16)), 63.75, 1.0);   // du/dx = 0.25
            EXPECT_NEAR(double(channel(c, 8)), 15.9375, 1.0);  // dv/dx = 0.0625
            EXPECT_NEAR(double(channel(c, 0)), 31.875, 1.0);   // du/dy = 0.125
            EXPECT_NEAR(double(channel(c, 24)), 127.5, 1.0);   // dv/dy = 0.5
        }
}

// Of p = u * v with u = x + 0.5, v = y + 0.5 at pixel (x, y), the true
// slopes vary within a quad: dp/dx = v, dp/dy = u. The coarse steps are
// those of the quad's top-left pixel: along x to its right neighbour,
// (y0 + 0.5), and along y to its lower neighbour, (x0 + 0.5), where (x0, y0)
// is that pixel, at even coordinates; all four pixels get them. The colour
// is (dsx p / 16, dsy p / 16).
TEST_F(GradientsTest, EachQuadTakesTheStepsOfItsTopLeftPixel) {
    std::vector<DWORD> program = header(1);
    program.insert(program.end(), {
        instructionToken(OP_DEF, 0, 5), destinationToken(REG_CONST, 1, WRITEMASK_ALL), floatBits(1.0f / 16),
        floatBits(1.0f / 16), 0, floatBits(1.0f),
        instructionToken(OP_MUL, 0, 3), destinationToken(REG_TEMP, 0, WRITEMASK_ALL),
        sourceToken(REG_TEXTURE, 0, swizzle(0, 0, 0, 0)), sourceToken(REG_TEXTURE, 0, swizzle(1, 1, 1, 1)),
        instructionToken(OP_DSX, 0, 2), destinationToken(REG_TEMP, 1, 0x1), sourceToken(REG_TEMP, 0),
        instructionToken(OP_DSY, 0, 2), destinationToken(REG_TEMP, 1, 0x2), sourceToken(REG_TEMP, 0),
        instructionToken(OP_MOV, 0, 2), destinationToken(REG_TEMP, 1, 0xC),
        sourceToken(REG_CONST, 1),
        instructionToken(OP_MUL, 0, 3), destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL), sourceToken(REG_TEMP, 1),
        sourceToken(REG_CONST, 1),
        END_TOKEN});
    usePrograms(program);
    const float corners[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
    fill(corners);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const DWORD c = read(target, x, y);
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const double x0 = x & ~1, y0 = y & ~1;
            EXPECT_NEAR(double(channel(c, 16)), (y0 + 0.5) / 16 * 255, 1.0);
            EXPECT_NEAR(double(channel(c, 8)), (x0 + 0.5) / 16 * 255, 1.0);
        }
}

// An 8 x 8 chain whose levels are red, green, blue and white, point
// filtered with point mip selection. t0 itself runs 16 texels of level 0
// per pixel, which alone would pick the last level; texldd's gradients
// (c0 along x, c1 along y, in texture coordinates) decide instead: g texels
// per pixel is level log2(g), the longer of the two steps counting.
TEST_F(GradientsTest, TexlddChoosesTheLevelFromItsGradients) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3D_OK);
    keep(texture);
    const DWORD colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (UINT level = 0; level < 4; ++level) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, NULL, 0), D3D_OK);
        const int side = 8 >> level;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x, &colours[level], 4);
        texture->UnlockRect(level);
    }
    device->SetTexture(0, texture);
    for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
        device->SetSamplerState(0, s, D3DTEXF_POINT);

    std::vector<DWORD> program = header(1);
    program.insert(program.end(), {
        instructionToken(OP_DCL, 0, 2), dclSamplerToken(TEXTURE_2D), destinationToken(REG_SAMPLER, 0, WRITEMASK_ALL),
        instructionToken(OP_TEXLDD, 0, 5), destinationToken(REG_TEMP, 0, WRITEMASK_ALL), sourceToken(REG_TEXTURE, 0),
        sourceToken(REG_SAMPLER, 0), sourceToken(REG_CONST, 0), sourceToken(REG_CONST, 1),
        instructionToken(OP_MOV, 0, 2), destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL), sourceToken(REG_TEMP, 0),
        END_TOKEN});
    usePrograms(program);

    const float texel = 1.0f / 8;
    struct Case {
        const char* name;
        float dx[2], dy[2];
        DWORD expected;
    };
    const Case cases[] = {
        {"1 texel per pixel", {texel, 0}, {0, texel}, colours[0]},
        {"2 texels per pixel", {2 * texel, 0}, {0, 2 * texel}, colours[1]},
        {"4 texels per pixel", {4 * texel, 0}, {0, 4 * texel}, colours[2]},
        {"4 along y, 1 along x", {texel, 0}, {0, 4 * texel}, colours[2]},
        {"2 in v along x alone", {0, 2 * texel}, {0, 0}, colours[1]},
        {"no gradient", {0, 0}, {0, 0}, colours[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float constants[8] = {c.dx[0], c.dx[1], 0, 0, c.dy[0], c.dy[1], 0, 0};
        device->SetPixelShaderConstantF(0, constants, 2);
        clear(0);
        const float corners[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
        fill(corners);
        for (int y : {0, 5, 15})
            for (int x : {0, 6, 15}) EXPECT_EQ(read(target, x, y), c.expected) << "pixel " << x << ", " << y;
    }
}

// The gradient instructions belong to ps_2_x: a ps_2_0 stream with any of
// them is refused when the program is made, the same in ps_2_x is taken.
TEST_F(GradientsTest, Ps20StreamsWithGradientInstructionsAreRefused) {
    const std::vector<DWORD> uses[] = {
        {instructionToken(OP_DSX, 0, 2), destinationToken(REG_TEMP, 0, WRITEMASK_ALL), sourceToken(REG_TEXTURE, 0)},
        {instructionToken(OP_DSY, 0, 2), destinationToken(REG_TEMP, 0, WRITEMASK_ALL), sourceToken(REG_TEXTURE, 0)},
        {instructionToken(OP_TEXLDD, 0, 5), destinationToken(REG_TEMP, 0, WRITEMASK_ALL), sourceToken(REG_TEXTURE, 0),
         sourceToken(REG_SAMPLER, 0), sourceToken(REG_TEXTURE, 0), sourceToken(REG_TEXTURE, 0)},
    };
    for (const std::vector<DWORD>& use : uses) {
        for (uint32_t minor : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "opcode " << (use[0] & 0xFFFF) << ", ps_2_" << minor);
            std::vector<DWORD> program = header(minor);
            program.insert(program.end(), {instructionToken(OP_DCL, 0, 2), dclSamplerToken(TEXTURE_2D),
                                           destinationToken(REG_SAMPLER, 0, WRITEMASK_ALL)});
            program.insert(program.end(), use.begin(), use.end());
            program.insert(program.end(), {instructionToken(OP_MOV, 0, 2),
                                           destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL),
                                           sourceToken(REG_TEMP, 0), END_TOKEN});
            IDirect3DPixelShader9* shader = nullptr;
            const HRESULT result = device->CreatePixelShader(program.data(), &shader);
            if (minor == 0) {
                EXPECT_EQ(result, D3DERR_INVALIDCALL);
                EXPECT_EQ(shader, nullptr);
            } else {
                EXPECT_EQ(result, D3D_OK);
            }
            if (shader) shader->Release();
        }
    }
}

}  // namespace
}  // namespace devicetest

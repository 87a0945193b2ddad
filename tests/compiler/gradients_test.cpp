// ps_2_a's gradient functions: ddx, ddy and fwidth compile to dsx and dsy,
// the tex*grad forms (and tex*(s, t, ddx, ddy)) to texldd, and they run on
// the device's shader machine with each quad's steps; ps_2_0 and ps_2_b,
// which have no gradient instructions, refuse them.
#include <string>

#include "compile_helpers.h"

namespace compilertest {
namespace {

// Runs a compiled pixel program on one batch of two quads whose t0 is given
// per lane (lanes 0-3 the first quad's top-left, top-right, lower-left and
// lower-right pixels, 4-7 the second's); returns oC0 per lane.
std::vector<Vec> runQuads(const Compiled& c, const std::map<int, Vec>& constants, const Vec (&t0)[swd3d::kLanes],
                          const swd3d::SamplerView* samplers = nullptr) {
    std::string error;
    swd3d::ShaderProgramPtr program = swd3d::translateShader(c.tokens.data(), c.tokens.size(), &error);
    EXPECT_TRUE(program) << error;
    if (!program) return {};
    static float regs[swd3d::kPixelConstants][4];
    for (auto& r : regs) r[0] = r[1] = r[2] = r[3] = 0.0f;
    for (const auto& e : constants)
        for (int k = 0; k < 4; ++k) regs[e.first][k] = e.second[size_t(k)];
    swd3d::PixelInputs inputs{};
    for (int lane = 0; lane < swd3d::kLanes; ++lane)
        for (int k = 0; k < 4; ++k) inputs.texcoord[0].v[k][lane] = t0[lane][size_t(k)];
    swd3d::SamplerView none[swd3d::kMaxSamplers];
    swd3d::PixelOutputs out{};
    swd3d::runPixelProgram(*program, regs, samplers ? samplers : none, inputs, &out, 0xFF);
    std::vector<Vec> lanes;
    for (int lane = 0; lane < swd3d::kLanes; ++lane)
        lanes.push_back({out.color[0].v[0][lane], out.color[0].v[1][lane], out.color[0].v[2][lane],
                         out.color[0].v[3][lane]});
    return lanes;
}

// t0 = (x0 + px / 2, 1 + 2 py) at pixel (px, py) of a quad, x0 = 4 in the
// first quad and 6 in the second. Of p = t.x * t.y the quad's steps are
// those from its top-left pixel: along x (x0 + 1/2) * 1 - x0 = 1/2, along y
// x0 * 3 - x0 = 2 x0. fwidth(3 t.x - t.y) = |3/2| + |-2| = 7/2, and the
// steps of a literal are 0.
TEST(Gradients, DdxDdyAndFwidthRunAsTheQuadsSteps) {
    Compiled c = compile(
        "float4 main(float4 t : TEXCOORD0) : COLOR {\n"
        "    float p = t.x * t.y;\n"
        "    return float4(ddx(p), ddy(p), fwidth(3 * t.x - t.y), ddx(2.5) + ddy(t.w));\n"
        "}",
        "ps_2_a");
    ASSERT_TRUE(c.ok()) << c.errors;
    const std::string text = disassembly(c);
    EXPECT_NE(text.find("dsx"), std::string::npos) << text;
    EXPECT_NE(text.find("dsy"), std::string::npos) << text;
    Vec t0[swd3d::kLanes];
    for (int lane = 0; lane < swd3d::kLanes; ++lane) {
        const float x0 = lane < 4 ? 4.0f : 6.0f;
        t0[lane] = {x0 + 0.5f * float(lane & 1), 1 + 2 * float((lane >> 1) & 1), 0, 1};
    }
    const std::vector<Vec> got = runQuads(c, {}, t0);
    ASSERT_EQ(got.size(), size_t(swd3d::kLanes));
    for (int lane = 0; lane < swd3d::kLanes; ++lane)
        EXPECT_EQ(got[size_t(lane)], (Vec{0.5f, lane < 4 ? 8.0f : 12.0f, 3.5f, 0})) << "lane " << lane;
}

// An 8 x 8 float chain whose level n holds (n, n, n, n): g texels of level 0
// per pixel, in either gradient, is level log2(g) with point mip selection.
TEST(Gradients, TexGradChoosesTheLevelFromItsGradients) {
    std::vector<std::vector<float>> levels;
    swd3d::TextureView view;
    view.format = 116;  // D3DFMT_A32B32G32R32F
    for (int side = 8, n = 0; side >= 1; side /= 2, ++n) {
        levels.emplace_back(size_t(side * side * 4), float(n));
        view.levels[view.levelCount++] = {reinterpret_cast<const uint8_t*>(levels.back().data()), side, side,
                                          side * 16};
    }
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    samplers[0].texture = &view;
    samplers[0].minFilter = samplers[0].magFilter = samplers[0].mipFilter = 1;  // D3DTEXF_POINT
    const char* programs[] = {
        "sampler2D s; float4 g; float4 main(float4 t : TEXCOORD0) : COLOR { return tex2Dgrad(s, t.xy, g.xy, g.zw); }",
        "sampler2D s; float4 g; float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy, g.xy, g.zw); }",
    };
    Vec t0[swd3d::kLanes];
    for (int lane = 0; lane < swd3d::kLanes; ++lane) t0[lane] = {0.3f + 2 * float(lane & 1), 0.6f, 0, 1};
    const float texel = 1.0f / 8;
    struct Case {
        Vec g;  // (du/dx, dv/dx, du/dy, dv/dy)
        float level;
    };
    const Case cases[] = {{{texel, 0, 0, texel}, 0},     {{2 * texel, 0, 0, 2 * texel}, 1},
                          {{4 * texel, 0, 0, 4 * texel}, 2}, {{0, 0, 0, 4 * texel}, 2},
                          {{0, 2 * texel, 0, 0}, 1}};
    for (const char* src : programs) {
        Compiled c = compile(src, "ps_2_a");
        ASSERT_TRUE(c.ok()) << c.errors;
        EXPECT_NE(disassembly(c).find("texldd"), std::string::npos) << disassembly(c);
        for (const Case& k : cases) {
            const std::vector<Vec> got = runQuads(c, {{0, k.g}}, t0, samplers);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], (Vec{k.level, k.level, k.level, k.level}))
                << src << ": " << k.g[0] << " " << k.g[1] << " " << k.g[2] << " " << k.g[3];
        }
    }
    // ddx and ddy of the coordinates as the gradients: t.x runs 2 per pixel,
    // 16 texels, which is the last level (lod 4 clamped to 3).
    Compiled implicit = compile(
        "sampler2D s; float4 main(float4 t : TEXCOORD0) : COLOR { return tex2Dgrad(s, t.xy, ddx(t.xy), ddy(t.xy)); }",
        "ps_2_a");
    ASSERT_TRUE(implicit.ok()) << implicit.errors;
    EXPECT_EQ(runQuads(implicit, {}, t0, samplers)[0], (Vec{3, 3, 3, 3}));
}

// The other dimensions compile to texldd too; ps_2_0 and ps_2_b refuse
// every gradient function.
TEST(Gradients, OnlyPs2aHasThem) {
    const char* programs[] = {
        "float4 main(float4 t : TEXCOORD0) : COLOR { return ddx(t); }",
        "float4 main(float4 t : TEXCOORD0) : COLOR { return ddy(t); }",
        "float4 main(float4 t : TEXCOORD0) : COLOR { return fwidth(t); }",
        "sampler1D s; float4 main(float4 t : TEXCOORD0) : COLOR { return tex1Dgrad(s, t.x, t.y, t.z); }",
        "sampler2D s; float4 main(float4 t : TEXCOORD0) : COLOR { return tex2Dgrad(s, t.xy, t.zw, t.wz); }",
        "sampler3D s; float4 main(float4 t : TEXCOORD0) : COLOR { return tex3Dgrad(s, t.xyz, t.yzw, t.zwx); }",
        "samplerCUBE s; float4 main(float4 t : TEXCOORD0) : COLOR { return texCUBEgrad(s, t.xyz, t.yzw, t.zwx); }",
        "sampler2D s; float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy, t.zw, t.wz); }",
    };
    for (const char* src : programs) {
        Compiled a = compile(src, "ps_2_a");
        EXPECT_TRUE(a.ok()) << src << ": " << a.errors;
        if (a.ok()) {
            EXPECT_EQ(a.tokens[0], 0xFFFF0201u);
            std::string error;
            EXPECT_TRUE(swd3d::translateShader(a.tokens.data(), a.tokens.size(), &error)) << src << ": " << error;
        }
        for (const char* profile : {"ps_2_0", "ps_2_b"}) {
            Compiled c = compile(src, profile);
            EXPECT_FALSE(c.ok()) << src << " on " << profile;
            EXPECT_NE(c.errors.find("X4532"), std::string::npos) << src << " on " << profile << ": " << c.errors;
        }
    }
}

}  // namespace
}  // namespace compilertest

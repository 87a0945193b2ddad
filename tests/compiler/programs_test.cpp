// The eight program files the system loads at start-up.
#include <cmath>
#include <cstring>
#include <random>

#include "compile_helpers.h"
#include "shadercode/tokens.h"

namespace compilertest {
namespace {

std::string shader(const char* name) { return std::string(VELMORA_SHADER_DIR) + "/" + name; }

TEST(Programs, EachCompilesForItsProfileAndRunsOnTheShaderMachine) {
    const char* const files[] = {"zpass.vsh", "zpass.psh", "volumepass.vsh", "volumepass.psh",
                                 "phong.vsh", "phong.psh", "bumpmapping.vsh", "bumpmapping.psh"};
    for (const char* f : files) {
        bool pixel = std::strstr(f, ".psh") != nullptr;
        Compiled c = compileFile(shader(f), pixel ? "ps_2_0" : "vs_1_1");
        EXPECT_TRUE(c.ok()) << f << ":\n" << c.errors;
        EXPECT_EQ(c.printed, "") << f;
        std::string error;
        EXPECT_TRUE(swd3d::translateShader(c.tokens.data(), c.tokens.size(), &error)) << f << ": " << error;
    }
}

TEST(Programs, DepthPassIsFourDotProductsWithTheMatrixRows) {
    Compiled c = compileFile(shader("zpass.vsh"), "vs_1_1");
    EXPECT_EQ(disassembly(c),
              "vs_1_1\n"
              "dcl_position v0\n"
              "dp4 oPos.x, v0, c0\n"
              "dp4 oPos.y, v0, c1\n"
              "dp4 oPos.z, v0, c2\n"
              "dp4 oPos.w, v0, c3\n");
}

// The shadow volume program keeps vertices of faces turned to the light at
// exactly the depth pass's clip position (bit for bit), and moves the others
// 30 units away from the light.
TEST(Programs, VolumeKeepsLitVerticesWhereTheDepthPassPutsThem) {
    Compiled depth = compileFile(shader("zpass.vsh"), "vs_1_1");
    Compiled volume = compileFile(shader("volumepass.vsh"), "vs_1_1");
    ASSERT_TRUE(depth.ok() && volume.ok());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-6.0f, 6.0f);
    const Vec light{1.5f, -2.0f, 0.5f, 1.0f};
    std::map<int, Vec> constants;
    for (int r = 0; r < 4; ++r) constants[r] = {u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f, u(rng)};
    constants[4] = light;
    int kept = 0, moved = 0;
    for (int i = 0; i < 200; ++i) {
        Vec p{u(rng), u(rng), u(rng), 1.0f};
        Vec n{u(rng), u(rng), u(rng), 0.0f};
        float facing = n[0] * (light[0] - p[0]) + n[1] * (light[1] - p[1]) + n[2] * (light[2] - p[2]);
        if (std::fabs(facing) < 1e-3f) continue;
        Vec a = runVertex(depth, constants, {{sm::USAGE_POSITION, 0, p}});
        Vec b = runVertex(volume, constants, {{sm::USAGE_POSITION, 0, p}, {sm::USAGE_NORMAL, 0, n}});
        if (facing > 0) {
            ++kept;
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof a), 0) << "vertex " << i;
        } else {
            ++moved;
            // Where the moved point should be: 30 units from the light.
            float d[3] = {p[0] - light[0], p[1] - light[1], p[2] - light[2]};
            float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            Vec q{light[0] + 30 * d[0] / len, light[1] + 30 * d[1] / len, light[2] + 30 * d[2] / len, 1.0f};
            Vec expected = runVertex(depth, constants, {{sm::USAGE_POSITION, 0, q}});
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(b[k], expected[k], 1e-3f * (1 + std::fabs(expected[k])));
        }
    }
    EXPECT_GT(kept, 50);
    EXPECT_GT(moved, 50);
}

// A point lit head-on from distance d (eye beside the light): full diffuse and
// specular, attenuated by 1 - d^2 / range^2.
TEST(Programs, PhongLightsHeadOnWithAttenuation) {
    Compiled vs = compileFile(shader("phong.vsh"), "vs_1_1");
    Compiled ps = compileFile(shader("phong.psh"), "ps_2_0");
    ASSERT_TRUE(vs.ok() && ps.ok());
    std::map<int, Vec> vc{{0, {1, 0, 0, 0}}, {1, {0, 1, 0, 0}}, {2, {0, 0, 1, 0}}, {3, {0, 0, 0, 1}},
                          {4, {0, 0, 5, 0.01f}}, {5, {0.5f, 0.25f, 1, 0}}, {6, {0.5f, 0.25f, 1, 0}},
                          {7, {0, 0, 5, 1}}};
    std::vector<VertexInput> in{{sm::USAGE_POSITION, 0, {0, 0, 0, 1}},
                                {sm::USAGE_TEXCOORD, 0, {0.25f, 0.75f, 0, 1}},
                                {sm::USAGE_NORMAL, 0, {0, 0, 1, 1}}};
    std::vector<Vec> t;
    for (int k = 0; k < 6; ++k) t.push_back(runVertex(vs, vc, in, k));
    EXPECT_EQ(t[0][0], 0.25f);
    EXPECT_EQ(t[2][3], 0.01f);
    // No texture bound: samples read (0, 0, 0, 1); only the specular term shows.
    Vec color = runPixel(ps, {}, t);
    const float attenuation = 1 - 25 * 0.01f;
    EXPECT_NEAR(color[0], 0.5f * attenuation, 1e-4f);
    EXPECT_NEAR(color[1], 0.25f * attenuation, 1e-4f);
    EXPECT_NEAR(color[2], 1.0f * attenuation, 1e-4f);
}

}  // namespace
}  // namespace compilertest

// Branches on boolean uniforms kept as if b# / else / endif on vs_2_0 (in
// one another, around loops), run on the device's shader machine for each
// value of the booleans against results worked out by hand; branches that
// only choose values, and every branch of the targets without static flow
// control, stay flattened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "compile_helpers.h"

namespace {

using compilertest::Compiled;
using compilertest::compile;
using compilertest::disassembly;
using compilertest::Vec;

swd3d::FlowConstants bools(std::initializer_list<std::pair<int, bool>> values) {
    swd3d::FlowConstants f;
    for (auto [reg, value] : values) f.bools[reg] = value;
    return f;
}

bool has(const Compiled& c, const char* text) { return disassembly(c).find(text) != std::string::npos; }

void expectNear(const Vec& got, const Vec& expected, const std::string& what, float tolerance = 1e-6f) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[size_t(k)], expected[size_t(k)], tolerance) << what << " lane " << k;
}

TEST(BoolBranches, RunTheSideTheBooleanChooses) {
    // n = (0, 0, 2) normalises to (0, 0, 1); with light = (0.5, 0.25, 0.8)
    // the lit side gives 0.25 + 0.8 * 0.5 = 0.65 in every lane, the other
    // side (1, 0.25, 0.25, 0.25); unless `twice` is set the colour doubles.
    Compiled c = compile(R"(
        bool lit;
        bool twice : register(b3);
        float4 light;
        float4 main(float4 p : POSITION, float3 n : NORMAL, out float4 col : TEXCOORD0) : POSITION {
            float4 c = 0.25;
            if (lit) {
                float d = max(dot(normalize(n), light.xyz), 0);
                c = c + d * 0.5;
            } else {
                c.x = 1;
            }
            if (!twice) c *= 2;
            col = c;
            return p;
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_TRUE(has(c, "if b0")) << disassembly(c);
    EXPECT_TRUE(has(c, "if b3")) << disassembly(c);
    const std::map<int, Vec> constants = {{0, {0.5f, 0.25f, 0.8f, 0}}};
    const std::vector<compilertest::VertexInput> in = {{0, 0, {1, 2, 3, 4}}, {3, 0, {0, 0, 2, 0}}};
    for (bool lit : {false, true})
        for (bool twice : {false, true}) {
            swd3d::FlowConstants f = bools({{0, lit}, {3, twice}});
            Vec expected = lit ? Vec{0.65f, 0.65f, 0.65f, 0.65f} : Vec{1, 0.25f, 0.25f, 0.25f};
            if (!twice)
                for (float& x : expected) x *= 2;
            const std::string what = std::string("lit ") + (lit ? "1" : "0") + " twice " + (twice ? "1" : "0");
            expectNear(compilertest::runVertex(c, constants, in, 0, &f), expected, what);
            EXPECT_EQ(compilertest::runVertex(c, constants, in, -1, &f), (Vec{1, 2, 3, 4})) << what;
        }
}

TEST(BoolBranches, BooleansHandedToFunctionsAndLocals) {
    // t = p * sin(p.w) when useFog, then t.x = cos(t.y).
    Compiled c = compile(R"(
        bool useFog;
        float4 shade(float4 c, bool fog) { if (fog) c = c * sin(c.w); return c; }
        float4 main(float4 p : POSITION, out float4 t : TEXCOORD0) : POSITION {
            bool f = useFog;
            t = shade(p, f);
            if (f) t.x = cos(t.y);
            return p;
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_TRUE(has(c, "if b0")) << disassembly(c);
    const Vec p = {0.5f, 1, 2, 3};
    for (bool fog : {false, true}) {
        swd3d::FlowConstants f = bools({{0, fog}});
        Vec expected = p;
        if (fog) {
            for (float& x : expected) x *= std::sin(3.0f);
            expected[0] = std::cos(expected[1]);
        }
        expectNear(compilertest::runVertex(c, {}, {{0, 0, p}}, 0, &f), expected, fog ? "fog" : "no fog", 1e-5f);
    }
}

TEST(BoolBranches, TheConstantTableNamesTheBooleanRegisters) {
    // `b` chooses a branch and is read as a number too: a boolean register
    // and a float one; `k` only chooses, from b5.
    const std::string src = R"(
        bool b;
        bool k : register(b5);
        float4 main(float4 p : POSITION) : POSITION {
            if (b) p = sin(p);
            if (k) p = cos(p);
            return p * b;
        })";
    LPD3DXBUFFER code = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    ASSERT_EQ(D3DXCompileShader(src.data(), UINT(src.size()), nullptr, nullptr, "main", "vs_2_0", 0, &code, nullptr,
                                &table),
              D3D_OK);
    Compiled c;
    c.hr = D3D_OK;
    const uint32_t* words = static_cast<const uint32_t*>(code->GetBufferPointer());
    c.tokens.assign(words, words + code->GetBufferSize() / 4);
    code->Release();
    D3DXCONSTANT_DESC d[3];
    UINT count = 3;
    ASSERT_EQ(table->GetConstantDesc("b", d, &count), D3D_OK);
    ASSERT_EQ(count, 2u);
    std::sort(d, d + 2, [](const D3DXCONSTANT_DESC& x, const D3DXCONSTANT_DESC& y) { return x.RegisterSet < y.RegisterSet; });
    EXPECT_EQ(d[0].RegisterSet, D3DXRS_BOOL);
    EXPECT_EQ(d[0].RegisterIndex, 0u);
    EXPECT_EQ(d[0].Type, D3DXPT_BOOL);
    EXPECT_EQ(d[1].RegisterSet, D3DXRS_FLOAT4);
    count = 3;
    ASSERT_EQ(table->GetConstantDesc("k", d, &count), D3D_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(d[0].RegisterSet, D3DXRS_BOOL);
    EXPECT_EQ(d[0].RegisterIndex, 5u);
    table->Release();
    // b true in both places, k false: sin(p) * 1.
    swd3d::FlowConstants f = bools({{0, true}});
    Vec out = compilertest::runVertex(c, {{0, {1, 0, 0, 0}}}, {{0, 0, {0.5f, 1, 2, 3}}}, -1, &f);
    expectNear(out, {std::sin(0.5f), std::sin(1.0f), std::sin(2.0f), std::sin(3.0f)}, "b", 1e-5f);
}

TEST(BoolBranches, WhatStaysFlattened) {
    // Sides that only choose values: one select beats a branch. [flatten]
    // asks for it; vs_1_1 and ps_2_0 have no branches to keep.
    const char* choose = "bool b; float4 main(float4 p : POSITION) : POSITION { float4 r; if (b) r = p; else r = 1; return r; }";
    const char* work = "bool b; float4 main(float4 p : POSITION) : POSITION { if (b) p = sin(p); return p; }";
    const char* flat = "bool b; float4 main(float4 p : POSITION) : POSITION { [flatten] if (b) p = sin(p); return p; }";
    EXPECT_FALSE(has(compile(choose, "vs_2_0"), "if b"));
    EXPECT_FALSE(has(compile(flat, "vs_2_0"), "if b"));
    EXPECT_FALSE(has(compile(work, "vs_1_1"), "if b"));
    EXPECT_TRUE(has(compile(work, "vs_2_0"), "if b"));
    // [branch] keeps even a choice, where there is a boolean to branch on.
    const char* asked = "bool b; float4 main(float4 p : POSITION) : POSITION { float4 r = 1; [branch] if (b) r = p; return r; }";
    EXPECT_TRUE(has(compile(asked, "vs_2_0"), "if b0"));
    for (auto [src, profile] : {std::pair{asked, "vs_1_1"},
                                std::pair{"float4 a; float4 main(float4 p : POSITION) : POSITION { float4 r = 1; [branch] if (a.x > 0) r = p; return r; }",
                                          "vs_2_0"}}) {
        Compiled c = compile(src, profile);
        EXPECT_FALSE(c.ok()) << profile;
        EXPECT_NE(c.errors.find("X3524"), std::string::npos) << c.errors;
    }
}

TEST(BoolBranches, LoopsInsideAndAroundBranches) {
    // A loop over a uniform count inside a branch, and a branch inside a
    // loop (flattened in the body, where b is read as a number):
    // s = p.x + count * 2 when b, else p.x.
    Compiled c = compile(R"(
        bool b;
        int count;
        float4 main(float4 p : POSITION) : POSITION {
            float s = p.x;
            if (b) { for (int i = 0; i < count; i++) s += 2; }
            float t = 0;
            for (int j = 0; j < count; j++) { if (b) t += sin(s); else t += 1; }
            return float4(s, t, 0, 1);
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    for (bool b : {false, true})
        for (int n : {0, 3}) {
            swd3d::FlowConstants f = bools({{0, b}});
            f.ints[0][0] = n;
            const float s = 0.5f + (b ? 2.0f * float(n) : 0.0f);
            const float t = b ? float(n) * std::sin(s) : float(n);
            // b is in b0 and, as a number, in c0.
            Vec out = compilertest::runVertex(c, {{0, {b ? 1.0f : 0.0f, 0, 0, 0}}}, {{0, 0, {0.5f, 0, 0, 0}}}, -1, &f);
            // (vs_2_0's sine is a series, good to a few millionths.)
            expectNear(out, {s, t, 0, 1}, std::string("b ") + (b ? "1" : "0") + " count " + std::to_string(n), 1e-5f);
        }
}

TEST(BoolBranches, KeptBranchesNeedFewerTemporariesThanFlattenedOnes) {
    // Eight vectors changed in a branch: flattened, the old and the new
    // values are live together (more than twelve temporaries, as vs_1_1
    // finds); kept, each has one register.
    std::string src = "bool b0;\nfloat4 main(float4 p : POSITION, float4 q : TEXCOORD0) : POSITION {\n";
    for (int i = 0; i < 8; ++i) src += "  float4 v" + std::to_string(i) + " = q * " + std::to_string(i + 1) + ";\n";
    src += "  if (b0) {";
    for (int i = 0; i < 8; ++i) src += " v" + std::to_string(i) + " = sin(v" + std::to_string(i) + ");";
    src += " }\n  return p";
    for (int i = 0; i < 8; ++i) src += " + v" + std::to_string(i);
    src += ";\n}\n";
    Compiled flat = compile(src, "vs_1_1");
    EXPECT_FALSE(flat.ok());
    EXPECT_NE(flat.errors.find("X5589"), std::string::npos) << flat.errors;
    Compiled kept = compile(src, "vs_2_0");
    ASSERT_TRUE(kept.ok()) << kept.errors;
    const Vec q = {0.1f, 0.2f, 0.3f, 0.4f};
    for (bool b : {false, true}) {
        swd3d::FlowConstants f = bools({{0, b}});
        Vec expected = {0, 0, 0, 0};
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) {
                const float v = q[size_t(k)] * float(i + 1);
                expected[size_t(k)] += b ? std::sin(v) : v;
            }
        expectNear(compilertest::runVertex(kept, {}, {{0, 0, {0, 0, 0, 0}}, {5, 0, q}}, -1, &f), expected,
                   b ? "b" : "not b", 1e-5f);
    }
}

TEST(BoolBranches, NestAndHoldLoops) {
    Compiled c = compile(R"(
        bool b1, b2;
        int n;
        float4 main(float4 p : POSITION, out float4 t : TEXCOORD0) : POSITION {
            float4 c = p;
            if (b1) {
                c = sin(c);
                if (b2) c = c * 3 + 1; else c.x = cos(c.y);
                for (int i = 0; i < n; i++) c += 1;
            }
            t = c;
            return p;
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_TRUE(has(c, "if b1")) << disassembly(c);
    const Vec p = {0.5f, 1, 2, 3};
    for (int b1 : {0, 1})
        for (int b2 : {0, 1})
            for (int n : {0, 2}) {
                swd3d::FlowConstants f = bools({{0, b1 != 0}, {1, b2 != 0}});
                f.ints[0][0] = n;
                Vec expected = p;
                if (b1) {
                    for (float& x : expected) x = std::sin(x);
                    if (b2)
                        for (float& x : expected) x = x * 3 + 1;
                    else
                        expected[0] = std::cos(expected[1]);
                    for (float& x : expected) x += float(n);
                }
                expectNear(compilertest::runVertex(c, {}, {{0, 0, p}}, 0, &f), expected,
                           "b1 " + std::to_string(b1) + " b2 " + std::to_string(b2) + " n " + std::to_string(n), 1e-5f);
            }
}

}  // namespace

// Compiled programs run on the device's shader machine: the values they
// compute, for arithmetic, swizzles, matrix packing, intrinsics, flattened
// branches, unrolled loops, sampling and texkill.
#include <cmath>
#include <cstring>
#include <string>

#include "compile_helpers.h"
#include "shadercode/tokens.h"

namespace compilertest {
namespace {

// Compiles short shader programs, runs them on the shader machine and compares the computed values
// with numbers worked out by hand. The table-driven part sends a row of kRuns through one
// parameterised test: compile for ps_2_0, load c0, c1 and t0, run one pixel, compare four
// components. The tests after it need a setup the table can't hold: vertex programs, a bound
// texture, or the killed flag. They keep the same order, since a program can be run only once its
// compilation has been asserted.
struct Case {
    // Shown in listings and also turned into the test's name, so it must stay unique even after
    // its punctuation becomes underscores.
    const char* name;
    const char* source;  // a pixel program: uniform a at c0, b at c1 when both are used
    // A float2x2 takes both registers, so the matrix cases spread one matrix over a and b.
    Vec a, b;            // the constants c0 and c1
    Vec t0;              // texture coordinate input t0
    Vec expected;
    // Largest allowed difference per component. Zero demands an equal value, which suits results
    // made of small whole numbers; cases that go through approximated functions allow a little
    // more.
    float tolerance;
};

// Test listings show a case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The matrix cases share c0 = (1, 2) and c1 = (3, 4). Column-major packing makes those the
// columns, so m[0] is (1, 3); row_major makes them the rows, so m[0] is (1, 2). With t = (5, 6),
// mul(t, m) dots t with the columns: 5*1 + 6*2 = 17 and 5*3 + 6*4 = 39. mul(m, t) dots it with the
// rows: 5*1 + 6*3 = 23 and 5*2 + 6*4 = 34. Swapping either convention therefore changes the
// expected numbers.
const Case kRuns[] = {
    {"arithmetic and swizzles", "float4 a; float4 main() : COLOR { return a.wzyx * 2 - a.x; }", {1, 2, 3, 4}, {},
     {}, {7, 5, 3, 1}, 0},
    {"write masks and compound assignment", "float4 a; float4 main() : COLOR { float4 r = a; r.yw += a.xx; r.x *= 3; return r; }",
     {1, 2, 3, 4}, {}, {}, {3, 3, 3, 5}, 0},
    {"column-major matrix rows", "float2x2 m; float4 main() : COLOR { return float4(m[0], m[1]); }", {1, 2, 0, 0},
     {3, 4, 0, 0}, {}, {1, 3, 2, 4}, 0},
    {"row-major matrix rows", "row_major float2x2 m; float4 main() : COLOR { return float4(m[0], m[1]); }",
     {1, 2, 0, 0}, {3, 4, 0, 0}, {}, {1, 2, 3, 4}, 0},
    {"vector times matrix", "float2x2 m; float4 main(float4 t : TEXCOORD0) : COLOR { return float4(mul(t.xy, m), 0, 1); }",
     {1, 2, 0, 0}, {3, 4, 0, 0}, {5, 6, 0, 0}, {17, 39, 0, 1}, 0},
    {"matrix times vector", "float2x2 m; float4 main(float4 t : TEXCOORD0) : COLOR { return float4(mul(m, t.xy), 0, 1); }",
     {1, 2, 0, 0}, {3, 4, 0, 0}, {5, 6, 0, 0}, {23, 34, 0, 1}, 0},
    {"flattened if with else", "float4 a; float4 main() : COLOR { float r; if (a.x > 0) r = 1; else r = 2; return r; }",
     {-1, 0, 0, 0}, {}, {}, {2, 2, 2, 2}, 0},
    {"nested conditions and ternary", "float4 a; float4 main() : COLOR\n{ float4 r = 0; if (a.x < a.y) { r.x = a.z > 2 ? 5 : 6; } else r.y = 1; return r; }",
     {1, 2, 3, 0}, {}, {}, {5, 0, 0, 0}, 0},
    {"comparisons and logic", "float4 a; float4 main() : COLOR { return float4(a.x == a.y, a.x != a.z, a.x < a.z && a.y >= a.x, !(a.w > 0)); }",
     {1, 1, 2, -1}, {}, {}, {1, 1, 1, 1}, 0},
    {"early return", "float4 a; float4 main() : COLOR { if (a.x > 0) return 1; return 2; }", {1, 0, 0, 0}, {}, {},
     {1, 1, 1, 1}, 0},
    {"loop with break", "float4 a; float4 main() : COLOR\n{ float s = 0; for (int i = 0; i < 8; i++) { if (i >= a.x) break; s += i; } return s; }",
     {4, 0, 0, 0}, {}, {}, {6, 6, 6, 6}, 0},
    {"user function with out parameter", "void f(float x, out float y, inout float z) { y = x * 2; z += y; }\n"
                                         "float4 a; float4 main() : COLOR { float y, z = 1; f(a.x, y, z); return float4(y, z, 0, 0); }",
     {3, 0, 0, 0}, {}, {}, {6, 7, 0, 0}, 0},
    {"early return from a helper with inout", "void f(inout float x) { if (x > 0) { x = 1; return; } x = 2; }\n"
                                              "float4 a; float4 main() : COLOR { float p = a.x, q = a.y; f(p); f(q); return float4(p, q, 0, 0); }",
     {5, -1, 0, 0}, {}, {}, {1, 2, 0, 0}, 0},
    {"while, do-while and continue", "float4 a; float4 main() : COLOR\n"
                                     "{ int i = 0; float s = 0; while (i < 6) { i++; if (i == 2 || i > a.x) continue; s += i; }\n"
                                     "  int j = 0; do { s += 10; j++; } while (j < 2); return s; }",
     {4, 0, 0, 0}, {}, {}, {28, 28, 28, 28}, 0},
    {"swizzled and matrix element stores", "float4 a; float4 main() : COLOR\n"
                                           "{ float4 v = 0; v.zx = a.xy; float2x2 m = 0; m[1][0] = a.z; m._m01 = a.w; return v + float4(m[0], m[1]); }",
     {1, 2, 3, 4}, {}, {}, {2, 4, 4, 0}, 0},
    {"static globals changed by functions", "static float count = 1; void bump(float by) { count += by; }\n"
                                            "float4 a; float4 main() : COLOR { bump(a.x); if (a.y > 0) bump(10); return count; }",
     {2, 1, 0, 0}, {}, {}, {13, 13, 13, 13}, 0},
    {"vector condition selects lanes", "float4 a; float4 b; float4 main() : COLOR { return a > b ? a : b * 10; }",
     {1, 5, 3, 0}, {2, 4, 3, -1}, {}, {20, 5, 30, 0}, 0},
    {"normalize length dot", "float4 a; float4 main() : COLOR { return float4(normalize(a.xyz), length(a.xyz)); }",
     {3, 0, 4, 0}, {}, {}, {0.6f, 0, 0.8f, 5}, 1e-6f},
    {"cross and reflect", "float4 a; float4 b; float4 main() : COLOR { return float4(cross(a.xyz, b.xyz), reflect(a.xy, b.xy).x); }",
     {1, 0, 0, 0}, {0, 1, 0, 0}, {}, {0, 0, 1, 1}, 1e-6f},
    {"pow exp log", "float4 a; float4 main() : COLOR { return float4(pow(a.x, 3), exp2(a.y), log2(a.z), exp(0)); }",
     {2, 3, 8, 0}, {}, {}, {8, 8, 3, 1}, 1e-5f},
    {"frac floor ceil round", "float4 a; float4 main() : COLOR { return float4(frac(a.x), floor(a.y), ceil(a.z), round(a.w)); }",
     {1.25f, -1.5f, 1.5f, 2.5f}, {}, {}, {0.25f, -2, 2, 3}, 1e-6f},
    {"saturate clamp lerp step", "float4 a; float4 main() : COLOR { return float4(saturate(a.x), clamp(a.y, 0, 2), lerp(2, 4, a.z), step(1, a.w)); }",
     {1.5f, 3, 0.25f, 0.5f}, {}, {}, {1, 2, 2.5f, 0}, 1e-6f},
    {"sqrt rsqrt abs sign", "float4 a; float4 main() : COLOR { return float4(sqrt(a.x), rsqrt(a.y), abs(a.z), sign(a.w)); }",
     {16, 4, -3, -2}, {}, {}, {4, 0.5f, 3, -1}, 1e-6f},
    {"sin and cos", "float4 a; float4 main() : COLOR { float s, c; sincos(a.x, s, c); return float4(s, c, sin(a.y), cos(a.z)); }",
     {0.5f, 4, -7, 0}, {}, {}, {std::sin(0.5f), std::cos(0.5f), std::sin(4.0f), std::cos(-7.0f)}, 2e-6f},
    {"atan2 and atan", "float4 a; float4 main() : COLOR { return float4(atan2(a.xz, a.yw), atan(a.xz)); }",
     {-1, -2, 3, 0.5f}, {}, {}, {std::atan2(-1.0f, -2.0f), std::atan2(3.0f, 0.5f), std::atan(-1.0f), std::atan(3.0f)},
     2e-5f},
    {"asin and acos", "float4 a; float4 main() : COLOR { return float4(asin(a.xy), acos(a.xy)); }",
     {0.5f, -0.25f, 0, 0}, {}, {}, {std::asin(0.5f), std::asin(-0.25f), std::acos(0.5f), std::acos(-0.25f)}, 2e-5f},
    {"fmod and integer division", "float4 a; float4 main() : COLOR { int i = a.z; return float4(fmod(a.x, a.y), i / 2, (int)a.w, a.x % 2); }",
     {7.5f, 2, 7, -2.5f}, {}, {}, {1.5f, 3, -2, 1.5f}, 1e-5f},
    {"any and all", "float4 a; float4 main() : COLOR { return float4(any(a.xy), all(a.xy), any(a.zw), all(a)); }",
     {0, 1, 0, 0}, {}, {}, {1, 0, 0, 0}, 0},
    {"array indexed at run time", "float4 a; float4 main() : COLOR { float v[3] = {10, 20, 30}; return v[a.x]; }",
     {2, 0, 0, 0}, {}, {}, {30, 30, 30, 30}, 0},
    {"struct copies and members", "struct S { float2 p; float q; };\nfloat4 a; float4 main() : COLOR { S s; s.p = a.yx; s.q = a.z; S t = s; return float4(t.p, t.q, 0); }",
     {1, 2, 3, 0}, {}, {}, {2, 1, 3, 0}, 0},
};

// Has no state of its own; it exists to give the parameterised test access to its Case through
// GetParam.
class Execution : public testing::TestWithParam<Case> {};

// A failure prints the disassembly beside the component, so a wrong value can be followed back to
// the instructions that made it.
TEST_P(Execution, ComputesTheExpectedColour) {
    const Case& r = GetParam();
    Compiled c = compile(r.source, "ps_2_0");
    // Must be fatal: after a failed compilation there is no program for runPixel to run.
    ASSERT_TRUE(c.ok()) << c.errors;
    // Both constants are set even when a case uses just c0; the spare one then carries the empty
    // value from the table.
    Vec got = runPixel(c, {{0, r.a}, {1, r.b}}, {r.t0});
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], r.expected[k], r.tolerance) << "component " << k << "\n" << disassembly(c);
}

// The instantiation prefix puts the table's tests in the suite Compiler/Execution, which keeps
// them apart from the plain Execution tests below.
INSTANTIATE_TEST_SUITE_P(Compiler, Execution, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so other characters are replaced one for one:
                             // "while, do-while and continue" becomes
                             // while__do_while_and_continue.
                             std::string name;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// The operations vs_1_1 lacks (abs, pow, sin, comparisons, selection) are
// expanded; the expansions compute what the operations would.
TEST(Execution, VertexExpansionsMatchTheOperations) {
    // Each output component exercises a different expansion, so a failing component tells which
    // one went wrong. The position is just passed through.
    Compiled c = compile(
        "float4 a;\n"
        "void main(float4 p : POSITION, out float4 pos : POSITION, out float4 t : TEXCOORD0) {\n"
        "    pos = p;\n"
        "    t = float4(abs(a.x) + pow(a.y, 2), sin(a.z), a.x < a.y ? 10 : 20, normalize(a.xy).y);\n"
        "}",
        "vs_1_1");
    ASSERT_TRUE(c.ok()) << c.errors;
    // With a = (-3, 4, 1, 0) the outputs are 3 + 4^2 = 19, sin(1), 10 because -3 < 4, and 4 / 5 =
    // 0.8. The final 0 selects texture coordinate output 0 as the result to return.
    Vec t = runVertex(c, {{0, {-3, 4, 1, 0}}}, {{sm::USAGE_POSITION, 0, {0, 0, 0, 1}}}, 0);
    EXPECT_NEAR(t[0], 19.0f, 1e-4f);
    EXPECT_NEAR(t[1], std::sin(1.0f), 2e-6f);
    // Compared exactly: a selection has to deliver one of its two constants, not a blend close to
    // it.
    EXPECT_EQ(t[2], 10.0f);
    EXPECT_NEAR(t[3], 0.8f, 1e-6f);
}

// A computed index into a uniform array of a vertex program reads through
// the address register.
TEST(Execution, VertexProgramsIndexUniformArraysThroughA0) {
    // A float4x3 is stored as three column registers, so bones[i] starts at c[3 * i] and the
    // compiler has to scale the index before loading the address register.
    Compiled c = compile(
        "float4x3 bones[3];\n"
        "void main(float4 p : POSITION, float4 i : BLENDINDICES, out float4 pos : POSITION, out float4 t : TEXCOORD0)\n"
        "{ pos = p; t = float4(mul(p, bones[i.x]), 1); }",
        "vs_1_1");
    ASSERT_TRUE(c.ok()) << c.errors;
    // The values alone can't show how the register was reached, so the relative operand is looked
    // for in the listing as well.
    EXPECT_NE(disassembly(c).find("c[a0.x + 0]"), std::string::npos) << disassembly(c);
    // bones[k] is 3 columns: column j of bone k holds (k + 1) * 10 + j in x.
    std::map<int, Vec> constants;
    // Gives the nine registers distinct values, so reading the wrong bone or the wrong column
    // shows up as a wrong number.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) constants[k * 3 + j] = {float((k + 1) * 10 + j), 0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        // With p = (1, 0, 0, 1) the dot product with a column returns its x plus its w, and w is 0
        // here. Bone 1 reads c3 to c5 and gives (20, 21, 22), followed by the literal 1.
        Vec t = runVertex(c, constants, {{sm::USAGE_POSITION, 0, {1, 0, 0, 1}}, {sm::USAGE_BLENDINDICES, 0, {float(k), 0, 0, 0}}}, 0);
        EXPECT_EQ(t, (Vec{float((k + 1) * 10), float((k + 1) * 10 + 1), float((k + 1) * 10 + 2), 1})) << "bone " << k;
    }
}

// Covers the path from a sampler's register to the texture bound there, for a plain and a
// projected read.
TEST(Execution, SamplesTexturesThroughTheirSamplers) {
    // A 2 x 1 float texture: texel 0 holds (1, 2, 3, 4), texel 1 (5, 6, 7, 8).
    static const float texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The view refers to the texel array by pointer, so the array has to outlive the run below.
    swd3d::TextureView view;
    view.format = 116;  // D3DFMT_A32B32G32R32F
    view.levelCount = 1;
    view.levels[0] = {reinterpret_cast<const uint8_t*>(texels), 2, 1, 32};
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    // Slot 2 matches register(s2) in the program; a compiler that numbered samplers by declaration
    // order would look in slot 0.
    samplers[2].texture = &view;
    Compiled c = compile(
        "sampler2D s : register(s2);\n"
        "float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy) + tex2Dproj(s, t * 2); }",
        "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    // u = 0.75 is the centre of texel 1 in a texture two texels wide. The projected read gets
    // (1.5, 1, 0, 2), and dividing by w = 2 leads back to (0.75, 0.5), so the sum is twice (5, 6,
    // 7, 8).
    Vec got = runPixel(c, {}, {{0.75f, 0.5f, 0, 1}}, samplers);
    EXPECT_EQ(got, (Vec{10, 12, 14, 16}));  // both read texel 1
}

// Both programs see the same three constants, chosen so that a discard on a.x > 0 and a clip of
// the whole vector agree on the first and last and differ on the second.
TEST(Execution, DiscardAndClipRejectPixels) {
    const char* programs[] = {
        "float4 a; float4 main() : COLOR { if (a.x > 0) discard; return 1; }",
        "float4 a; float4 main() : COLOR { clip(a); return 1; }",
    };
    for (const char* src : programs) {
        Compiled c = compile(src, "ps_2_0");
        ASSERT_TRUE(c.ok()) << c.errors;
        // Reused for the three runs, so the later checks also depend on runPixel clearing it when
        // a pixel survives.
        bool killed = false;
        // Kills both: x = 1 meets the discard condition, and w = -1 is a negative component for
        // clip.
        runPixel(c, {{0, {1, 1, 1, -1}}}, {}, nullptr, &killed);
        EXPECT_TRUE(killed) << src;
        // x = -1 fails the discard condition but is negative for clip, so the expected answer
        // depends on which program is running.
        runPixel(c, {{0, {-1, 1, 1, 1}}}, {}, nullptr, &killed);
        EXPECT_EQ(killed, std::strstr(src, "clip") != nullptr) << src;
        // The boundary: 0 > 0 is false, and clip rejects values below zero but keeps zero itself.
        runPixel(c, {{0, {0, 0, 0, 0}}}, {}, nullptr, &killed);
        EXPECT_FALSE(killed) << src;
    }
}

}  // namespace
}  // namespace compilertest

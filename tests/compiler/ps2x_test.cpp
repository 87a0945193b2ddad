// The ps_2_x profiles, ps_2_a and ps_2_b: programs past ps_2_0's limits on
// temporaries, instruction slots and dependent reads compile to version 2.1
// streams and run on the device's shader machine; ps_2_a reads any swizzle
// and has the gradient instructions (gradients_test.cpp), ps_2_b does not.
#include <string>

#include "compile_helpers.h"

namespace compilertest {
namespace {

bool refusedWith(const Compiled& c, const char* code) { return !c.ok() && c.errors.find(code) != std::string::npos; }

// n products live at once, summed by Horner's rule: for n = 16 (more than
// ps_2_0's twelve temporaries) s = sum of (k + 1) 2^k for k below 16, which
// is 15 * 2^16 + 1.
std::string manyTemporaries(int n) {
    const std::string count = std::to_string(n);
    return "float4 a[" + count + "];\n"
           "float4 main(float4 t : TEXCOORD0) : COLOR {\n"
           "    float4 v[" + count + "];\n"
           "    [unroll] for (int k = 0; k < " + count + "; k++) v[k] = t * a[k];\n"
           "    float4 s = 0;\n"
           "    [unroll] for (int j = " + std::to_string(n - 1) + "; j >= 0; j--) s = s * 2 + v[j];\n"
           "    return s;\n"
           "}";
}

// 80 multiply-adds (ps_2_0 has 64 arithmetic slots): s approaches 2 t.
const char* kManySlots = R"(
    float4 main(float4 t : TEXCOORD0) : COLOR {
        float4 s = t;
        [unroll] for (int k = 0; k < 80; k++) s = s * 0.5 + t;
        return s;
    })";

// Six reads, each at coordinates the last one gave (ps_2_0 allows four).
const char* kDependentReads = R"(
    sampler2D s;
    float4 main(float4 t : TEXCOORD0) : COLOR {
        float4 c = t;
        [unroll] for (int k = 0; k < 6; k++) c = tex2D(s, c.xy);
        return c;
    })";

TEST(Ps2x, ProgramsPastThePs20LimitsCompileAndRun) {
    std::map<int, Vec> a;
    for (int k = 0; k < 16; ++k) a[k] = {float(k + 1), float(k + 1), float(k + 1), float(k + 1)};
    EXPECT_TRUE(refusedWith(compile(manyTemporaries(16), "ps_2_0"), "X5589"));
    EXPECT_TRUE(refusedWith(compile(kManySlots, "ps_2_0"), "X5608"));
    EXPECT_TRUE(refusedWith(compile(kDependentReads, "ps_2_0"), "X4522"));
    for (const char* profile : {"ps_2_a", "ps_2_b"}) {
        Compiled temps = compile(manyTemporaries(16), profile);
        ASSERT_TRUE(temps.ok()) << profile << ": " << temps.errors;
        EXPECT_EQ(temps.tokens[0], 0xFFFF0201u) << profile;  // ps_2_x
        EXPECT_EQ(runPixel(temps, a, {{1, 1, 1, 1}}), (Vec{983041, 983041, 983041, 983041})) << profile;
        Compiled slots = compile(kManySlots, profile);
        ASSERT_TRUE(slots.ok()) << profile << ": " << slots.errors;
        EXPECT_EQ(runPixel(slots, {}, {{1, 2, 3, 4}}), (Vec{2, 4, 6, 8})) << profile;
        EXPECT_TRUE(compile(kDependentReads, profile).ok()) << profile;
    }
    // ps_2_a has 22 temporaries: 24 values live at once are too many.
    EXPECT_TRUE(refusedWith(compile(manyTemporaries(24), "ps_2_a"), "X5589"));
    EXPECT_TRUE(compile(manyTemporaries(24), "ps_2_b").ok());
}

TEST(Ps2x, Ps2aReadsAnySwizzle) {
    const char* src = "float4 main(float4 t : TEXCOORD0) : COLOR { return t.yxzw * 2 + t.zwxy; }";
    Compiled ps20 = compile(src, "ps_2_0"), ps2a = compile(src, "ps_2_a"), ps2b = compile(src, "ps_2_b");
    ASSERT_TRUE(ps20.ok() && ps2a.ok() && ps2b.ok());
    EXPECT_EQ(instructionLines(ps2a), (std::vector<std::string>{"mad r0, t0.yxzw, c0.x, t0.zwxy", "mov oC0, r0"}))
        << disassembly(ps2a);
    EXPECT_GT(instructionLines(ps2b).size(), 2u);  // ps_2_b's swizzles are ps_2_0's
    for (const Compiled* c : {&ps20, &ps2a, &ps2b}) EXPECT_EQ(runPixel(*c, {}, {{1, 2, 3, 4}}), (Vec{7, 6, 7, 10}));
    // Literals, too, are read through any swizzle: (2, 4, 1, 3) and
    // (1, 2, 3, 4) share one def register.
    Compiled lits = compile("float4 a; float4 main() : COLOR { return a.x > 0 ? float4(1, 2, 3, 4) : float4(2, 4, 1, 3); }",
                            "ps_2_a");
    ASSERT_TRUE(lits.ok()) << lits.errors;
    const std::string text = disassembly(lits);
    EXPECT_EQ(text.find("def c"), text.rfind("def c")) << text;
    EXPECT_EQ(runPixel(lits, {{0, {1, 0, 0, 0}}}), (Vec{1, 2, 3, 4}));
    EXPECT_EQ(runPixel(lits, {{0, {-1, 0, 0, 0}}}), (Vec{2, 4, 1, 3}));
}

TEST(Ps2x, GradientsAreRefusedOnPs2b) {
    Compiled c = compile("float4 main(float4 t : TEXCOORD0) : COLOR { return ddx(t); }", "ps_2_b");
    EXPECT_TRUE(refusedWith(c, "X4532")) << c.errors;
    EXPECT_NE(c.errors.find("needs ps_2_a"), std::string::npos) << c.errors;
}

}  // namespace
}  // namespace compilertest

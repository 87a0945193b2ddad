// Loops over a uniform count, and over a literal one marked [loop]: kept as
// rep/endrep on vs_2_0 and run on the device's shader machine for several
// counts against sums worked out by hand; refused where the target has no
// flow control to keep them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compile_helpers.h"

namespace {

using compilertest::Compiled;
using compilertest::compile;
using compilertest::Vec;

swd3d::FlowConstants count(int reg, int n) {
    swd3d::FlowConstants c;
    c.ints[reg][0] = n;
    return c;
}

TEST(UniformLoops, RunAsManyPassesAsTheCountSays) {
    // sum = p + lights[0] * 1 + lights[1] * 2 + ... ; lights[k] = (k + 1, 0, 0, 0) in c(k).
    Compiled c = compile(R"(
        int count;
        float4 lights[8];
        float4 main(float4 p : POSITION) : POSITION {
            float4 sum = p;
            for (int i = 0; i < count; i++) sum += lights[i] * (i + 1);
            return sum;
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    std::map<int, Vec> constants;
    for (int k = 0; k < 8; ++k) constants[k] = {float(k + 1), 0, 0, 0};
    const std::vector<compilertest::VertexInput> in = {{0, 0, {0.5f, 2, 3, 4}}};
    for (int n : {0, 1, 3, 8}) {
        float expected = 0.5f;
        for (int k = 0; k < n; ++k) expected += float((k + 1) * (k + 1));
        swd3d::FlowConstants f = count(0, n);
        Vec out = compilertest::runVertex(c, constants, in, -1, &f);
        EXPECT_EQ(out, (Vec{expected, 2, 3, 4})) << "count " << n;
    }
}

TEST(UniformLoops, EachPassSeesWhatTheLastLeft) {
    // a and b trade places on every pass, b gaining 1: (a, b) = (1, 10),
    // (10, 2), (2, 11), (11, 3).
    Compiled c = compile(R"(
        int n : register(i3) : register(c5);
        float4 main(float4 p : POSITION) : POSITION {
            float a = 1, b = 10;
            for (int i = 0; i < n; ++i) { float t = a; a = b; b = t + 1; }
            return float4(a, b, n, 1);
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    const float expected[4][2] = {{1, 10}, {10, 2}, {2, 11}, {11, 3}};
    for (int n = 0; n < 4; ++n) {
        swd3d::FlowConstants f = count(3, n);
        // n is read as a float too, from c5.
        Vec out = compilertest::runVertex(c, {{5, {float(n), 0, 0, 0}}}, {{0, 0, {0, 0, 0, 0}}}, -1, &f);
        EXPECT_EQ(out, (Vec{expected[n][0], expected[n][1], float(n), 1})) << "n " << n;
    }
}

TEST(UniformLoops, VariablesThatTheFirstPassLeavesAsTheyWereAreCarriedToo) {
    // The first pass adds i = 0 to s and t: their change shows only on the
    // next. s = 0 + 1 + ... + (n - 1), t = 2 s.
    Compiled c = compile(R"(
        int n;
        float4 main(float4 p : POSITION) : POSITION {
            float s = 0, t = 0;
            for (int i = 0; i < n; i++) { s += i; t += i * 2; }
            return float4(s, t, 0, 1);
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    for (int n : {0, 1, 4}) {
        swd3d::FlowConstants f = count(0, n);
        const float sum = float(n * (n - 1) / 2);
        EXPECT_EQ(compilertest::runVertex(c, {}, {{0, 0, {0, 0, 0, 0}}}, -1, &f), (Vec{sum, 2 * sum, 0, 1})) << "n " << n;
    }
}

TEST(UniformLoops, OperationsThatMayNotWriteWhatTheyRead) {
    // nrm may not write the register it reads: v = normalize(v) keeps its
    // write-back move. (3, 0, 4) normalises to (0.6, 0, 0.8) and stays.
    Compiled c = compile(R"(
        int n;
        float4 main(float4 p : POSITION) : POSITION {
            float3 v = p.xyz;
            for (int i = 0; i < n; i++) v = normalize(v);
            return float4(v, 1);
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    for (int n : {0, 1, 2}) {
        swd3d::FlowConstants f = count(0, n);
        Vec out = compilertest::runVertex(c, {}, {{0, 0, {3, 0, 4, 1}}}, -1, &f);
        Vec expected = n == 0 ? Vec{3, 0, 4, 1} : Vec{0.6f, 0, 0.8f, 1};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[size_t(k)], expected[size_t(k)], 1e-6f) << "n " << n << " lane " << k;
    }
}

// Further shapes of the same loop stay rep over the count: i <= n - 1,
// and while loops over a counter from 0 stepped by their last statement
// (the counter keeps its last value after them: n, or 0 when n < 1).
// s = 1 + 2 + ... + n.
TEST(UniformLoops, OtherShapesOfTheCountingLoopStayRolled) {
    const char* bodies[] = {
        "for (int i = 0; i <= n - 1; i++) s += i + 1; float last = n > 0 ? n : 0;",
        "int i = 0; while (i < n) { s += i + 1; i++; } float last = i;",
        "int i = 0; while (i <= n - 1) { float k = i; s += k + 1; i += 1; } float last = i;",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Compiled c = compile(std::string("int n : register(i0) : register(c0);\n"
                                         "float4 main(float4 p : POSITION) : POSITION { float s = p.x; ") +
                                 body + " return float4(s, last, 0, 1); }",
                             "vs_2_0");
        ASSERT_TRUE(c.ok()) << c.errors;
        EXPECT_NE(compilertest::disassembly(c).find("rep i0"), std::string::npos) << compilertest::disassembly(c);
        for (int n : {-2, 0, 1, 4}) {
            swd3d::FlowConstants f = count(0, n);
            float sum = n > 0 ? float(n * (n + 1) / 2) : 0;
            Vec out = compilertest::runVertex(c, {{0, {float(n), 0, 0, 0}}}, {{0, 0, {0.5f, 0, 0, 0}}}, -1, &f);
            EXPECT_EQ(out, (Vec{0.5f + sum, n > 0 ? float(n) : 0, 0, 1})) << "n " << n;
        }
    }
}

// Where rep over the count would not run the passes the loop does, it is
// not kept (and a uniform count cannot be unrolled).
TEST(UniformLoops, ShapesRepWouldNotCountAreRefused) {
    const char* bodies[] = {
        "for (int i = 0; i < n; i++) { s += 1; i++; }",         // the body steps the counter too
        "int i = 0; while (i < n) { i += 2; s += 1; i++; }",
        "int i = 1; while (i < n) { s += 1; i++; }",             // not from 0
        "int i = 0; while (i < n) { i++; s += 1; }",             // stepped first
        "int i = 0; while (i < n) { if (s > 3) continue; s += 1; i++; }",
        "uint i = 0; while (i <= m - 1) { s += 1; i++; }",       // m - 1 wraps at 0
        "for (int i = 1; i < n; i++) s += 1;",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Compiled c = compile(std::string("int n; uint m;\nfloat4 main(float4 p : POSITION) : POSITION { float s = p.x; ") +
                                 body + " return s; }",
                             "vs_2_0");
        EXPECT_FALSE(c.ok()) << compilertest::disassembly(c);
        EXPECT_NE(c.errors.find("X3511"), std::string::npos) << c.errors;
    }
}

TEST(UniformLoops, TargetsWithoutFlowControlRefuseThem) {
    const char* vs = R"(
        int count;
        float4 main(float4 p : POSITION) : POSITION {
            for (int i = 0; i < count; i++) p.x += 1;
            return p;
        })";
    const char* ps = R"(
        int count;
        float4 main(float4 t : TEXCOORD0) : COLOR {
            for (int i = 0; i < count; i++) t.x += 1;
            return t;
        })";
    for (auto [src, profile] : {std::pair{vs, "vs_1_1"}, std::pair{ps, "ps_2_0"}}) {
        Compiled c = compile(src, profile);
        EXPECT_FALSE(c.ok()) << profile;
        EXPECT_NE(c.errors.find("X3511"), std::string::npos) << profile << ": " << c.errors;
    }
    // A loop count read as a float as well needs register(cN) beside register(iN).
    Compiled alone = compile(R"(
        int n : register(i0);
        float4 main(float4 p : POSITION) : POSITION {
            for (int i = 0; i < n; i++) p.x += 1;
            return p * n;
        })",
                             "vs_2_0");
    EXPECT_NE(alone.errors.find("X3530"), std::string::npos) << alone.errors;
    // A body that leaves early cannot be a rep either.
    Compiled early = compile(R"(
        int count;
        float4 main(float4 p : POSITION) : POSITION {
            for (int i = 0; i < count; i++) { if (p.x > 3) break; p.x += 1; }
            return p;
        })",
                             "vs_2_0");
    EXPECT_FALSE(early.ok());
}

// [loop] keeps a loop over a literal count rolled on vs_2_0: rep on an
// integer register the program defines (defi), one for each count, after
// those of the uniforms.
TEST(LiteralLoops, LoopAttributeKeepsThemRolled) {
    Compiled c = compile(R"(
        int n;
        static const int three = 3;
        float4 main(float4 p : POSITION) : POSITION {
            float s = 0, t = 0, u = 0;
            [loop] for (int i = 0; i < 5; i++) s += i * 2;
            [loop] for (int j = 0; j < 5; ++j) t += 1;
            [loop] for (int k = 0; k < three; k++) u += p.x;
            for (int m = 0; m < n; m++) u += 10;
            return float4(s, t, u, 1);
        })",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    const std::string text = compilertest::disassembly(c);
    EXPECT_NE(text.find("defi i1, 5, 0, 0, 0"), std::string::npos) << text;
    EXPECT_NE(text.find("defi i2, 3, 0, 0, 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("defi i3"), std::string::npos) << text;
    // s = 0 + 2 + 4 + 6 + 8, t = 5, u = 3 p.x + 10 n.
    for (int n : {0, 2}) {
        swd3d::FlowConstants f = count(0, n);
        Vec out = compilertest::runVertex(c, {}, {{0, 0, {1.5f, 0, 0, 0}}}, -1, &f);
        EXPECT_EQ(out, (Vec{20, 5, 4.5f + 10.0f * float(n), 1})) << "n " << n;
    }
    // Without [loop] a literal loop unrolls; rep counts to 255 at most.
    EXPECT_EQ(compilertest::disassembly(compile("float4 main(float4 p : POSITION) : POSITION\n"
                                                "{ for (int i = 0; i < 2; i++) p.x += 1; return p; }",
                                                "vs_2_0"))
                  .find("rep"),
              std::string::npos);
    Compiled tooMany = compile("float4 main(float4 p : POSITION) : POSITION\n"
                               "{ [loop] for (int i = 0; i < 256; i++) p.x += 1; return p; }",
                               "vs_2_0");
    EXPECT_NE(tooMany.errors.find("X3531"), std::string::npos) << tooMany.errors;
}

TEST(UniformLoops, TheConstantTableNamesBothRegisters) {
    const std::string src = R"(
        int n : register(i3) : register(c5);
        float4 main(float4 p : POSITION) : POSITION {
            float a = 0;
            for (int i = 0; i < n; ++i) a += 2;
            return float4(a, n, 0, 1);
        })";
    LPD3DXBUFFER code = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    ASSERT_EQ(D3DXCompileShader(src.data(), UINT(src.size()), nullptr, nullptr, "main", "vs_2_0", 0, &code, nullptr,
                                &table),
              D3D_OK);
    code->Release();
    D3DXCONSTANT_DESC d[3];
    UINT count = 3;
    ASSERT_EQ(table->GetConstantDesc("n", d, &count), D3D_OK);
    ASSERT_EQ(count, 2u);
    std::sort(d, d + 2, [](const D3DXCONSTANT_DESC& a, const D3DXCONSTANT_DESC& b) { return a.RegisterSet < b.RegisterSet; });
    EXPECT_EQ(d[0].RegisterSet, D3DXRS_INT4);
    EXPECT_EQ(d[0].RegisterIndex, 3u);
    EXPECT_EQ(d[0].Type, D3DXPT_INT);
    EXPECT_EQ(d[1].RegisterSet, D3DXRS_FLOAT4);
    EXPECT_EQ(d[1].RegisterIndex, 5u);
    D3DXCONSTANTTABLE_DESC td;
    table->GetDesc(&td);
    EXPECT_EQ(td.Constants, 1u);
    table->Release();
}

}  // namespace

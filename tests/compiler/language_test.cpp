// The language's types and conversions as programs use them: arrays sized by
// their initialisers, casts, matrix swizzles, conditional expressions and
// integer arithmetic, run on the device's shader machine; and the programs
// the rules refuse, each with its diagnostic.
#include <cctype>
#include <string>

#include "compile_helpers.h"

namespace compilertest {
namespace {

struct LangRun {
    const char* name;
    const char* source;  // a pixel program: uniform a at c0
    Vec a;
    Vec expected;
};

void PrintTo(const LangRun& c, std::ostream* os) { *os << c.name; }

std::string testName(const char* s) {
    std::string name;
    for (const char* p = s; *p; ++p) name += std::isalnum((unsigned char)*p) ? *p : '_';
    return name;
}

const LangRun kRuns[] = {
    // Arrays sized by their initialisers count the list's components.
    {"open array of scalars", "float4 a; float4 main() : COLOR { float v[] = {1, 2, 3}; return float4(v[0], v[1], v[2], a.x); }",
     {4, 0, 0, 0}, {1, 2, 3, 4}},
    {"open array of vectors from vectors", "float4 a; float4 main() : COLOR\n"
                                           "{ float2 v[] = {float2(1, 2), a.xy, 5, 6}; return float4(v[1], v[2]); }",
     {3, 4, 0, 0}, {3, 4, 5, 6}},
    {"open array of scalars from vectors", "float4 a; float4 main() : COLOR { float v[] = {a.xy, 7}; return float4(v[0], v[1], v[2], 0); }",
     {3, 4, 0, 0}, {3, 4, 7, 0}},
    {"open static array of structures", "struct S { float p; float2 q; };\n"
                                        "static const S s[] = {1, 2, 3, 4, 5, 6};\n"
                                        "float4 a; float4 main() : COLOR { return float4(s[1].q, s[0].p, a.x); }",
     {9, 0, 0, 0}, {5, 6, 1, 9}},
    {"open array of arrays", "float4 a; float4 main() : COLOR { float v[][2] = {1, 2, 3, 4, 5, 6}; return float4(v[2][1], v[1][0], a.xy); }",
     {7, 8, 0, 0}, {6, 3, 7, 8}},
    {"integer elements truncate their initialisers", "float4 a; float4 main() : COLOR\n"
                                                     "{ struct { int i; float f; } s = {-2.75, -2.75}; int v[] = {a.x, 1.5}; return float4(s.i, s.f, v[0], v[1]); }",
     {3.5f, 0, 0, 0}, {-2, -2.75f, 3, 1}},
    // Explicit casts between numbers and aggregates, component by component.
    {"vector to structure and back", "struct S { float2 p; float q; int i; };\n"
                                     "float4 a; float4 main() : COLOR { S s = (S)a; return float4(s.q, s.i, (float2)(float4)s); }",
     {1, 2, 3, -4.5f}, {3, -4, 1, 2}},
    {"vector to array and back", "float4 a; float4 main() : COLOR { float v[4] = (float[4])a; return (float4)v + float4(v[3], 0, 0, 0); }",
     {1, 2, 3, 4}, {5, 2, 3, 4}},
    {"array of vectors to matrix", "float4 a; float4 main() : COLOR { float2 v[2] = {a.xy, a.zw}; float2x2 m = (float2x2)v; return float4(m[1], m[0]); }",
     {1, 2, 3, 4}, {3, 4, 1, 2}},
    {"matrix to matrix of one size", "float4 a; float4 main() : COLOR\n"
                                     "{ float2x3 m = {a.xyz, a.w, 5, 6}; float3x2 n = (float3x2)m; return float4(n[1], n[2]); }",
     {1, 2, 3, 4}, {3, 4, 5, 6}},
    {"structure to smaller structure", "struct A { float x, y, z; }; struct B { float u, v; };\n"
                                       "float4 a; float4 main() : COLOR { A s = (A)a.xyz; B t = (B)s; return float4(t.u, t.v, 0, 0); }",
     {1, 2, 3, 4}, {1, 2, 0, 0}},
    {"scalar to structure", "struct S { float2 p; int q; };\n"
                            "float4 a; float4 main() : COLOR { S s = (S)a.x; return float4(s.p, s.q, 0); }",
     {2.5f, 0, 0, 0}, {2.5f, 2.5f, 2, 0}},
    // Matrix swizzles read and write several elements at once.
    {"matrix swizzles", "float4 a; float4 main() : COLOR { float2x2 m = (float2x2)a; return float4(m._m11_m00, m._12_21); }",
     {1, 2, 3, 4}, {4, 1, 2, 3}},
    {"matrix swizzles as l-values", "float4 a; float4 main() : COLOR\n"
                                    "{ float3x3 m = 0; m._m00_m21 = a.xy; m._33 = a.z; return float4(m[0][0], m[2][1], m[2][2], m[1][1]); }",
     {1, 2, 3, 4}, {1, 2, 3, 0}},
    // A derived structure holds its base's fields first.
    {"structure inheritance", "struct A { float x; }; struct B : A { float2 y; };\n"
                              "float4 a; float4 main() : COLOR { B b = {a.x, a.yz}; A base = (A)b; return float4(b.x, b.y, base.x); }",
     {1, 2, 3, 0}, {1, 2, 3, 1}},
    // Integers are floats on these targets: division truncates toward zero
    // and % takes the sign of the dividend.
    {"integer division and remainder", "float4 a; float4 main() : COLOR { int i = a.x, j = a.y; return float4(i / j, i % j, -i / j, -i % j); }",
     {7, 2, 0, 0}, {3, 1, -3, -1}},
    {"integer division by a negative divisor", "float4 a; float4 main() : COLOR { int i = a.x, j = a.y; return float4(i / j, i % j, (i + 1) / 2, 0); }",
     {7, -2, 0, 0}, {-3, 1, 4, 0}},
    // Conditional expressions on every numeric shape and on aggregates.
    {"conditional on matrices", "float4 a; float4 main() : COLOR { float2x2 m = a.x > 0 ? (float2x2)a : (float2x2)-a; return (float4)m; }",
     {-1, 2, 3, 4}, {1, -2, -3, -4}},
    {"conditional on structures and arrays", "struct S { float x; float2 y; };\n"
                                             "float4 a; float4 main() : COLOR\n"
                                             "{ S p = {1, 2, 3}, q = {4, 5, 6}; float u[2] = {7, 8}, w[2] = {9, 10};\n"
                                             "  S s = a.x > 0 ? p : q; float v[2] = a.y > 0 ? u : w; return float4(s.x, s.y.y, v[0], v[1]); }",
     {1, -1, 0, 0}, {1, 3, 9, 10}},
    // Elements chosen by a computed index are l-values: the store goes to
    // the element the index names (and to none when it names none).
    {"array element stored through a computed index", "float4 a; float4 main() : COLOR\n"
                                                      "{ float v[4] = {1, 2, 3, 4}; v[a.x] = 9; v[a.y] += 10; v[a.z] = 7; return float4(v[0], v[1], v[2], v[3]); }",
     {2, 0, 9, 0}, {11, 2, 9, 4}},
    {"vector and matrix elements through computed indices", "float4 a; float4 main() : COLOR\n"
                                                            "{ float4 v = 0; v[a.x] = 5; float2x2 m = 0; m[a.y] = float2(1, 2); m[a.y].y *= 3; return float4(v.yz, m[1]); }",
     {2, 1, 0, 0}, {0, 5, 1, 6}},
    {"structure member of an element through a computed index", "struct S { float p; float2 q; };\n"
                                                                "float4 a; float4 main() : COLOR\n"
                                                                "{ S s[3] = {1, 2, 3, 4, 5, 6, 7, 8, 9}; s[a.x].q.y = 0; float r = (s[a.x].p = 20); return float4(s[1].p, s[1].q, r); }",
     {1, 0, 0, 0}, {20, 5, 0, 20}},
    // switch: cases in order, falling through to the next until a break.
    {"switch with fall-through and default", "float4 a; float4 main() : COLOR\n"
                                             "{ float4 r = 0; switch (int(a.x)) { case 0: r.x = 1; case 1: r.y = 2; break; default: r.z = 3; case 3: r.w = 4; }\n"
                                             "  return r; }",
     {0, 0, 0, 0}, {1, 2, 0, 0}},
    {"switch entering at default", "float4 a; float4 main() : COLOR\n"
                                   "{ float4 r = 0; switch (int(a.x)) { case 0: r.x = 1; case 1: r.y = 2; break; default: r.z = 3; case 3: r.w = 4; }\n"
                                   "  return r; }",
     {7, 0, 0, 0}, {0, 0, 3, 4}},
    {"switch in a loop with continue and return", "float4 a; float4 main() : COLOR\n"
                                                  "{ float4 r = 0; for (int k = 0; k < 3; k++) { switch (k) { case 0: continue; case 1: r.x += a.x; break; case 2: return r + 10; }\n"
                                                  "  r.y += 1; } return r; }",
     {5, 0, 0, 0}, {15, 11, 10, 10}},
    // A computed index inside a computed index stores to the one element
    // both choose: m[1][0] += 10.
    {"computed index in a computed index as l-value", "float4 a; float4 main() : COLOR\n"
                                                      "{ float m[2][2] = {1, 2, 3, 4}; m[a.x][a.y] += 10;\n"
                                                      "  return float4(m[0][0], m[0][1], m[1][0], m[1][1]); }",
     {1, 0, 0, 0}, {1, 2, 13, 4}},
    // Literals in every base and with every suffix they may take.
    {"hexadecimal octal and decimal integers", "float4 a; float4 main() : COLOR { return float4(0x1F, 017, 0XaBu, 10l) + a.x; }",
     {0, 0, 0, 0}, {31, 15, 171, 10}},
    {"floating point suffixes", "float4 a; float4 main() : COLOR { return float4(1.5f, 2.5h, .25L, 1e1F) + a.x; }",
     {0, 0, 0, 0}, {1.5f, 2.5f, 0.25f, 10}},
    // u makes a uint, h a half and l a double: overloads tell them apart,
    // and a right shift keeps the sign of an int but not of a uint.
    {"literal suffixes give their types", "float f(int x) { return 1; } float f(uint x) { return 2; }\n"
                                          "float g(half x) { return 3; } float g(float x) { return 4; } float g(double x) { return 5; }\n"
                                          "float4 a; float4 main() : COLOR\n"
                                          "{ return float4(f(1), f(1u), g(1.0h) * 10 + g(1.0f), g(1.0l) * 10 + (0xF0000000u >> 28) + (0xF0000000 >> 28)) + a.x; }",
     {0, 0, 0, 0}, {1, 2, 34, 64}},
    // Array sizes from integer constant expressions over static consts and
    // local consts: a variable, a structure's field and a parameter (the
    // argument must match it), with integer division (6 / 4 is 1).
    {"arrays sized by named constants", "static const int N = 2; static const int M = N * 2 + 1;\n"
                                        "struct S { float v[N]; };\n"
                                        "float sum(float x[M]) { float s = 0; for (int i = 0; i < M; i++) s += x[i]; return s; }\n"
                                        "float4 a; float4 main() : COLOR\n"
                                        "{ float w[M] = {1, 2, 3, 4, 5}; S s; s.v[0] = a.x; s.v[N - 1] = a.y;\n"
                                        "  const int K = M - N; float k[K * 2 / 4]; k[0] = a.z;\n"
                                        "  return float4(sum(w), s.v[0] + s.v[1], k[0], K); }",
     {1, 2, 3, 4}, {15, 3, 3, 3}},
    // Strings are metadata for the application: declared, annotated,
    // initialised, and left out of the code.
    {"global strings", "string name = \"text\";\nstring described <string UIName = \"Shown\"; float UIMin = 0;> = \"a\" \"b\";\n"
                       "string names[2] = {\"x\", \"y\"}; string unset;\n"
                       "float4 a; float4 main() : COLOR { return a * 2; }",
     {1, 2, 3, 4}, {2, 4, 6, 8}},
    // [unroll(n)] with n at least the loop's iterations; [flatten] and
    // unknown attributes change nothing.
    {"unroll with a count", "float4 a; float4 main() : COLOR\n"
                            "{ float s = 0; [unroll(4)] for (int i = 0; i < 4; i++) s += a[i]; [flatten] [fancy] if (s > 5) s = -s; return s; }",
     {1, 2, 3, 4}, {-10, -10, -10, -10}},
};

class Language : public testing::TestWithParam<LangRun> {};

TEST_P(Language, ComputesTheExpectedColour) {
    const LangRun& r = GetParam();
    Compiled c = compile(r.source, "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    Vec got = runPixel(c, {{0, r.a}});
    EXPECT_EQ(got, r.expected) << disassembly(c);
}

INSTANTIATE_TEST_SUITE_P(Compiler, Language, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<LangRun>& info) { return testName(info.param.name); });

struct Refusal {
    const char* name;
    const char* profile;
    const char* source;
    const char* code;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const Refusal kRefusals[] = {
    {"open inner dimension", "ps_2_0", "float4 main() : COLOR { float v[2][] = {1, 2, 3, 4}; return v[0][0]; }", "X3072"},
    {"open field", "ps_2_0", "struct S { float x[]; };\nfloat4 main() : COLOR { S s = {1, 2}; return s.x[0]; }", "X3072"},
    {"open parameter", "ps_2_0", "float f(float x[]) { return x[0]; }\nfloat4 main() : COLOR { return 0; }", "X3072"},
    {"open array without initialiser", "ps_2_0", "float4 main() : COLOR { float v[]; return 0; }", "X3074"},
    {"list that makes no whole elements", "ps_2_0", "float4 main() : COLOR { float3 v[] = {1, 2, 3, 4}; return 0; }", "X3017"},
    {"array beyond any register file", "ps_2_0", "float4 main() : COLOR { float v[1000][1000]; return 0; }", "X3059"},
    {"structure inside itself", "ps_2_0", "struct S { float a; S s; };\nfloat4 main() : COLOR { return 0; }", "X3000"},
    {"cast between structures of different sizes upward", "ps_2_0",
     "struct A { float x; }; struct B { float x, y; };\nfloat4 main() : COLOR { A a = {1}; B b = (B)a; return b.x; }", "X3017"},
    {"cast of a structure holding a sampler", "ps_2_0",
     "struct S { sampler s; float x; };\nS g; float4 main() : COLOR { float2 v = (float2)g; return v.x; }", "X3017"},
    {"implicit vector to structure", "ps_2_0",
     "struct S { float2 p; float2 q; };\nfloat4 a; float4 main() : COLOR { S s = a; return s.p.x; }", "X3017"},
    {"derived from a non-structure", "ps_2_0", "struct B : float4 { float y; };\nfloat4 main() : COLOR { return 0; }", "X3000"},
    {"conditional on samplers with a vector condition", "ps_2_0",
     "sampler s, t; float4 a;\nfloat4 main() : COLOR { return tex2D(a > 0 ? s : t, a.xy); }", "X3020"},
    {"loop attribute without flow control", "ps_2_0",
     "float4 a; float4 main() : COLOR { float s = 0; [loop] for (int i = 0; i < 4; i++) s += a[i]; return s; }", "X3531"},
    {"loop attribute in vs_1_1", "vs_1_1",
     "float4 a; float4 main() : POSITION { float4 s = 0; [loop] for (int i = 0; i < 4; i++) s += a; return s; }", "X3531"},
    {"fastopt keeps a loop rolled", "ps_2_0",
     "float4 a; float4 main() : COLOR { float s = 0; [fastopt] while (s < 4) s += 1; return s; }", "X3531"},
    {"loop longer than its unroll count", "ps_2_0",
     "float4 a; float4 main() : COLOR { float s = 0; [unroll(3)] for (int i = 0; i < 4; i++) s += a[i]; return s; }", "X3511"},
    {"unroll count that is not a literal", "ps_2_0",
     "float4 a; float4 main() : COLOR { float s = 0; [unroll(a)] for (int i = 0; i < 4; i++) s += 1; return s; }", "X3084"},
    {"duplicate loop attribute", "ps_2_0",
     "float4 a; float4 main() : COLOR { float s = 0; [unroll] [unroll] for (int i = 0; i < 4; i++) s += 1; return s; }", "X3524"},
    {"branch without flow control", "ps_2_0",
     "float4 a; float4 main() : COLOR { float s = 0; [branch] if (a.x > 0) s = 1; return s; }", "X3524"},
    {"duplicate case label", "ps_2_0",
     "float4 a; float4 main() : COLOR { switch (int(a.x)) { case 1: return 1; case 1: return 2; } return 0; }", "X3539"},
    {"case label that is not constant", "ps_2_0",
     "float4 a; float4 main() : COLOR { switch (int(a.x)) { case a.y: return 1; } return 0; }", "X3020"},
    {"switch on a vector", "ps_2_0", "float4 a; float4 main() : COLOR { switch (a) { case 1: return 1; } return 0; }",
     "X3019"},
    {"continue in a switch outside loops", "ps_2_0",
     "float4 a; float4 main() : COLOR { switch (int(a.x)) { case 1: continue; } return 0; }", "X3518"},
    {"statement before the first case", "ps_2_0",
     "float4 a; float4 main() : COLOR { switch (int(a.x)) { a.x; case 1: return 1; } return 0; }", "X3000"},
    {"unsigned floating point literal", "ps_2_0", "float4 main() : COLOR { return 1.0u; }", "X3000"},
    {"two float suffixes", "ps_2_0", "float4 main() : COLOR { return 1.0fh; }", "X3000"},
    {"repeated integer suffix", "ps_2_0", "float4 main() : COLOR { return 1uu; }", "X3000"},
    {"hexadecimal prefix without digits", "ps_2_0", "float4 main() : COLOR { return 0x; }", "X3000"},
    {"eight in an octal literal", "ps_2_0", "float4 main() : COLOR { return 018; }", "X3000"},
    // Array sizes must be integer constants from 1 to 65536.
    {"array sized by a uniform", "ps_2_0", "int n; float4 main() : COLOR { float v[n]; return 0; }", "X3058"},
    {"array sized by a global const, which is a uniform", "ps_2_0",
     "const int n = 2; float4 main() : COLOR { float v[n]; return 0; }", "X3058"},
    {"array sized by a local variable", "ps_2_0", "float4 main() : COLOR { int n = 2; float v[n]; return 0; }", "X3058"},
    {"array sized by a constant a parameter hides", "ps_2_0",
     "static const int N = 2; float f(int N) { float v[N]; return 0; }\nfloat4 main() : COLOR { return f(1); }", "X3058"},
    {"array sized by a constant a local hides", "ps_2_0",
     "static const int N = 2; float4 main() : COLOR { int N = 3; float v[N]; return 0; }", "X3058"},
    {"array of zero elements", "ps_2_0", "static const int N = 2; float v[N - 2]; float4 main() : COLOR { return 0; }", "X3058"},
    {"array of negative size", "ps_2_0", "static const int N = 2;\nfloat4 main() : COLOR { float v[N - 3]; return 0; }", "X3058"},
    {"array of a fractional size", "ps_2_0",
     "static const float H = 1.5; float4 main() : COLOR { float v[H * 3]; return 0; }", "X3058"},
    {"array of a fractional literal size", "ps_2_0", "float4 main() : COLOR { float v[2.5]; return 0; }", "X3058"},
    {"array sized by a division by zero", "ps_2_0",
     "static const int N = 2; float4 main() : COLOR { float v[4 / (N - 2)]; return 0; }", "X3058"},
    {"array dimension past 65536", "ps_2_0",
     "static const int N = 65536; struct S { float v[N + 1]; }; float4 main() : COLOR { return 0; }", "X3058"},
    {"array dimension past exact integers", "ps_2_0",
     "static const int B = 1 << 30; float4 main() : COLOR { float v[B * B * B]; return 0; }", "X3058"},
    {"array sized by a function call", "ps_2_0",
     "int f() { return 2; } static const int N = f(); float4 main() : COLOR { float v[N]; return 0; }", "X3058"},
    {"string in arithmetic", "ps_2_0", "string s = \"x\"; float4 a;\nfloat4 main() : COLOR { return a + s; }", "X3020"},
    {"string handed to a function", "ps_2_0",
     "string s = \"x\"; float f(string t) { return 1; }\nfloat4 main() : COLOR { return f(s); }", "X3020"},
    {"string element in a condition", "ps_2_0",
     "string s[2] = {\"x\", \"y\"};\nfloat4 main() : COLOR { return s[0] ? 1 : 0; }", "X3020"},
    {"string literal as a number", "ps_2_0", "float4 main() : COLOR { return \"x\"; }", "X3000"},
    {"uniform default that is not constant", "ps_2_0", "float4 b;\nfloat4 a = b;\nfloat4 main() : COLOR { return a; }", "X3011"},
};

class LanguageRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(LanguageRefusals, FailWithTheirDiagnostic) {
    const Refusal& r = GetParam();
    Compiled c = compile(r.source, r.profile);
    EXPECT_FALSE(c.ok());
    EXPECT_NE(c.errors.find(std::string("error ") + r.code), std::string::npos) << c.errors;
}

INSTANTIATE_TEST_SUITE_P(Compiler, LanguageRefusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return testName(info.param.name); });

// Assigning a larger vector to a smaller one warns of the truncation in the
// platform's form and compiles.
TEST(Language, ImplicitTruncationWarns) {
    Compiled c = compile("float4 a; float4 main() : COLOR { float3 x = a; float2x2 m = (float3x3)0; return x.xyzz + m._11; }", "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_NE(c.errors.find("(1,46): warning X3206: implicit truncation of vector type"), std::string::npos) << c.errors;
    EXPECT_NE(c.errors.find("(1,62): warning X3206"), std::string::npos) << c.errors;
}

// A conversion warns once for its place in the source, however many times
// the loop around it is unrolled or its function is inlined.
TEST(Language, ImplicitTruncationWarnsOncePerPlace) {
    Compiled c = compile("float4 a;\nfloat2 f() { float2 v = a; return v; }\n"
                         "float4 main() : COLOR { float s = 0; for (int i = 0; i < 4; i++) { float3 t = a; s += t.x; }\n"
                         "return s + f().x + f().y; }",
                         "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    size_t count = 0;
    for (size_t at = c.errors.find("warning X3206"); at != std::string::npos; at = c.errors.find("warning X3206", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << c.errors;
    EXPECT_NE(c.errors.find("memory(2,"), std::string::npos) << c.errors;
    EXPECT_NE(c.errors.find("memory(3,"), std::string::npos) << c.errors;
}

// An offset in a register binding adds to the number, negative ones too.
TEST(Language, RegisterOffsetsMayBeNegative) {
    Compiled c = compile("float4 a : register(c2[-1]);\nfloat4 main() : COLOR { return a; }", "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_EQ(runPixel(c, {{1, {1, 2, 3, 4}}}), (Vec{1, 2, 3, 4})) << disassembly(c);
    EXPECT_FALSE(compile("float4 a : register(c0[-1]);\nfloat4 main() : COLOR { return a; }", "ps_2_0").ok());
}

// [loop] is honoured where the loop can stay one: vs_2_0's rep over a
// uniform count.
TEST(Language, LoopAttributeKeepsAVs20LoopRolled) {
    Compiled c = compile("int n; float4 a;\nfloat4 main(float4 p : POSITION) : POSITION\n"
                         "{ float4 s = p; [loop] for (int i = 0; i < n; i++) s += a; return s; }",
                         "vs_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_NE(disassembly(c).find("rep i0"), std::string::npos) << disassembly(c);
}

// A uniform's default value sizes an open array; the program reads the
// uniform's registers, not the default.
TEST(Language, UniformArraysTakeTheirSizeFromTheDefault) {
    Compiled c = compile("float w[] = {1, 2, 3};\nfloat4 main() : COLOR { return float4(w[0], w[1], w[2], 1); }", "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    Vec got = runPixel(c, {{0, {5, 0, 0, 0}}, {1, {6, 0, 0, 0}}, {2, {7, 0, 0, 0}}});
    EXPECT_EQ(got, (Vec{5, 6, 7, 1})) << disassembly(c);
}

}  // namespace
}  // namespace compilertest

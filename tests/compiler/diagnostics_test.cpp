// Programs that must not compile: each ends in a diagnostic of the form
// "file(line,col): error X####: ..." and a failed result, and nothing is
// written to standard output.
#include <cctype>
#include <cstring>
#include <string>

#include "compile_helpers.h"

namespace compilertest {
namespace {

struct Failure {
    const char* name;
    const char* profile;
    std::string source;
    const char* code;      // "X3004"
    const char* location;  // "(1,32)", or "" when any place will do
};

// Test listings show a case by its name.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// n float4 values, all live at once: each is used only after all exist.
std::string liveValues(int n) {
    std::string s = "float4 k[" + std::to_string(n) + "];\nfloat4 main(float4 p : POSITION) : POSITION\n{\n";
    for (int i = 0; i < n; ++i) s += "    float4 t" + std::to_string(i) + " = p * k[" + std::to_string(i) + "];\n";
    s += "    float4 r = t0;\n";
    for (int i = 1; i < n; ++i) s += "    r = r * t" + std::to_string(i) + ";\n";
    return s + "    return r;\n}\n";
}

// n texture instructions (texkill counts as one) and no arithmetic.
std::string textureInstructions(int n) {
    std::string s = "float4 main(float4 uv : TEXCOORD0) : COLOR\n{\n";
    for (int i = 0; i < n; ++i) s += "    clip(uv.xyz);\n";
    return s + "    return uv;\n}\n";
}

const Failure kFailures[] = {
    {"empty source", "ps_2_0", "", "X3501", ""},
    {"garbage bytes", "ps_2_0", std::string("\x01\x7f\xff\xfe\x00\x13 float4", 13), "X3000", "(1,1)"},
    {"unterminated comment", "ps_2_0", "float4 main() : COLOR { return 0; }\n/* never closed", "X3000", "(2,1)"},
    {"syntax error", "ps_2_0", "float4 main() : COLOR { return 0 }", "X3000", "(1,34)"},
    {"undeclared identifier", "ps_2_0", "float4 main() : COLOR { return x; }", "X3004", "(1,32)"},
    {"undeclared function", "ps_2_0", "float4 main() : COLOR { return shade(1); }", "X3004", "(1,32)"},
    {"no matching overload", "ps_2_0", "float4 main() : COLOR { return dot(1, 2, 3); }", "X3013", "(1,32)"},
    {"struct to vector", "ps_2_0", "struct S { float a; };\nfloat4 main() : COLOR { S s; s.a = 1; return s; }",
     "X3017", "(2,39)"},
    {"bad swizzle", "ps_2_0", "float4 main() : COLOR { float2 v = 0; return v.z; }", "X3018", ""},
    {"matrix and vector mixed", "ps_2_0", "float4 main() : COLOR { float2x2 a = 0; float4 b = 0; return max(a, b); }",
     "X3013", ""},
    {"assignment to a uniform", "ps_2_0", "float4 c;\nfloat4 main() : COLOR { c = 1; return c; }", "X3025", "(2,27)"},
    {"recursion", "ps_2_0", "float f(float x);\nfloat f(float x) { return f(x); }\nfloat4 main() : COLOR { return f(1); }",
     "X3500", "(2,27)"},
    {"literal division by zero", "ps_2_0", "float4 main() : COLOR\n{\n    float x = 1;\n    float y = 0;\n    return x / y;\n}",
     "X4579", "(5,14)"},
    {"function without a return", "ps_2_0", "float f(float x) { x += 1; }\nfloat4 main() : COLOR { return f(1); }",
     "X3080", "(1,7)"},
    {"missing output semantic", "ps_2_0", "float4 main() { return 0; }", "X4502", ""},
    {"vertex program without position", "vs_1_1", "float4 main() : COLOR { return 0; }", "X4541", ""},
    {"texture read in vs_1_1", "vs_1_1", "sampler s;\nfloat4 main() : POSITION { return tex2D(s, float2(0, 0)); }",
     "X4532", "(2,35)"},
    {"discard in a vertex program", "vs_1_1", "float4 main() : POSITION { discard; return 0; }", "X3077", ""},
    {"loop that never ends", "ps_2_0", "float4 main() : COLOR { float x = 0; while (true) x += 1; return x; }", "X3511",
     ""},
    {"loop on a run-time bound", "ps_2_0",
     "float n;\nfloat4 main() : COLOR { float x = 0; for (int i = 0; i < n; i++) x += 1; return x; }", "X3511", ""},
    {"nested loops beyond the unroll budget", "ps_2_0",
     "float4 main() : COLOR { float x = 0;\n"
     "for (int i = 0; i < 1000; i++) for (int j = 0; j < 1000; j++) for (int k = 0; k < 1000; k++) {}\n"
     "return x; }",
     "X3511", ""},
    {"macro arguments nested too deeply", "ps_2_0",
     "#define F(x) x\nfloat4 main() : COLOR { return " + repeat("F(", 3000) + "1" + repeat(")", 3000) + "; }", "X1009",
     ""},
    {"too many arithmetic instructions", "ps_2_0",
     "float4 main(float4 uv : TEXCOORD0) : COLOR\n{\n    float4 x = uv;\n"
     "    for (int i = 0; i < 70; i++) x = x * x + uv;\n    return x;\n}",
     "X5608", ""},
    {"too many texture instructions", "ps_2_0", textureInstructions(33), "X5609", ""},
    {"too many vs_1_1 instructions", "vs_1_1",
     "float4 main(float4 p : POSITION) : POSITION\n{\n    float4 x = p;\n"
     "    for (int i = 0; i < 130; i++) x = x * x + p;\n    return x;\n}",
     "X5608", ""},
    {"too many temporaries", "vs_1_1", liveValues(13), "X5589", ""},
    {"expression nested too deeply", "ps_2_0",
     "float4 main() : COLOR { return " + repeat("(", 5000) + "1" + repeat(")", 5000) + "; }", "X1502", ""},
    {"blocks nested too deeply", "ps_2_0", "float4 main() : COLOR " + repeat("{", 5000) + repeat("}", 5000), "X1502", ""},
    {"recursive macros", "ps_2_0", "#define A B\n#define B A\nfloat4 main() : COLOR { return A; }", "X3004", "(3,32)"},
    {"missing include", "ps_2_0", "#include \"nothere.h\"\nfloat4 main() : COLOR { return 0; }", "X1507", "(1,2)"},
    {"unterminated #if", "ps_2_0", "#if 1\nfloat4 main() : COLOR { return 0; }\n", "X1004", ""},
    {"#error", "ps_2_0", "#error stop here\nfloat4 main() : COLOR { return 0; }", "X1003", "(1,2)"},
    {"source of more than 4 MiB", "ps_2_0", std::string(5u << 20, ' '), "X1503", ""},
    {"static sampler", "ps_2_0", "static sampler s;\nfloat4 main() : COLOR { return tex2D(s, float2(0, 0)); }", "X4121",
     ""},
    // Every function is checked, whether the entry point reaches it or not.
    {"type error in a function never called", "ps_2_0", "float unused() { return missing; }\nfloat4 main() : COLOR { return 0; }",
     "X3004", "(1,25)"},
    {"type error after a return", "ps_2_0", "float4 main() : COLOR { return 0; float2 v = 0; return v.z; }", "X3018", ""},
    {"type error in a loop that never runs", "ps_2_0",
     "float4 main() : COLOR { for (int i = 0; i < 0; i++) { float2 v = 0; v = v.z; } return 0; }", "X3018", ""},
    {"overlapping registers", "ps_2_0",
     "float a : register(c0);\nfloat b : register(c0);\nfloat4 main() : COLOR { return a + b; }", "X4500", ""},
};

class Diagnostics : public testing::TestWithParam<Failure> {};

TEST_P(Diagnostics, FailWithTheirMessageAndPrintNothing) {
    const Failure& f = GetParam();
    Compiled c = compile(f.source, f.profile);
    EXPECT_EQ(c.hr, E_FAIL);
    EXPECT_TRUE(c.tokens.empty());
    EXPECT_EQ(c.printed, "");
    EXPECT_NE(c.errors.find(std::string("): error ") + f.code + ":"), std::string::npos) << c.errors;
    EXPECT_EQ(c.errors.compare(0, 7, "memory("), 0) << c.errors;
    if (*f.location) {
        EXPECT_EQ(c.errors.compare(6, std::strlen(f.location), f.location), 0) << c.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Compiler, Diagnostics, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<Failure>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(DiagnosticsOfFiles, NameTheFileTheErrorIsIn) {
    Compiled c = compileFile(std::string(VELMORA_COMPILER_DATA) + "/broken_include.psh", "ps_2_0");
    EXPECT_EQ(c.hr, E_FAIL);
    EXPECT_NE(c.errors.find("include/broken.h(3,12): error X3004: undeclared identifier 'missing'"),
              std::string::npos)
        << c.errors;
}

TEST(DiagnosticsOfFiles, AMissingFileOrProfileFails) {
    Compiled missing = compileFile(std::string(VELMORA_COMPILER_DATA) + "/nothere.psh", "ps_2_0");
    EXPECT_EQ(missing.hr, E_FAIL);
    EXPECT_NE(missing.errors.find("failed to open source file"), std::string::npos);
    Compiled profile = compile("float4 main() : COLOR { return 0; }", "ps_3_0");
    EXPECT_EQ(profile.hr, E_FAIL);
    EXPECT_NE(profile.errors.find("ps_3_0"), std::string::npos);
}

// Warnings reach the error buffer of a program that compiles.
TEST(DiagnosticsOfFiles, WarningsDoNotFailACompile) {
    Compiled c = compile("float4 main(float4 t : TEXCOORD0) : COLOR { float2 v = t; return v.xyxy; }", "ps_2_0");
    EXPECT_TRUE(c.ok()) << c.errors;
    EXPECT_NE(c.errors.find("warning X3206: implicit truncation of vector type"), std::string::npos) << c.errors;
}

}  // namespace
}  // namespace compilertest

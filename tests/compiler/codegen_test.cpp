// The code the compiler emits, checked at the token and assembly level:
// register placement, declarations, folding, and the stream's fields.
#include <cstring>
#include <string>
#include <vector>

#include "compile_helpers.h"
#include "shadercode/tokens.h"

namespace compilertest {
namespace {

struct Emitted {
    const char* name;
    const char* profile;
    const char* source;
    std::vector<std::string> instructions;  // the instruction lines, in order
};

// Test listings show a case by its name.
void PrintTo(const Emitted& c, std::ostream* os) { *os << c.name; }

const Emitted kEmitted[] = {
    // Constant registers: used variables only, register(cN) honoured, the
    // rest by decreasing used size.
    {"unused uniforms get no register", "ps_2_0",
     "float4 unused; float4 used; float4 main() : COLOR { return used; }", {"mov oC0, c0"}},
    {"reserved and free registers", "ps_2_0",
     "float4 a; float4 b : register(c3); float4 main() : COLOR { return a + b; }", {"add r0, c0, c3", "mov oC0, r0"}},
    {"larger variables first", "vs_1_1",
     "float4 s; float4x4 m; float4 main(float4 p : POSITION) : POSITION { return mul(p * s, m); }",
     {"mul r0, v0, c4", "dp4 oPos.x, r0, c0", "dp4 oPos.y, r0, c1", "dp4 oPos.z, r0, c2", "dp4 oPos.w, r0, c3"}},
    {"row-major matrix on the left", "vs_1_1",
     "row_major float4x4 m; float4 main(float4 p : POSITION) : POSITION { return mul(m, p); }",
     {"dp4 oPos.x, c0, v0", "dp4 oPos.y, c1, v0", "dp4 oPos.z, c2, v0", "dp4 oPos.w, c3, v0"}},
    {"column-major matrix on the left weighs its columns", "vs_1_1",
     "float4x4 m; float4 main(float4 p : POSITION) : POSITION { return mul(m, p); }",
     {"mul r0, c0, v0.x", "mad r0, c1, v0.y, r0", "mad r0, c2, v0.z, r0", "mad oPos, c3, v0.w, r0"}},
    // Folding and dead code.
    {"literal arithmetic folds", "ps_2_0",
     "float4 main() : COLOR { float4 a = float4(1, 2, 3, 4); float4 dead = a * a; return a * 2 + 1; }",
     {"mov oC0, c0"}},
    {"saturate folds into the producer", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR { return saturate(t * t); }", {"mul_sat r0, t0, t0", "mov oC0, r0"}},
    {"flattened branch is one cmp", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = 2; if (t.x < 0.5) r = t; return r; }",
     {"add r0.x, t0.x, c0.x", "cmp r0, r0.x, c0.y, t0", "mov oC0, r0"}},
    {"one minus a 2D dot product is one dp2add", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR { return saturate(1 - dot(t.xy, t.xy)); }",
     {"dp2add_sat r0.x, -t0, t0, c0.x", "mov oC0, r0.x"}},
    {"normalize is one nrm in ps_2_0", "ps_2_0",
     "float4 main(float3 n : TEXCOORD0) : COLOR { return float4(normalize(n), 1); }",
     {"nrm r0.xyz, t0", "mov r0.w, c0.x", "mov oC0, r0"}},
    // One-lane results that a vector operation reads are packed into one
    // register, so the operation stays one instruction.
    {"dot products packed for one lerp", "ps_2_0",
     "float4 k; float4 main(float4 c : TEXCOORD0) : COLOR\n"
     "{ float3 s = float3(dot(c.xyz, float3(1, 2, 3)), dot(c.xyz, float3(4, 5, 6)), dot(c.xyz, float3(7, 8, 9)));\n"
     "  return float4(lerp(c.xyz, s, k.x), 1); }",
     {"dp3 r0.x, t0, c1", "dp3 r0.y, t0, c2", "dp3 r0.z, t0, c3", "lrp r1.xyz, c0.x, r0, t0", "mov r1.w, c1.x",
      "mov oC0, r1"}},
    {"a vector built from dot products normalised in place", "vs_1_1",
     "float3x3 m; float4 main(float4 p : POSITION, float3 n : NORMAL) : POSITION { return float4(normalize(mul(n, m)), 1); }",
     {"dp3 r0.x, v0, c0", "dp3 r0.y, v0, c1", "dp3 r0.z, v0, c2", "dp3 r0.w, r0, r0", "rsq r0.w, r0.w",
      "mul oPos.xyz, r0, r0.w", "mov oPos.w, c3.x"}},
    {"a replicated result is written to every lane at once", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR { float g = rsqrt(t.x); return float4(g, g, g, 1); }",
     {"rsq r0.xyz, t0.x", "mov r0.w, c0.x", "mov oC0, r0"}},
    // Texture coordinates: only the lanes the lookup reads need moves.
    {"coordinates from the upper lanes take two moves", "ps_2_0",
     "sampler2D s; float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.zw); }",
     {"mov r0.x, t0.z", "mov r0.yzw, t0.w", "texld r0, r0, s0", "mov oC0, r0"}},
    {"coordinates from a constant take one move", "ps_2_0",
     "sampler2D s; float4 k; float4 main() : COLOR { return tex2D(s, -k.xy); }",
     {"mov r0, -c0", "texld r0, r0, s0", "mov oC0, r0"}},
    {"a uniform index addresses the whole array", "vs_1_1",
     "float4 arr[4]; float i; float4 main(float4 p : POSITION) : POSITION { return p + arr[i]; }",
     {"mov a0.x, c4.x", "add oPos, v0, c[a0.x + 0]"}},
    // vs_1_1 lacks abs, lrp and the like.
    {"abs in vs_1_1", "vs_1_1", "float4 main(float4 p : POSITION) : POSITION { return abs(p); }",
     {"max oPos, v0, -v0"}},
    {"ps_2_0 reads replicate and rotation swizzles directly", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR { return t.yzxw * t.xxxx + t.wzyx; }",
     {"mad r0, t0.yzxw, t0.x, t0.wzyx", "mov oC0, r0"}},
    {"other ps_2_0 swizzles are copied lane by lane", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR { return t.yxzw + 1; }",
     {"mov r0.zw, t0", "mov r0.x, t0.y", "mov r0.y, t0.x", "add r0, r0, c0.x", "mov oC0, r0"}},
    {"vs_1_1 reads one constant register per instruction", "vs_1_1",
     "float4 a; float4 b; float4 main(float4 p : POSITION) : POSITION { return a * p + b; }",
     {"mov r0, c1", "mad oPos, c0, v0, r0"}},
};

class Emission : public testing::TestWithParam<Emitted> {};

TEST_P(Emission, EmitsTheExpectedInstructions) {
    const Emitted& e = GetParam();
    Compiled c = compile(e.source, e.profile);
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_EQ(instructionLines(c), e.instructions) << disassembly(c);
}

INSTANTIATE_TEST_SUITE_P(Compiler, Emission, testing::ValuesIn(kEmitted),
                         [](const testing::TestParamInfo<Emitted>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Literals share def registers: the values one operand reads, and those of
// one vertex instruction (which reads one constant register), sit in one
// register where they fit; lone values fill the lanes left over. Fewer
// registers and no copies for the read ports, and the same results.
TEST(Emission, LiteralsShareTheirDefRegisters) {
    auto defs = [](const Compiled& c) {
        const std::string text = disassembly(c);
        int n = 0;
        for (size_t at = text.find("\ndef c"); at != std::string::npos; at = text.find("\ndef c", at + 1)) ++n;
        return n;
    };
    // Eight values, in groups read together: {0.5, 0.25}, {2, 1}, {3, 4},
    // {0, 1} and 7 take two registers, every mad one constant register.
    Compiled vs = compile(R"(
        struct Out { float4 p : POSITION; float fog : FOG; float4 t : TEXCOORD0; };
        Out main(float4 p : POSITION, float4 c : TEXCOORD0) {
            Out o;
            o.p = p * 7;
            o.fog = p.z * 0.5 + 0.25;
            o.t = float4(c.x * 2 + 1, c.y * 3 + 4, 0, 1);
            return o;
        })",
                          "vs_2_0");
    ASSERT_TRUE(vs.ok()) << vs.errors;
    EXPECT_EQ(defs(vs), 2) << disassembly(vs);
    EXPECT_EQ(instructionLines(vs).size(), 5u) << disassembly(vs);
    const std::vector<VertexInput> in = {{0, 0, {1, 2, 3, 4}}, {5, 0, {5, 6, 0, 0}}};
    EXPECT_EQ(runVertex(vs, {}, in), (Vec{7, 14, 21, 28}));
    EXPECT_EQ(runVertex(vs, {}, in, 0), (Vec{11, 22, 0, 1}));

    // A pixel operand of several values reads them through one of ps_2_0's
    // swizzles: (4, 3, 2, 1) is (1, 2, 3, 4) reversed.
    Compiled ps = compile("float4 a; float4 main() : COLOR { return a.x > 0 ? float4(1, 2, 3, 4) : float4(4, 3, 2, 1); }",
                          "ps_2_0");
    ASSERT_TRUE(ps.ok()) << ps.errors;
    EXPECT_EQ(defs(ps), 1) << disassembly(ps);
    EXPECT_EQ(instructionLines(ps).size(), 2u) << disassembly(ps);
    EXPECT_EQ(runPixel(ps, {{0, {1, 0, 0, 0}}}), (Vec{1, 2, 3, 4}));
    EXPECT_EQ(runPixel(ps, {{0, {-1, 0, 0, 0}}}), (Vec{4, 3, 2, 1}));

    // Lone values go into the lanes a vector of them leaves free: 0.5, 0.6
    // and 0 in place, 0.7 beside them.
    Compiled lone = compile("float4 f; float4 main() : COLOR\n"
                            "{ float a = 0.1, b = 0.2; float c = f.x > 0 ? (a = 0.5) + 0.2 : (b = 0.6); return float4(a, b, c, 0); }",
                            "ps_2_0");
    ASSERT_TRUE(lone.ok()) << lone.errors;
    EXPECT_EQ(defs(lone), 1) << disassembly(lone);
    const Vec got = runPixel(lone, {{0, {1, 0, 0, 0}}});
    const Vec expected = {0.5f, 0.6f, 0.7f, 0};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[size_t(k)], expected[size_t(k)], 1e-7f) << k;
}

TEST(Emission, VertexInputsAreDeclaredWithTheirUsages) {
    Compiled c = compile(
        "float4 main(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD3, float4 c : COLOR,\n"
        "            float4 unused : TANGENT) : POSITION { return p + n.xyzz + uv.xyxy + c; }",
        "vs_1_1");
    ASSERT_TRUE(c.ok()) << c.errors;
    std::string text = disassembly(c);
    EXPECT_NE(text.find("dcl_position v0\ndcl_normal v1\ndcl_texcoord3 v2\ndcl_color v3\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("tangent"), std::string::npos) << text;
}

TEST(Emission, PixelInputsAndSamplersAreDeclared) {
    Compiled c = compile(
        "sampler2D a; sampler2D b : register(s3);\n"
        "float4 main(float2 uv : TEXCOORD2, float4 col : COLOR1) : COLOR { return tex2D(a, uv) * tex2D(b, uv) * col; }",
        "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    std::string text = disassembly(c);
    for (const char* line : {"dcl t2\n", "dcl v1\n", "dcl_2d s0\n", "dcl_2d s3\n", "texld r0, t2, s0\n", "texld r1, t2, s3\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// Instruction tokens of 2.0 streams carry their parameter count; 1.x ones
// leave it 0. Every stream ends with the end token.
TEST(Emission, InstructionLengthFieldsFollowTheVersion) {
    const char* vs = "float4 c; float4 main(float4 p : POSITION) : POSITION { return p * c + 0.5; }";
    for (const char* profile : {"vs_1_1", "vs_2_0"}) {
        Compiled c = compile(vs, profile);
        ASSERT_TRUE(c.ok()) << c.errors;
        bool two = profile[3] == '2';
        EXPECT_EQ(c.tokens[0], sm::versionToken(false, two ? 2 : 1, two ? 0 : 1));
        EXPECT_EQ(c.tokens.back(), sm::END_TOKEN);
        size_t i = 1;
        while (i < c.tokens.size() - 1) {
            uint32_t t = c.tokens[i++];
            uint32_t op = sm::opcodeOf(t);
            if (op == sm::OP_COMMENT) {  // the constant table: free data of its own length
                i += sm::commentLengthOf(t);
                continue;
            }
            size_t params = 0;
            while (i + params < c.tokens.size() - 1 && (c.tokens[i + params] & 0x80000000u)) ++params;
            if (op == sm::OP_DEF) params = 5;  // raw floats need not have bit 31 set
            EXPECT_EQ(sm::lengthOf(t), two ? params : 0u) << profile << " opcode " << op;
            i += params;
        }
    }
}

TEST(Emission, SameSourceSameTokens) {
    std::string src = "float4x4 m; float4 main(float4 p : POSITION, float3 n : NORMAL) : POSITION\n"
                      "{ return mul(p, m) * saturate(dot(normalize(n), float3(0, 0, 1))); }";
    EXPECT_EQ(compile(src, "vs_1_1").tokens, compile(src, "vs_1_1").tokens);
}

TEST(Emission, PackingFlagsChooseTheMatrixLayout) {
    const char* src = "float4x4 m; float4 main(float4 p : POSITION) : POSITION { return mul(p, m); }";
    Compiled columns = compile(src, "vs_1_1", D3DXSHADER_PACKMATRIX_COLUMNMAJOR);
    Compiled rows = compile(src, "vs_1_1", D3DXSHADER_PACKMATRIX_ROWMAJOR);
    EXPECT_EQ(instructionLines(columns)[0], "dp4 oPos.x, v0, c0");
    EXPECT_EQ(instructionLines(rows)[0], "mul r0, c0, v0.x");
}

TEST(Emission, DisassemblerRejectsMalformedStreams) {
    LPD3DXBUFFER text = nullptr;
    const DWORD badVersion[] = {0x12345678u, sm::END_TOKEN};
    EXPECT_EQ(D3DXDisassembleShader(badVersion, FALSE, nullptr, &text), D3DXERR_INVALIDDATA);
    // A mov whose parameters would run into the end token.
    const DWORD truncated[] = {0xFFFF0200u, sm::instructionToken(sm::OP_MOV, 0, 2), sm::END_TOKEN};
    EXPECT_EQ(D3DXDisassembleShader(truncated, FALSE, nullptr, &text), D3DXERR_INVALIDDATA);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace compilertest

namespace compilertest {
namespace {

TEST(Buffers, AreReferenceCounted) {
    LPD3DXBUFFER code = nullptr;
    const char* src = "float4 main() : COLOR { return 1; }";
    // The length may count the terminating zero.
    ASSERT_EQ(D3DXCompileShader(src, UINT(std::strlen(src) + 1), nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr,
                                nullptr),
              D3D_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetBufferSize() % 4, 0u);
    EXPECT_EQ(static_cast<const uint32_t*>(code->GetBufferPointer())[0], 0xFFFF0200u);
    EXPECT_EQ(code->AddRef(), 2u);
    EXPECT_EQ(code->Release(), 1u);
    EXPECT_EQ(code->Release(), 0u);
}

// QueryInterface hands out the object, with a reference, for IUnknown and
// the interfaces it has, and E_NOINTERFACE with a null pointer for any other
// identifier, a Direct3D one included.
TEST(Buffers, AnswerOnlyTheirOwnInterfaces) {
    const char* src = "float4 tint; float4 main() : COLOR { return tint; }";
    LPD3DXBUFFER code = nullptr;
    ASSERT_EQ(D3DXCompileShader(src, UINT(std::strlen(src)), nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr,
                                nullptr),
              D3D_OK);
    LPD3DXCONSTANTTABLE table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(static_cast<const DWORD*>(code->GetBufferPointer()), &table), D3D_OK);
    const IID none{};
    struct Case {
        const char* name;
        IUnknown* object;
        const IID& id;
        bool answers;
    };
    const Case cases[] = {
        {"buffer as IUnknown", code, IID_IUnknown, true},
        {"buffer as ID3DXBuffer", code, IID_ID3DXBuffer, true},
        {"buffer as ID3DXConstantTable", code, IID_ID3DXConstantTable, false},
        {"buffer as IDirect3DDevice9", code, IID_IDirect3DDevice9, false},
        {"buffer as the null identifier", code, none, false},
        {"table as IUnknown", table, IID_IUnknown, true},
        {"table as ID3DXConstantTable", table, IID_ID3DXConstantTable, true},
        // The table derives from ID3DXBuffer: its bytes are the table.
        {"table as ID3DXBuffer", table, IID_ID3DXBuffer, true},
        {"table as IDirect3DPixelShader9", table, IID_IDirect3DPixelShader9, false},
        {"table as the null identifier", table, none, false},
    };
    for (const Case& c : cases) {
        void* answer = reinterpret_cast<void*>(uintptr_t(1));
        EXPECT_EQ(c.object->QueryInterface(c.id, &answer), c.answers ? S_OK : E_NOINTERFACE) << c.name;
        EXPECT_EQ(answer, c.answers ? static_cast<void*>(c.object) : nullptr) << c.name;
        // A reference was taken exactly when the object was handed out.
        EXPECT_EQ(c.object->AddRef(), c.answers ? 3u : 2u) << c.name;
        c.object->Release();
        if (c.answers) c.object->Release();
    }
    EXPECT_EQ(code->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(table->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(table->Release(), 0u);
    EXPECT_EQ(code->Release(), 0u);
}

}  // namespace
}  // namespace compilertest

// The constant table: what D3DXCompileShader hands out and the code carries
// (the 'CTAB' comment block), finding constants by handle and name, and the
// Set functions writing the registers the compiler chose, read back from a
// device.
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compile_helpers.h"
#include "shadercode/tokens.h"

namespace {

using compilertest::Compiled;
using compilertest::compile;
using compilertest::Vec;

struct Table {
    LPD3DXCONSTANTTABLE table = nullptr;
    std::vector<uint32_t> tokens;
    std::string errors;
    ~Table() {
        if (table) table->Release();
    }
};

void compileWithTable(const std::string& src, const char* profile, Table* out, DWORD flags = 0) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXCompileShader(src.data(), UINT(src.size()), nullptr, nullptr, "main", profile, flags, &code,
                                   &errors, &out->table);
    if (errors) {
        out->errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    ASSERT_EQ(hr, D3D_OK) << out->errors;
    ASSERT_NE(code, nullptr);
    ASSERT_NE(out->table, nullptr);
    const uint32_t* p = static_cast<const uint32_t*>(code->GetBufferPointer());
    out->tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
}

D3DXCONSTANT_DESC describe(ID3DXConstantTable* t, D3DXHANDLE h) {
    D3DXCONSTANT_DESC d{};
    UINT count = 1;
    EXPECT_EQ(t->GetConstantDesc(h, &d, &count), D3D_OK);
    EXPECT_EQ(count, 1u);
    return d;
}

// A vertex program with uniforms of every shape. Placement, by decreasing
// size read and then declaration order: m c0-c3, r c4-c6, light c7-c8,
// arr (elements 0 and 1 read) c9-c10, v c11, f c12, n c13, flag c14.
const char* kVertexProgram = R"(
    float4 v;
    float4x4 m;
    row_major float3x4 r;
    float f;
    struct Light { float3 pos; float4 colour; };
    Light light;
    float4 arr[3];
    int n;
    bool flag;
    float4 unused;
    float4 main(float4 p : POSITION) : POSITION {
        float4 x = mul(p, m) + float4(mul(r, p), 0) * f + v;
        x += light.colour * dot(light.pos, p.xyz) + arr[0] + arr[1];
        return x * n + (flag ? 1 : 0);
    }
)";

struct Expected {
    const char* name;
    D3DXREGISTER_SET set;
    UINT index, count;
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns, elements, members, bytes;
};

TEST(ConstantTable, DescribesEachUniformTheCodeReadsWhereItWasPlaced) {
    Table t;
    compileWithTable(kVertexProgram, "vs_2_0", &t);
    D3DXCONSTANTTABLE_DESC td{};
    ASSERT_EQ(t.table->GetDesc(&td), D3D_OK);
    EXPECT_EQ(td.Version, sm::versionToken(false, 2, 0));
    EXPECT_EQ(td.Constants, 8u);  // not `unused`
    ASSERT_NE(td.Creator, nullptr);
    EXPECT_GT(std::strlen(td.Creator), 0u);

    const Expected cases[] = {
        {"m", D3DXRS_FLOAT4, 0, 4, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 1, 0, 64},
        {"r", D3DXRS_FLOAT4, 4, 3, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 3, 4, 1, 0, 48},
        {"light", D3DXRS_FLOAT4, 7, 2, D3DXPC_STRUCT, D3DXPT_VOID, 1, 7, 1, 2, 28},
        {"arr", D3DXRS_FLOAT4, 9, 2, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 3, 0, 48},
        {"v", D3DXRS_FLOAT4, 11, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, 0, 16},
        {"f", D3DXRS_FLOAT4, 12, 1, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 1, 0, 4},
        {"n", D3DXRS_FLOAT4, 13, 1, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 1, 0, 4},
        {"flag", D3DXRS_FLOAT4, 14, 1, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 1, 0, 4},
        {"light.pos", D3DXRS_FLOAT4, 7, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 1, 0, 12},
        {"light.colour", D3DXRS_FLOAT4, 8, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, 0, 16},
        {"arr[1]", D3DXRS_FLOAT4, 10, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, 0, 16},
        // Past what the code reads: described, with no registers.
        {"arr[2]", D3DXRS_FLOAT4, 11, 0, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, 0, 16},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        D3DXHANDLE h = t.table->GetConstantByName(nullptr, e.name);
        ASSERT_NE(h, nullptr);
        D3DXCONSTANT_DESC d = describe(t.table, h);
        EXPECT_EQ(d.RegisterSet, e.set);
        EXPECT_EQ(d.RegisterIndex, e.index);
        EXPECT_EQ(d.RegisterCount, e.count);
        EXPECT_EQ(d.Class, e.cls);
        EXPECT_EQ(d.Type, e.type);
        EXPECT_EQ(d.Rows, e.rows);
        EXPECT_EQ(d.Columns, e.columns);
        EXPECT_EQ(d.Elements, e.elements);
        EXPECT_EQ(d.StructMembers, e.members);
        EXPECT_EQ(d.Bytes, e.bytes);
        EXPECT_EQ(d.DefaultValue, nullptr);
    }
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "unused"), nullptr);
}

// Sizes given by constant expressions are the table's element counts, and
// the program reads the registers the table names.
TEST(ConstantTable, ArraysSizedByNamedConstants) {
    const char* src = "static const int N = 2;\nstruct L { float4 c[N]; };\nfloat4 arr[N * 2]; L l;\n"
                      "float4 main() : COLOR { return arr[N + 1] + l.c[N - 1]; }";
    Table t;
    compileWithTable(src, "ps_2_0", &t);
    D3DXHANDLE arr = t.table->GetConstantByName(nullptr, "arr");
    D3DXHANDLE c = t.table->GetConstantByName(nullptr, "l.c");
    ASSERT_NE(arr, nullptr);
    ASSERT_NE(c, nullptr);
    D3DXCONSTANT_DESC da = describe(t.table, arr), dc = describe(t.table, c);
    EXPECT_EQ(da.Elements, 4u);
    EXPECT_EQ(da.Bytes, 64u);
    EXPECT_EQ(dc.Elements, 2u);
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "N"), nullptr);
    Compiled code;
    code.hr = D3D_OK;
    code.tokens = t.tokens;
    Vec got = compilertest::runPixel(code, {{int(da.RegisterIndex) + 3, {1, 2, 3, 4}}, {int(dc.RegisterIndex) + 1, {10, 20, 30, 40}}});
    EXPECT_EQ(got, (Vec{11, 22, 33, 44}));
}

// A string is no constant of the table, however it is declared.
TEST(ConstantTable, StringsAreNotInTheTable) {
    Table t;
    compileWithTable("string name = \"text\"; uniform string tip <string UIName = \"t\";> = \"x\";\n"
                     "float4 a; float4 main() : COLOR { return a; }",
                     "ps_2_0", &t);
    D3DXCONSTANTTABLE_DESC td{};
    ASSERT_EQ(t.table->GetDesc(&td), D3D_OK);
    EXPECT_EQ(td.Constants, 1u);
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "name"), nullptr);
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "tip"), nullptr);
    EXPECT_NE(t.table->GetConstantByName(nullptr, "a"), nullptr);
}

TEST(ConstantTable, ArraysOfStructures) {
    // pair[1].pos is its third register: the code reads c0-c2 of it.
    Table t;
    compileWithTable(R"(
        struct Light { float3 pos; float4 colour; };
        Light pair[2];
        float4 main(float4 p : POSITION) : POSITION { return p * pair[1].pos.x + pair[0].colour; })",
                     "vs_2_0", &t);
    const Expected cases[] = {
        {"pair", D3DXRS_FLOAT4, 0, 3, D3DXPC_STRUCT, D3DXPT_VOID, 1, 7, 2, 2, 56},
        {"pair[0]", D3DXRS_FLOAT4, 0, 2, D3DXPC_STRUCT, D3DXPT_VOID, 1, 7, 1, 2, 28},
        {"pair[1]", D3DXRS_FLOAT4, 2, 1, D3DXPC_STRUCT, D3DXPT_VOID, 1, 7, 1, 2, 28},
        {"pair[1].pos", D3DXRS_FLOAT4, 2, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 1, 0, 12},
        {"pair[1].colour", D3DXRS_FLOAT4, 3, 0, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, 0, 16},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        D3DXHANDLE h = t.table->GetConstantByName(nullptr, e.name);
        ASSERT_NE(h, nullptr);
        D3DXCONSTANT_DESC d = describe(t.table, h);
        EXPECT_EQ(d.RegisterIndex, e.index);
        EXPECT_EQ(d.RegisterCount, e.count);
        EXPECT_EQ(d.Class, e.cls);
        EXPECT_EQ(d.Columns, e.columns);
        EXPECT_EQ(d.Elements, e.elements);
        EXPECT_EQ(d.StructMembers, e.members);
        EXPECT_EQ(d.Bytes, e.bytes);
    }
    // An array of structures has members only through its elements.
    EXPECT_EQ(t.table->GetConstantByName(nullptr, "pair.pos"), nullptr);
    EXPECT_EQ(t.table->GetConstant(t.table->GetConstantByName(nullptr, "pair[0]"), 1),
              t.table->GetConstantByName(nullptr, "pair[0].colour"));
}

TEST(ConstantTable, HandlesByIndexPathAndName) {
    Table t;
    compileWithTable(kVertexProgram, "vs_2_0", &t);
    ID3DXConstantTable* c = t.table;
    // Every top-level constant by index, each once.
    std::vector<std::string> names;
    for (UINT k = 0; k < 8; ++k) {
        D3DXHANDLE h = c->GetConstant(nullptr, k);
        ASSERT_NE(h, nullptr);
        names.push_back(describe(c, h).Name);
    }
    EXPECT_EQ(c->GetConstant(nullptr, 8), nullptr);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"arr", "f", "flag", "light", "m", "n", "r", "v"}));

    D3DXHANDLE light = c->GetConstantByName(nullptr, "light");
    D3DXHANDLE colour = c->GetConstant(light, 1);
    EXPECT_EQ(colour, c->GetConstantByName(light, "colour"));
    EXPECT_EQ(colour, c->GetConstantByName(nullptr, "light.colour"));
    EXPECT_EQ(c->GetConstant(light, 2), nullptr);
    D3DXHANDLE arr = c->GetConstantByName(nullptr, "arr");
    EXPECT_EQ(c->GetConstantElement(arr, 2), c->GetConstantByName(nullptr, "arr[2]"));
    EXPECT_EQ(c->GetConstantElement(arr, 3), nullptr);
    // A name serves as a handle.
    EXPECT_EQ(describe(c, "light.colour").RegisterIndex, 8u);
    for (const char* bad : {"", "nosuch", "light.", "light.pos.x", "arr[3]", "arr[", "arr[x]", "arr[1", ".light",
                            "light[0]", "arr[99999999999]"})
        EXPECT_EQ(c->GetConstantByName(nullptr, bad), nullptr) << bad;
    D3DXCONSTANT_DESC d;
    UINT count = 1;
    EXPECT_EQ(c->GetConstantDesc(nullptr, &d, &count), D3DERR_INVALIDCALL);
    EXPECT_EQ(c->GetConstantDesc("nosuch", &d, &count), D3DERR_INVALIDCALL);
}

class ConstantTableDevice : public ::testing::Test {
protected:
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 8;
        pp.BackBufferHeight = 8;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, NULL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, &device),
                  D3D_OK);
    }
    void TearDown() override {
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
    std::vector<float> vertexRegisters(UINT start, UINT count) {
        std::vector<float> r(size_t(count) * 4, -99.0f);
        EXPECT_EQ(device->GetVertexShaderConstantF(start, r.data(), count), D3D_OK);
        return r;
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

using F = std::vector<float>;

TEST_F(ConstantTableDevice, SetFunctionsWriteTheRegistersInTheTypesLayout) {
    Table t;
    compileWithTable(kVertexProgram, "vs_2_0", &t);
    ID3DXConstantTable* c = t.table;
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) m.m[r][k] = float(10 * (r + 1) + k + 1);  // _rc = "rc"

    // Column-major float4x4: register k holds column k.
    ASSERT_EQ(c->SetMatrix(device, "m", &m), D3D_OK);
    EXPECT_EQ(vertexRegisters(0, 4), (F{11, 21, 31, 41, 12, 22, 32, 42, 13, 23, 33, 43, 14, 24, 34, 44}));
    ASSERT_EQ(c->SetMatrixTranspose(device, "m", &m), D3D_OK);
    EXPECT_EQ(vertexRegisters(0, 4), (F{11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34, 41, 42, 43, 44}));
    // Row-major float3x4: register k holds row k, the fourth row is dropped.
    ASSERT_EQ(c->SetMatrix(device, "r", &m), D3D_OK);
    EXPECT_EQ(vertexRegisters(4, 4), (F{11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34, 0, 0, 0, 0}));

    // A float3 member takes three lanes; the struct's value is its members in order.
    const float lightValue[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(c->SetValue(device, "light", lightValue, sizeof lightValue), D3D_OK);
    EXPECT_EQ(vertexRegisters(7, 2), (F{1, 2, 3, 0, 4, 5, 6, 7}));
    D3DXVECTOR4 v{8, 9, 10, 11};
    ASSERT_EQ(c->SetVector(device, "light.pos", &v), D3D_OK);
    EXPECT_EQ(vertexRegisters(7, 2), (F{8, 9, 10, 0, 4, 5, 6, 7}));

    // Arrays: only the registers the code reads are written.
    float twelve[12];
    for (int k = 0; k < 12; ++k) twelve[k] = float(k);
    float sentinel[4] = {-1, -1, -1, -1};
    ASSERT_EQ(device->SetVertexShaderConstantF(11, sentinel, 1), D3D_OK);
    ASSERT_EQ(c->SetFloatArray(device, "arr", twelve, 12), D3D_OK);
    EXPECT_EQ(vertexRegisters(9, 3), (F{0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1}));
    D3DXVECTOR4 two[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
    ASSERT_EQ(c->SetVectorArray(device, c->GetConstantByName(nullptr, "arr[1]"), two, 2), D3D_OK);
    EXPECT_EQ(vertexRegisters(9, 2), (F{0, 1, 2, 3, 1, 1, 1, 1}));
    // Rows of matrices fill a vector array one element each.
    ASSERT_EQ(c->SetMatrix(device, "arr", &m), D3D_OK);
    EXPECT_EQ(vertexRegisters(9, 2), (F{11, 12, 13, 14, 21, 22, 23, 24}));

    // Scalars take lane x; values become the constant's type first.
    ASSERT_EQ(c->SetFloat(device, "f", 2.5f), D3D_OK);
    EXPECT_EQ(vertexRegisters(12, 1), (F{2.5f, 0, 0, 0}));
    ASSERT_EQ(c->SetFloat(device, "n", -2.75f), D3D_OK);
    EXPECT_EQ(vertexRegisters(13, 1), (F{-2, 0, 0, 0}));
    ASSERT_EQ(c->SetInt(device, "f", 7), D3D_OK);
    EXPECT_EQ(vertexRegisters(12, 1), (F{7, 0, 0, 0}));
    ASSERT_EQ(c->SetBool(device, "flag", 5), D3D_OK);
    EXPECT_EQ(vertexRegisters(14, 1), (F{1, 0, 0, 0}));
    ASSERT_EQ(c->SetFloat(device, "flag", 0.0f), D3D_OK);
    EXPECT_EQ(vertexRegisters(14, 1), (F{0, 0, 0, 0}));

    // Refused: no device, unknown constants, structures taking vectors.
    EXPECT_EQ(c->SetFloat(nullptr, "f", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(c->SetFloat(device, "nosuch", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(c->SetVector(device, "light", &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(c->SetMatrix(device, "m", nullptr), D3DERR_INVALIDCALL);
}

TEST_F(ConstantTableDevice, PixelProgramsSamplersAndDefaults) {
    Table t;
    compileWithTable(R"(
        sampler2D tex;
        float4 tint = {0.25, 0.5, 0.75, 1};
        float3x2 warp = {1, 2, 3, 4, 5, 6};
        float4 main(float2 uv : TEXCOORD0) : COLOR {
            return tex2D(tex, mul(float3(uv, 1), warp)) * tint;
        })",
                     "ps_2_0", &t);
    ID3DXConstantTable* c = t.table;
    EXPECT_EQ(c->GetSamplerIndex("tex"), 0u);
    EXPECT_EQ(c->GetSamplerIndex("tint"), UINT(-1));
    D3DXCONSTANT_DESC s = describe(c, "tex");
    EXPECT_EQ(s.RegisterSet, D3DXRS_SAMPLER);
    EXPECT_EQ(s.Class, D3DXPC_OBJECT);
    EXPECT_EQ(s.Type, D3DXPT_SAMPLER2D);
    EXPECT_EQ(c->SetFloat(device, "tex", 1.0f), D3DERR_INVALIDCALL);

    // warp (two registers: its columns) goes first, then tint.
    D3DXCONSTANT_DESC w = describe(c, "warp"), tint = describe(c, "tint");
    EXPECT_EQ(w.RegisterIndex, 0u);
    EXPECT_EQ(w.RegisterCount, 2u);
    EXPECT_EQ(tint.RegisterIndex, 2u);
    ASSERT_NE(tint.DefaultValue, nullptr);
    ASSERT_NE(w.DefaultValue, nullptr);
    const float* wd = static_cast<const float*>(w.DefaultValue);
    EXPECT_EQ(F(wd, wd + 8), (F{1, 3, 5, 0, 2, 4, 6, 0}));

    ASSERT_EQ(c->SetDefaults(device), D3D_OK);
    F regs(12, -9.0f);
    ASSERT_EQ(device->GetPixelShaderConstantF(0, regs.data(), 3), D3D_OK);
    EXPECT_EQ(regs, (F{1, 3, 5, 0, 2, 4, 6, 0, 0.25f, 0.5f, 0.75f, 1}));
    ASSERT_EQ(c->SetFloat(device, "tint", 3.0f), D3D_OK);
    ASSERT_EQ(device->GetPixelShaderConstantF(2, regs.data(), 1), D3D_OK);
    EXPECT_EQ(F(regs.begin(), regs.begin() + 4), (F{3, 0, 0, 0}));
    // The vertex registers are untouched.
    F vs(4, -9.0f);
    ASSERT_EQ(device->GetVertexShaderConstantF(2, vs.data(), 1), D3D_OK);
    EXPECT_EQ(vs, (F{0, 0, 0, 0}));
}

TEST_F(ConstantTableDevice, ALoopCountIsWrittenToEachOfItsRegisters) {
    Table t;
    compileWithTable(R"(
        int n : register(i3) : register(c5);
        float4 main(float4 p : POSITION) : POSITION {
            float a = 0;
            for (int i = 0; i < n; ++i) a += 2;
            return float4(a, n, 0, 1);
        })",
                     "vs_2_0", &t);
    ASSERT_EQ(t.table->SetInt(device, "n", 5), D3D_OK);
    int i3[4] = {-1, -1, -1, -1};
    ASSERT_EQ(device->GetVertexShaderConstantI(3, i3, 1), D3D_OK);
    EXPECT_EQ(std::vector<int>(i3, i3 + 4), (std::vector<int>{5, 0, 0, 0}));
    D3DXCONSTANT_DESC d[2];
    UINT count = 2;
    ASSERT_EQ(t.table->GetConstantDesc("n", d, &count), D3D_OK);
    ASSERT_EQ(count, 2u);
    UINT c = d[0].RegisterSet == D3DXRS_FLOAT4 ? d[0].RegisterIndex : d[1].RegisterIndex;
    EXPECT_EQ(vertexRegisters(c, 1), (F{5, 0, 0, 0}));
}

TEST(ConstantTable, TheCodeCarriesTheSameTable) {
    Table t;
    compileWithTable(kVertexProgram, "vs_1_1", &t);
    // The comment block follows the version token.
    ASSERT_GT(t.tokens.size(), 3u);
    EXPECT_EQ(sm::opcodeOf(t.tokens[1]), uint32_t(sm::OP_COMMENT));
    EXPECT_EQ(t.tokens[2], 0x42415443u);  // "CTAB"
    LPD3DXCONSTANTTABLE read = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(t.tokens.data()), &read), D3D_OK);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetBufferSize(), t.table->GetBufferSize());
    EXPECT_EQ(std::memcmp(read->GetBufferPointer(), t.table->GetBufferPointer(), read->GetBufferSize()), 0);
    EXPECT_EQ(describe(read, "light.colour").RegisterIndex, describe(t.table, "light.colour").RegisterIndex);
    read->Release();
    // The table's own copy outlives the code's buffer; a null out pointer is fine.
    Compiled plain = compile(kVertexProgram, "vs_1_1");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.tokens, t.tokens);
}

TEST(ConstantTable, MalformedTablesAreRefused) {
    auto tableOf = [](std::vector<uint32_t> body) {
        std::vector<uint32_t> code{sm::versionToken(false, 2, 0),
                                   uint32_t(sm::OP_COMMENT) | uint32_t(body.size() + 1) << 16, 0x42415443u};
        code.insert(code.end(), body.begin(), body.end());
        code.push_back(sm::END_TOKEN);
        LPD3DXCONSTANTTABLE t = nullptr;
        HRESULT hr = D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(code.data()), &t);
        if (t) t->Release();
        return hr;
    };
    // header: size, creator, version, constants, infos, flags, target; then
    // one constant at 28 and a string "x" at 48 and a type at 52.
    auto one = [](uint32_t typeAt, std::vector<uint32_t> type) {
        std::vector<uint32_t> b{28, 48, sm::versionToken(false, 2, 0), 1, 28, 0, 48,
                                48, 2u | 5u << 16, 1, typeAt, 0,  // name, set FLOAT4, index 5, count 1, type, no default
                                'x'};
        b.insert(b.end(), type.begin(), type.end());
        return b;
    };
    const uint32_t vec4[4] = {1u | 3u << 16, 1u | 4u << 16, 1u, 0u};  // vector float, 1x4, 1 element
    EXPECT_EQ(tableOf(one(52, {vec4[0], vec4[1], vec4[2], vec4[3]})), D3D_OK);
    EXPECT_EQ(tableOf(one(5200, {vec4[0], vec4[1], vec4[2], vec4[3]})), D3DXERR_INVALIDDATA);  // type past the end
    EXPECT_EQ(tableOf(one(52, {1u | 3u << 16, 7u | 4u << 16, 1u, 0u})), D3DXERR_INVALIDDATA);  // 7 rows
    // A structure whose member is the structure itself.
    EXPECT_EQ(tableOf(one(52, {5u, 1u | 1u << 16, 1u | 1u << 16, 68, 48, 52})), D3DXERR_INVALIDDATA);
    // A structure of 400 members, each that structure again: refused, not expanded.
    std::vector<uint32_t> wide{5u, 1u | 1u << 16, 1u | 400u << 16, 68};
    for (int k = 0; k < 400; ++k) {
        wide.push_back(48);
        wide.push_back(52);
    }
    EXPECT_EQ(tableOf(one(52, wide)), D3DXERR_INVALIDDATA);
    std::vector<uint32_t> bad = one(52, {vec4[0], vec4[1], vec4[2], vec4[3]});
    bad[1] = 9999;  // creator string past the end
    EXPECT_EQ(tableOf(bad), D3DXERR_INVALIDDATA);
    bad = one(52, {vec4[0], vec4[1], vec4[2], vec4[3]});
    bad[3] = 0x40000000;  // constants
    EXPECT_EQ(tableOf(bad), D3DXERR_INVALIDDATA);
    // Code without a table.
    const DWORD none[] = {sm::versionToken(false, 2, 0), sm::END_TOKEN};
    LPD3DXCONSTANTTABLE t = reinterpret_cast<LPD3DXCONSTANTTABLE>(1);
    EXPECT_EQ(D3DXGetShaderConstantTable(none, &t), D3DXERR_INVALIDDATA);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(D3DXGetShaderConstantTable(nullptr, &t), D3DERR_INVALIDCALL);
}

TEST(CompileFlags, DocumentedFlagsAreHonouredAndOthersRefused) {
    const char* ps = "float4 c; float4 main(float4 t : TEXCOORD0) : COLOR { return t * c + c.x; }";
    struct Case {
        DWORD flags;
        bool ok;
    };
    const Case cases[] = {
        {D3DXSHADER_DEBUG | D3DXSHADER_SKIPVALIDATION | D3DXSHADER_IEEE_STRICTNESS, true},
        {D3DXSHADER_SKIPOPTIMIZATION, true},
        {D3DXSHADER_AVOID_FLOW_CONTROL, true},
        {D3DXSHADER_PREFER_FLOW_CONTROL, true},
        {D3DXSHADER_OPTIMIZATION_LEVEL3 | D3DXSHADER_NO_PRESHADER, true},
        {D3DXSHADER_PACKMATRIX_ROWMAJOR | D3DXSHADER_PACKMATRIX_COLUMNMAJOR, false},
        {D3DXSHADER_AVOID_FLOW_CONTROL | D3DXSHADER_PREFER_FLOW_CONTROL, false},
        {1u << 11, false},
        {1u << 20, false},
    };
    for (const Case& k : cases) {
        Compiled c = compile(ps, "ps_2_0", k.flags);
        EXPECT_EQ(c.ok(), k.ok) << std::hex << k.flags << ": " << c.errors;
        if (!k.ok) {
            EXPECT_NE(c.errors.find("error X"), std::string::npos) << c.errors;
        } else {
            compilertest::Vec out = compilertest::runPixel(c, {{0, {2, 3, 4, 5}}}, {{1, 1, 1, 1}});
            EXPECT_EQ(out, (compilertest::Vec{4, 5, 6, 7})) << std::hex << k.flags;
        }
    }
    // Partial precision marks every pixel result _pp.
    Compiled pp = compile(ps, "ps_2_0", D3DXSHADER_PARTIALPRECISION);
    ASSERT_TRUE(pp.ok()) << pp.errors;
    for (const std::string& line : compilertest::instructionLines(pp))
        EXPECT_NE(line.find("_pp"), std::string::npos) << line;
}

}  // namespace

// The preprocessor as programs use it: macros (also from D3DXMACRO),
// conditional sections, pragmas and includes through an include handler.
#include <cstring>
#include <map>
#include <string>

#include "compile_helpers.h"
#include "d3dx9/src/preprocessor.h"

namespace compilertest {
namespace {

// Compiles small pixel programs with macro tables and include handlers, then judges the
// preprocessor by what the programs compute. Text goes through D3DXCompileShader into a Compiled,
// and value runs that to get a colour, so a wrong expansion appears as a wrong number. Include
// tests answer requests from an in-memory handler that counts open files. The last tests compile
// files from disk instead, where paths and line ends matter.
Compiled compileWith(const std::string& source, const D3DXMACRO* defines, LPD3DXINCLUDE include) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXCompileShader(source.data(), UINT(source.size()), defines, include, "main", "ps_2_0", 0, &code,
                                   &errors, nullptr);
    Compiled c;
    c.hr = hr;
    // Either buffer may be absent, so both are checked. Contents are copied out before Release,
    // which may free the memory behind the pointer.
    if (code) {
        const uint32_t* p = static_cast<const uint32_t*>(code->GetBufferPointer());
        // The buffer size is in bytes, while shader tokens are 32-bit words.
        c.tokens.assign(p, p + code->GetBufferSize() / 4);
        code->Release();
    }
    if (errors) {
        c.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return c;
}

Vec value(const Compiled& c) { return runPixel(c, {}); }

// FACTOR is defined after SCALE, which works because a macro body is expanded where it is used.
// One source runs under three macro tables to reach the three branches.
TEST(Preprocessor, MacrosAndConditionalSectionsShapeTheProgram) {
    const char* src =
        "#define SCALE(x) ((x) * FACTOR)\n"
        "#define FACTOR 2\n"
        "#if defined(FAST) && FAST > 1\n"
        "#define RESULT SCALE(3)\n"
        "#elif !defined(SLOW)\n"
        "#define RESULT SCALE(1 + 1)\n"
        "#else\n"
        "#define RESULT 7\n"
        "#endif\n"
        "#pragma warning(disable : 3206)\n"
        "#pragma pack_matrix(row_major)\n"
        "float4 main() : COLOR { return RESULT; }\n";
    // A null name ends a D3DXMACRO table; without that entry the compiler would read past the
    // array.
    const D3DXMACRO fast[] = {{"FAST", "2"}, {nullptr, nullptr}};
    const D3DXMACRO slow[] = {{"SLOW", nullptr}, {nullptr, nullptr}};
    EXPECT_EQ(value(compileWith(src, fast, nullptr))[0], 6.0f);
    // SCALE(1 + 1) gives ((1 + 1) * 2) = 4. Losing the parentheses around x would give 1 + 1 * 2 =
    // 3.
    EXPECT_EQ(value(compileWith(src, nullptr, nullptr))[0], 4.0f);
    EXPECT_EQ(value(compileWith(src, slow, nullptr))[0], 7.0f);
}

// While base is being replaced its own name isn't expanded again, even after passing through F, so
// the result is base + 1 = 2 + 1. The constant is declared before the macro so that its name stays
// intact.
TEST(Preprocessor, SelfReferencesDoNotExpandForever) {
    Compiled c = compileWith("static const float base = 2;\n#define base base + 1\n#define F(a) a\n"
                             "float4 main() : COLOR { return F(base); }",
                             nullptr, nullptr);
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_EQ(value(c)[0], 3.0f);
}

// The preprocessor's output spelled one token after another, or its
// messages when it reports any.
std::string preprocessed(const std::string& source) {
    hlsl::Diagnostics diag;
    diag.echo = false;
    diag.files.push_back("memory");
    std::vector<hlsl::Token> tokens = hlsl::preprocess(source, {}, nullptr, diag);
    if (diag.failed()) return diag.text();
    std::string out;
    for (const hlsl::Token& t : tokens)
        if (t.kind != hlsl::Tok::End) out += (out.empty() ? "" : " ") + t.text;
    return out;
}

// The operands of # and ## are the arguments as written; every other
// parameter is replaced by its argument with the macros in it expanded, and
// the result is read again for more macros.
TEST(Preprocessor, StringizingAndPastingTakeTheArgumentsAsWritten) {
    const std::string defs =
        "#define CAT(a, b) a ## b\n"
        "#define XCAT(a, b) CAT(a, b)\n"
        "#define CAT3(a, b, c) a##b##c\n"
        "#define STR(x) #x\n"
        "#define XSTR(x) STR(x)\n"
        "#define ONE 1\n"
        "#define AB done\n"
        "#define F(x) [x]\n"
        "#define hash_hash # ## #\n"
        "#define mkstr(a) # a\n"
        "#define in_between(a) mkstr(a)\n"
        "#define join(c, d) in_between(c hash_hash d)\n";
    const struct {
        const char* use;
        const char* expected;
    } cases[] = {
        {"CAT(ONE, 2)", "ONE2"},
        {"XCAT(ONE, 2)", "12"},
        {"CAT(A, B)", "done"},                   // the pasted name is a macro
        {"CAT(F, )(3)", "[ 3 ]"},                // and a function-like one, called after the paste
        {"CAT(, ) x", "x"},                      // two empty operands leave nothing
        {"CAT3(x, , z) CAT3(1, 2, 3)", "xz 123"},
        {"CAT(a b, c d)", "a bc d"},             // last token of one side, first of the other
        {"CAT(+, =) CAT(<, <=)", "+= <<="},
        {"STR(ONE) XSTR(ONE)", "\"ONE\" \"1\""},
        {"STR(  a  +\n  \"q\\n\" ) STR()", "\"a + \\\"q\\\\n\\\"\" \"\""},
        {"join(x, y)", "\"x ## y\""},            // ## from a paste is no operator
    };
    for (const auto& c : cases) EXPECT_EQ(preprocessed(defs + c.use), c.expected) << c.use;

    // Malformed uses are reported, not guessed at.
    for (const char* bad : {"#define P(a, b) a ## b\nP(1, x)", "#define P(a, b) a ## b\nP(/, /)", "#define E ## x\n",
                            "#define E(x) x ##\n", "#define S(x) #y\n"})
        EXPECT_NE(preprocessed(bad).find("error X"), std::string::npos) << bad;
}

TEST(Preprocessor, PastedNamesReachTheProgram) {
    // CAT(ONE, 2) names the variable ONE2; XCAT(v, ONE) names v1.
    Compiled c = compileWith("#define CAT(a, b) a##b\n#define XCAT(a, b) CAT(a, b)\n#define ONE 1\n"
                             "static const float v1 = 3, ONE2 = 5;\n"
                             "float4 main() : COLOR { return float4(XCAT(v, ONE), CAT(ONE, 2), 0, 0); }",
                             nullptr, nullptr);
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_EQ(value(c), (Vec{3, 5, 0, 0}));
}

// Serves files from memory and records what was opened.
struct MemoryInclude : ID3DXInclude {
    std::map<std::string, std::string> files;
    // Files currently open: Open adds one and Close takes one away, so a balanced compilation ends
    // at 0.
    int open = 0;
    // Hands out pointers into the map's own strings, so files must not be changed while one is
    // open. A failed lookup isn't counted.
    HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
        auto it = files.find(name);
        if (it == files.end()) return E_FAIL;
        ++open;
        *data = it->second.data();
        *bytes = UINT(it->second.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
        --open;
        return S_OK;
    }
};

// value.h is requested from inside common.h, so the handler must serve a nested include while the
// outer file is still open.
TEST(Preprocessor, IncludesGoThroughTheIncludeHandler) {
    MemoryInclude handler;
    handler.files["common.h"] = "#include \"value.h\"\nfloat4 shade() { return VALUE; }\n";
    handler.files["value.h"] = "#define VALUE 5\n";
    Compiled c = compileWith("#include \"common.h\"\nfloat4 main() : COLOR { return shade(); }", nullptr, &handler);
    ASSERT_TRUE(c.ok()) << c.errors;
    EXPECT_EQ(value(c)[0], 5.0f);
    EXPECT_EQ(handler.open, 0);  // every opened file was closed
    Compiled missing = compileWith("#include \"absent.h\"\nfloat4 main() : COLOR { return 0; }", nullptr, &handler);
    // The handler's own failure code reaches the caller, and the message names the file that
    // couldn't be opened.
    EXPECT_EQ(missing.hr, E_FAIL);
    EXPECT_NE(missing.errors.find("absent.h"), std::string::npos) << missing.errors;
}

TEST(Preprocessor, FileIncludesAreRelativeToTheIncludingFile) {
    // The main file's path is given with the platform's separator.
    std::string path = std::string(VELMORA_COMPILER_DATA) + "\\uses_include.psh";
    Compiled c = compileFile(path, "ps_2_0");
    ASSERT_TRUE(c.ok()) << c.errors;
    Vec got = runPixel(c, {}, {{0.25f, 0.5f, 0, 0}});
    EXPECT_EQ(got, (Vec{0.5f, 1.0f, 0.0f, 1.0f}));
}

// A file saved by a Windows editor: byte order mark and CR LF line ends.
TEST(Preprocessor, WindowsTextFilesCompile) {
    Compiled c = compileFile(std::string(VELMORA_COMPILER_DATA) + "/windows_text.psh", "ps_2_0");
    EXPECT_TRUE(c.ok()) << c.errors;
}

}  // namespace
}  // namespace compilertest

// The reader of .shader_test files: the forms it accepts, and the clear
// error, with its line, for each kind of malformed file.
#include <gtest/gtest.h>

#include <string>

#include "script.h"
#include "text.h"

namespace shadertest {
namespace {

// A parse error is reported but does not stop the caller, which then gets the script as far as it
// was filled.
Script parseOk(const std::string& text) {
    Script script;
    ParseError error;
    EXPECT_TRUE(parseScript(text, &script, &error)) << error.line << ": " << error.message;
    return script;
}

// The last section must be a [test] block, otherwise std::get throws, and it must hold a line. The
// reference points into the script, so callers keep that in a named variable.
const TestLine& onlyTestLine(const Script& script) {
    const auto& test = std::get<TestSection>(script.sections.back().body);
    EXPECT_EQ(test.lines.size(), 1u);
    return test.lines.front();
}

// Every text breaks one rule. The message is matched as a substring, so its wording may grow
// around the quoted part, but the line must be exact.
TEST(Script, MalformedFilesNameTheLineAndTheProblem) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"[pixel shader]\nfloat4 main() : sv_target { return 0; }\n[fragment shader]\n", 3,
         "unknown section [fragment shader]"},
        {"[test]\ndraw quad\nblend add\n", 3, "unknown test directive 'blend'"},
        {"[test\n", 1, "must be the whole line"},
        {"uniform 0 float 1\n[test]\n", 1, "before the first section"},
        {"[test]\nuniform 0 float3 1 2 3\n", 2, "unknown uniform type 'float3'"},
        {"[test]\nuniform 0 float4 1 2 3 4 5\n", 2, "at most 4 values"},
        {"[test]\nuniform x float 1\n", 2, "expected 'uniform OFFSET TYPE values'"},
        {"[test]\nprobe (0, 0) rgba (1, 2, 3)\n", 2, "wrong number of values"},
        {"[test]\nprobe (0, 0) rgba (1, 2, 3, 4) lots\n", 2, "unexpected 'lots'"},
        {"[test]\nprobe (3, 3, 1, 1) rgba (1, 2, 3, 4)\n", 2, "empty probe rectangle"},
        {"[test]\nif(sm>=9) draw quad\n", 2, "unknown shader model '9'"},
        {"[test]\ntodo(vulkan draw quad\n", 2, "unclosed condition"},
        {"[pixel shader fial]\n", 1, "unknown shader qualifier 'fial'"},
        {"[pixel shader fail(gles)]\n", 1, "unknown condition 'gles'"},
        {"[require]\nshader model >= 2.0\nraytracing\n", 3, "unknown requirement 'raytracing'"},
        {"[srv 0]\nsize (2d, 2, 1)\n1.0 2.0 3.0 4.0\n", 3, "call for 8"},
        {"[srv 0]\nsize (2d, 1, 1)\n1.0 x 3.0 4.0\n", 3, "bad number 'x'"},
        {"[srv 0]\nsize (4d, 1, 1)\n", 2, "bad size"},
        {"[rtv 0]\nsize (2d, 16384, 16384)\n", 2, "bad size"},
        {"[srv 0]\nformat b8g8r8a8-unorm\n", 2, "unknown format"},
        {"[sampler 0]\nfilter linear linear anisotropic\n", 2, "unknown filter"},
        {"[sampler x]\n", 1, "bad sampler slot"},
        {"[input layout]\n0 r32g32-float\n", 2, "expected 'SLOT FORMAT SEMANTIC [index]'"},
        {"[test]\ndraw triangle fan 3\n", 2, "unknown draw"},
    };
    // Script and error are fresh for each case, so no result can be left over from the case
    // before.
    for (const Case& c : cases) {
        Script script;
        ParseError error;
        EXPECT_FALSE(parseScript(c.text, &script, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.message.find(c.message), std::string::npos)
            << c.text << " gave: " << error.message;
    }

    // A binary file is refused at its first NUL byte.
    Script script;
    // The length is passed because a plain literal would end at the NUL and leave a valid file. It
    // is 7 for the header line, 10 for the draw line, then the NUL and the last newline: 19.
    ParseError error;
    EXPECT_FALSE(parseScript(std::string("[test]\ndraw quad\n\0\n", 19), &script, &error));
    EXPECT_EQ(error.line, 3);
}

// A percent sign at the start of a line drops the line in any section. Further along it starts a
// comment in a test line but is an ordinary character in shader source, where it is the remainder
// operator.
TEST(Script, CommentsAndEmptyLinesAreDroppedButShaderSourceKeepsItsPercent) {
    Script script = parseOk(
        "% a comment before anything\n"
        "[pixel shader fail(sm<4 | sm>=6) todo]\n"
        "float4 main() : sv_target\n"
        "% dropped, even inside source\n"
        "\n"
        "{ return 7 % 4; }\n"
        "[test]\n"
        "uniform 0 uint 0x41804180  % 2.75 2.75\n");
    ASSERT_EQ(script.sections.size(), 2u);
    const auto& shader = std::get<ShaderSection>(script.sections[0].body);
    EXPECT_EQ(shader.source, "float4 main() : sv_target\n{ return 7 % 4; }\n");
    // Shader models are passed as ten times the version: 20 is 2.0 and 40 is 4.0. With "sm<4 |
    // sm>=6" the first holds and the second does not.
    EXPECT_TRUE(shader.has(Qualifier::Fail, 20));
    EXPECT_FALSE(shader.has(Qualifier::Fail, 40));
    EXPECT_TRUE(shader.has(Qualifier::Todo, 40));
    // Dropped lines are still counted, so the reported numbers match the file as written.
    EXPECT_EQ(script.sections[1].line, 7);
    const auto& uniform = std::get<UniformCommand>(onlyTestLine(script).command);
    // A single word, so the figures after the percent sign were not read as more values.
    EXPECT_EQ(uniform.words, std::vector<uint32_t>{0x41804180u});
}

// Covers the rgba style and the typed f32, i32 and u32 style. Both end up as the same command: a
// region, a kind, the expected values as raw 32-bit words and a tolerance.
TEST(Script, ProbesOfBothGenerations) {
    struct Case {
        const char* line;
        Region region;
        Expectation::Kind kind;
        std::vector<uint32_t> words;
        uint32_t ulps;
    };
    // The edges are left, top, right and bottom, the last two exclusive, so pixel (2, 3) becomes
    // 2, 3, 3, 4.
    const Region pixel{0, 0, 1, 1, 0, false};
    // Four coordinates are edges, not an origin and a size: (1, 2, 5, 6) is 4 by 4 pixels. A
    // single coordinate means row 0, so (7) becomes 7, 0, 8, 1. Negative integers are kept in
    // two's complement, -2 as 0xfffffffe. A number after the values sets ulps, which is 0 without
    // one; loose spacing and a closing semicolon are accepted.
    const Case cases[] = {
        {"probe (0, 0) rgba (0.5, -1, 0, 1e+38)",
         pixel,
         Expectation::Float,
         {floatBits(0.5f), floatBits(-1.0f), 0, floatBits(1e38f)},
         0},
        {"probe ( 2,3) rgba(1, 1, 1, 1) 1024",
         {2, 3, 3, 4, 0, false},
         Expectation::Float,
         {floatBits(1), floatBits(1), floatBits(1), floatBits(1)},
         1024},
        {"probe all rgba (1.0, 0.0, 0.0, 1.0);",
         {0, 0, 1, 1, 0, true},
         Expectation::Float,
         {floatBits(1), 0, 0, floatBits(1)},
         0},
        {"probe (1, 2, 5, 6) f32(2.5) 4",
         {1, 2, 5, 6, 0, false},
         Expectation::Float,
         {floatBits(2.5f)},
         4},
        {"probe (7) u32(0xffffffff, 1)",
         {7, 0, 8, 1, 0, false},
         Expectation::Uint,
         {0xffffffffu, 1},
         0},
        {"probe (0, 0) i32(-2, 6, -1, -32765)",
         pixel,
         Expectation::Int,
         {0xfffffffeu, 6, 0xffffffffu, static_cast<uint32_t>(-32765)},
         0},
        {"probe (0, 0) rgbaui (1, 2, 3, 4)", pixel, Expectation::Uint, {1, 2, 3, 4}, 0},
        {"probe (0, 0) r (0.25)", pixel, Expectation::Float, {floatBits(0.25f)}, 0},
    };
    for (const Case& c : cases) {
        Script script = parseOk(std::string("[test]\n") + c.line + "\n");
        const auto& probe = std::get<ProbeCommand>(onlyTestLine(script).command);
        // A probe that names no resource reads the render target.
        EXPECT_EQ(probe.resource, ProbeCommand::Rtv) << c.line;
        EXPECT_EQ(probe.region.whole, c.region.whole) << c.line;
        // For "all" the edges are left unchecked, since the flag alone says what is meant.
        if (!c.region.whole) {
            EXPECT_EQ(probe.region.left, c.region.left) << c.line;
            EXPECT_EQ(probe.region.top, c.region.top) << c.line;
            EXPECT_EQ(probe.region.right, c.region.right) << c.line;
            EXPECT_EQ(probe.region.bottom, c.region.bottom) << c.line;
        }
        EXPECT_EQ(probe.expect.kind, c.kind) << c.line;
        EXPECT_EQ(probe.expect.words, c.words) << c.line;
        EXPECT_EQ(probe.expect.ulps, c.ulps) << c.line;
    }

    Script script = parseOk("[test]\nprobe uav 1 (1, 0) f32(1.0)\n");
    const auto& probe = std::get<ProbeCommand>(onlyTestLine(script).command);
    EXPECT_EQ(probe.resource, ProbeCommand::Uav);
    EXPECT_EQ(probe.slot, 1);
    EXPECT_EQ(probe.region.left, 1);
}

TEST(Script, TestLinePrefixesComeInAnyOrder) {
    Script script = parseOk("[test]\nif(sm<4) todo(glsl | msl & sm>=6) bug draw quad\n");
    const TestLine& line = onlyTestLine(script);
    EXPECT_TRUE(std::holds_alternative<DrawQuadCommand>(line.command));
    ASSERT_EQ(line.ifConditions.size(), 1u);
    EXPECT_TRUE(line.ifConditions[0].holds(20));
    EXPECT_FALSE(line.ifConditions[0].holds(40));
    EXPECT_TRUE(line.todo.has_value());
    EXPECT_TRUE(line.bug.has_value());
}

// A word that comes too late in the order is ignored without an error: "backcompat row-major"
// yields back-compatibility alone, while the reverse order yields both.
TEST(Script, OptionsAreRecognisedOnlyInTheReferenceOrder) {
    struct Case {
        const char* line;
        uint32_t options;
    };
    const Case cases[] = {
        {"options: row-major", OptionRowMajor},
        {"options: column-major row-major", OptionColumnMajor},
        {"options: row-major backcompat", OptionRowMajor | OptionBackCompat},
        {"options: backcompat row-major", OptionBackCompat},
        {"options: none", 0},
    };
    for (const Case& c : cases) {
        Script script = parseOk(std::string("[require]\n") + c.line + "\n");
        EXPECT_EQ(std::get<RequireSection>(script.sections[0].body).options, c.options) << c.line;
    }
}

// The token decides the encoding, not the format: "1.0" is stored as the bits of a float and "1"
// as the integer 1, although the format is a float one.
TEST(Script, ResourceDataReadsFloatsOnlyWithADecimalPoint) {
    Script script = parseOk("[srv 2]\nsize (2d, 2, 1)\nlevels 2\nformat r32-float\n1.0 1\n-2.5\n");
    const auto& srv = std::get<ResourceSection>(script.sections[0].body);
    EXPECT_EQ(srv.slot, 2);
    EXPECT_EQ(srv.levels, 2);
    EXPECT_EQ(srv.format, Format::R32Float);
    // Two levels of a 2x1 texture hold 2 + 1 texels, one word each, and the values may be spread
    // over several lines.
    EXPECT_EQ(srv.data, (std::vector<uint32_t>{floatBits(1.0f), 1u, floatBits(-2.5f)}));

    // The format is also accepted with a space in place of the hyphen. A cube gives one edge
    // length, and its six faces are stored as a depth of 6, so edge 1 needs six values.
    Script cube = parseOk("[srv 0]\nsize (cube, 1)\nformat r32 float\n1.0 2.0 3.0 4.0 5.0 6.0\n");
    const auto& faces = std::get<ResourceSection>(cube.sections[0].body);
    EXPECT_EQ(faces.dimension, Dimension::Cube);
    EXPECT_EQ(faces.depth, 6);
}

}  // namespace
}  // namespace shadertest

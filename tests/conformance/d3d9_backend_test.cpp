// The Direct3D 9 back end with the real compiler and device: exact float
// readback of a whole target and of a small declared one, texture levels
// uploaded where sampling finds them, and vertex buffers laid out by the
// input layout. The programs are kept trivial so that a failure points at
// the back end rather than at the compiler.
#include <gtest/gtest.h>

#include <string>

#include "d3d9_backend.h"
#include "file_run.h"
#include "plan.h"
#include "script.h"

namespace shadertest {
namespace {

FileResult runText(const std::string& text) {
    Script script;
    ParseError error;
    EXPECT_TRUE(parseScript(text, &script, &error)) << error.line << ": " << error.message;
    Plan plan = makePlan(script, RunnerProfile{});
    return runInProcess(plan, createD3D9Backend);
}

std::string failures(const FileResult& result) {
    std::string text;
    for (const SectionResult& s : result.sections)
        if (!s.passed) text += std::to_string(s.line) + ": " + s.reason + "\n";
    return text;
}

TEST(D3D9Backend, ReadsBackUnclampedFloatsFromEveryPixel) {
    FileResult result = runText(
        "[pixel shader]\n"
        "uniform float4 u;\n"
        "float4 main() : sv_target { return u; }\n"
        "[test]\n"
        "uniform 0 float4 -1.5 2.0 1e30 -0.0\n"
        "draw quad\n"
        "probe all rgba (-1.5, 2.0, 1e30, 0.0)\n"
        "[rtv 0]\n"
        "size (2d, 5, 3)\n"
        "[test]\n"
        "uniform 0 float4 0.25 0.5 0.75 1.0\n"
        "draw quad\n"
        "probe (4, 2) rgba (0.25, 0.5, 0.75, 1.0)\n"
        "probe all rgba (0.25, 0.5, 0.75, 1.0)\n");
    EXPECT_EQ(result.failed(), 0) << failures(result);
    EXPECT_EQ(result.probesPassed(), 3);
}

TEST(D3D9Backend, UploadsEveryTextureLevelAndSetsTheSampler) {
    FileResult result = runText(
        "[sampler 0]\n"
        "filter point point point\n"
        "address clamp clamp clamp\n"
        "[srv 0]\n"
        "size (2d, 2, 2)\n"
        "levels 2\n"
        "1.0 2.0 3.0 4.0      5.0 6.0 7.0 8.0\n"
        "9.0 10.0 11.0 12.0   13.0 14.0 15.0 16.0\n"
        "0.5 0.25 0.125 2.0\n"
        "[pixel shader]\n"
        "sampler s;\n"
        "float4 main() : sv_target { return tex2D(s, float2(0.75, 0.25)); }\n"
        "[test]\n"
        "draw quad\n"
        "probe (0, 0) rgba (5.0, 6.0, 7.0, 8.0)\n"
        "[pixel shader]\n"
        "sampler s;\n"
        "float4 main() : sv_target { return tex2D(s, float2(1.5, 0.75)); }\n"
        "[test]\n"
        "draw quad\n"
        "probe (0, 0) rgba (13.0, 14.0, 15.0, 16.0)\n"
        // Coordinates that move six texels a pixel select the last level.
        "[vertex shader]\n"
        "void main(float4 p : position, out float4 t : texcoord, out float4 op : sv_position)\n"
        "{ t = p * 1000.0; op = p; }\n"
        "[pixel shader]\n"
        "sampler s;\n"
        "float4 main(float4 t : texcoord) : sv_target { return tex2D(s, t.xy); }\n"
        "[test]\n"
        "draw quad\n"
        "probe (320, 240) rgba (0.5, 0.25, 0.125, 2.0)\n");
    EXPECT_EQ(result.failed(), 0) << failures(result);
}

TEST(D3D9Backend, DrawsVertexBuffersThroughTheInputLayout) {
    // Colour first, position second, in one stream: the offsets come from
    // packing the elements in order.
    FileResult result = runText(
        "[input layout]\n"
        "0 r32g32b32a32-float texcoord\n"
        "0 r32g32-float position\n"
        "[vb 0]\n"
        "0.5 -1.0 8.0 1.0   -1.0 -1.0\n"
        "0.5 -1.0 8.0 1.0   -1.0  1.0\n"
        "0.5 -1.0 8.0 1.0    1.0 -1.0\n"
        "0.5 -1.0 8.0 1.0    1.0  1.0\n"
        "[vertex shader]\n"
        "void main(float4 t : texcoord, float4 p : position, out float4 ot : texcoord,\n"
        "          out float4 op : sv_position) { ot = t; op = p; }\n"
        "[pixel shader]\n"
        "float4 main(float4 t : texcoord) : sv_target { return t; }\n"
        "[test]\n"
        "draw triangle strip 4\n"
        "probe (320, 240) rgba (0.5, -1.0, 8.0, 1.0)\n"
        "[test]\n"
        "draw triangle strip 5\n"
        "probe (0, 0) rgba (0.5, -1.0, 8.0, 1.0)\n");
    ASSERT_EQ(result.sections.size(), 4u) << failures(result);
    EXPECT_TRUE(result.sections[2].passed) << result.sections[2].reason;
    EXPECT_EQ(result.sections[3].reason,
              "draw at line 18: vertex buffer 0 holds fewer than 5 vertices");
}

}  // namespace
}  // namespace shadertest

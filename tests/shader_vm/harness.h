// Runs one instruction on values given per component, through a vertex or
// pixel program built around it, and returns its result.
#ifndef VELMORA_TESTS_SHADER_VM_HARNESS_H
#define VELMORA_TESTS_SHADER_VM_HARNESS_H

#include <gtest/gtest.h>

#include <array>

#include "assembler.h"
#include "d3d9/src/shader_program.h"

namespace shadertest {

using Vec = std::array<float, 4>;

enum class Stage { Vs11, Vs20, Ps20 };

struct OneInstruction {
    Stage stage = Stage::Vs20;
    uint32_t opcode = OP_MOV;
    int sources = 1;
    uint32_t mask = WRITEMASK_ALL;
    uint32_t swizzles[3] = {SWIZZLE_IDENTITY, SWIZZLE_IDENTITY, SWIZZLE_IDENTITY};
    uint32_t modifiers[3] = {SRCMOD_NONE, SRCMOD_NONE, SRCMOD_NONE};
    uint32_t resultModifiers = 0;
    int shift = 0;
};

// Sources come from input registers (v0-v2 of a vertex program, t0-t2 of a
// pixel program); the result is written to r0, whose unwritten components
// read 0, and copied to an output.
inline std::vector<uint32_t> assemble(const OneInstruction& in) {
    bool pixel = in.stage == Stage::Ps20;
    Assembler a(pixel, in.stage == Stage::Vs11 ? 1 : 2, in.stage == Stage::Vs11 ? 1 : 0);
    uint32_t inputType = pixel ? REG_TEXTURE : REG_INPUT;
    for (int i = 0; i < in.sources; ++i) {
        if (pixel) a.dclTexture(i);
        else a.dclInput(i, USAGE_TEXCOORD, i);
    }
    std::vector<uint32_t> params = {dst(REG_TEMP, 0, in.mask, in.resultModifiers, in.shift)};
    for (int i = 0; i < in.sources; ++i)
        params.push_back(src(inputType, i, in.swizzles[i], in.modifiers[i]));
    // sincos and sgn of shader model 2 take extra operands the machine ignores.
    if (in.opcode == OP_SINCOS) {
        params.push_back(src(REG_CONST, 0));
        params.push_back(src(REG_CONST, 1));
    }
    if (in.opcode == OP_SGN) {
        params.push_back(src(REG_TEMP, 1));
        params.push_back(src(REG_TEMP, 2));
    }
    a.op(in.opcode, params);
    a.op(OP_MOV, {pixel ? dst(REG_COLOROUT, 0) : dst(REG_TEXCRDOUT, 0), src(REG_TEMP, 0)});
    return a.end();
}

// Lane l of every input holds `values[i]`, component by component; returns
// lane 0 of the result after checking that every lane agrees. With
// generalPath the program runs every instruction in full, without the
// machine's specialised steps.
inline Vec runOne(const OneInstruction& in, const std::vector<Vec>& values, bool generalPath = false) {
    std::string error;
    auto program = translate(assemble(in), &error);
    EXPECT_TRUE(program) << error;
    if (!program) return {};
    if (generalPath) swd3d::buildSteps(*program, false);
    static float constants[256][4];
    Vec result{};
    const swd3d::Lanes4* output;
    swd3d::VertexOutputs vout{};
    swd3d::PixelOutputs pout{};
    if (in.stage == Stage::Ps20) {
        swd3d::PixelInputs inputs{};
        for (size_t i = 0; i < values.size(); ++i)
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < swd3d::kLanes; ++l) inputs.texcoord[i].v[c][l] = values[i][c];
        swd3d::runPixelProgram(*program, constants, nullptr, inputs, &pout, 0xFF);
        output = &pout.color[0];
    } else {
        swd3d::Lanes4 inputs[3]{};
        for (size_t i = 0; i < values.size(); ++i)
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < swd3d::kLanes; ++l) inputs[i].v[c][l] = values[i][c];
        swd3d::runVertexProgram(*program, constants, inputs, &vout, swd3d::kLanes);
        output = &vout.texcoord[0];
    }
    for (int c = 0; c < 4; ++c) {
        result[c] = output->v[c][0];
        for (int l = 1; l < swd3d::kLanes; ++l)
            EXPECT_EQ(memcmp(&output->v[c][l], &result[c], 4), 0) << "lane " << l << " differs";
    }
    return result;
}

}  // namespace shadertest

#endif  // VELMORA_TESTS_SHADER_VM_HARNESS_H

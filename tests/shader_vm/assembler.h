// A small assembler for tests: builds token streams instruction by
// instruction with the field helpers of tokens.h.
#ifndef VELMORA_TESTS_SHADER_VM_ASSEMBLER_H
#define VELMORA_TESTS_SHADER_VM_ASSEMBLER_H

#include <string.h>

#include <string>
#include <vector>

#include "d3d9/src/shader_vm.h"
#include "shadercode/tokens.h"

namespace shadertest {

using namespace sm;

// Collects a token stream that starts with the version token. The building methods return the
// assembler itself, so calls can be chained, and end() closes the stream.
class Assembler {
public:
    Assembler(bool pixel, uint32_t major, uint32_t minor)
        : major_(major) { tokens_.push_back(versionToken(pixel, major, minor)); }

    // An instruction with its parameter tokens; shader model 1 streams leave
    // the length field 0.
    Assembler& op(uint32_t opcode, const std::vector<uint32_t>& params, uint32_t controls = 0) {
        // A mov with a destination and one source gets length 2 in shader model 2 and 0 in model
        // 1.
        uint32_t length = major_ >= 2 ? uint32_t(params.size()) : 0;
        tokens_.push_back(instructionToken(opcode, controls, length));
        tokens_.insert(tokens_.end(), params.begin(), params.end());
        return *this;
    }
    // The four values are stored as their raw float bits, so 1.0f becomes the token 0x3F800000;
    // converting them to integers would lose fractions.
    Assembler& def(uint32_t reg, float x, float y, float z, float w) {
        uint32_t bits[4];
        const float values[4] = {x, y, z, w};
        memcpy(bits, values, sizeof bits);
        return op(OP_DEF, {destinationToken(REG_CONST, reg, WRITEMASK_ALL), bits[0], bits[1], bits[2], bits[3]});
    }
    // The usage token comes before the register token, as in the other declarations.
    Assembler& dclInput(uint32_t reg, uint32_t usage = USAGE_TEXCOORD, uint32_t index = 0) {
        return op(OP_DCL, {dclUsageToken(usage, index), destinationToken(REG_INPUT, reg, WRITEMASK_ALL)});
    }
    Assembler& dclTexture(uint32_t reg) {
        return op(OP_DCL, {0x80000000u, destinationToken(REG_TEXTURE, reg, WRITEMASK_ALL)});
    }
    Assembler& dclSampler(uint32_t reg, uint32_t type = TEXTURE_2D) {
        return op(OP_DCL, {dclSamplerToken(type), destinationToken(REG_SAMPLER, reg, WRITEMASK_ALL)});
    }
    // Appended as it stands; no instruction's length field counts it.
    Assembler& raw(uint32_t token) {
        tokens_.push_back(token);
        return *this;
    }
    // Works on a copy, so the assembler itself stays without an end token and can be extended and
    // ended again.
    std::vector<uint32_t> end() {
        std::vector<uint32_t> out = tokens_;
        out.push_back(END_TOKEN);
        return out;
    }

private:
    uint32_t major_;
    std::vector<uint32_t> tokens_;
};

inline uint32_t dst(uint32_t type, uint32_t number, uint32_t mask = WRITEMASK_ALL,
                    uint32_t modifiers = 0, int shift = 0) {
    return destinationToken(type, number, mask, modifiers, shift);
}
inline uint32_t src(uint32_t type, uint32_t number, uint32_t swizzleBits = SWIZZLE_IDENTITY,
                    uint32_t modifier = SRCMOD_NONE) {
    return sourceToken(type, number, swizzleBits, modifier);
}
// replicate(1) reads the y component into all four places.
inline uint32_t replicate(uint32_t component) {
    return swizzle(component, component, component, component);
}

// A caller that passes no error string loses the message, and can tell a failure only by the empty
// pointer returned.
inline swd3d::ShaderProgramPtr translate(const std::vector<uint32_t>& tokens,
                                         std::string* error = nullptr) {
    std::string ignored;
    return swd3d::translateShader(tokens.data(), tokens.size(), error ? error : &ignored);
}

}  // namespace shadertest

#endif  // VELMORA_TESTS_SHADER_VM_ASSEMBLER_H

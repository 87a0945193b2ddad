/*
 * Returns a shader's tokens to the application and picks the translated program for a vertex
 * shader's constants. With flow control, each distinct key of the constants the flow reads gets
 * its own expansion, translated on first use and then found by linear search. programFor adds
 * entries without checking kMaxExpansions; expansionsFull tells beforehand whether a new one would
 * exceed it.
 */
#include <string.h>

#include "d3d9/src/resources.h"
#include "d3d9/src/shader_program.h"

namespace swd3d {

// Null data asks for the size alone: five tokens set *size to 20. A buffer too small fails and
// leaves *size unchanged.
HRESULT copyProgramFunction(const ShaderProgram& program, void* data, UINT* size) {
    if (size == nullptr) return D3DERR_INVALIDCALL;
    size_t count = 0;
    const uint32_t* tokens = programTokens(program, &count);
    UINT bytes = UINT(count * sizeof(uint32_t));
    if (data != nullptr) {
        if (*size < bytes) return D3DERR_INVALIDCALL;
        memcpy(data, tokens, bytes);
    }
    *size = bytes;
    return D3D_OK;
}

HRESULT VertexProgram::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

HRESULT VertexProgram::GetFunction(void* data, UINT* size) { return copyProgramFunction(*program_, data, size); }


std::vector<int> VertexProgram::keyOf(const int (*ints)[4], const BOOL* bools) const {
    std::vector<int> key;
    // Only the first three components enter the key, so constants differing in the fourth share an
    // expansion.
    for (int n = 0; n < kIntConstants; ++n)
        if (flow_.intsRead & (1u << n)) key.insert(key.end(), ints[n], ints[n] + 3);
    // Any nonzero BOOL counts as 1, so 1 and -1 give the same key.
    for (int n = 0; n < kBoolConstants; ++n)
        if (flow_.boolsRead & (1u << n)) key.push_back(bools[n] != 0);
    return key;
}

bool VertexProgram::expansionsFull(const int (*ints)[4], const BOOL* bools) const {
    if (!flow_.hasFlow || expansions_.size() < kMaxExpansions) return false;
    std::vector<int> key = keyOf(ints, bools);
    for (const Expansion& e : expansions_)
        if (e.key == key) return false;
    return true;
}

const ShaderProgram* VertexProgram::programFor(const int (*ints)[4], const BOOL* bools) {
    if (!flow_.hasFlow) return program_.get();
    std::vector<int> key = keyOf(ints, bools);
    for (const Expansion& e : expansions_)
        if (e.key == key) return e.program.get();
    FlowConstants constants;
    for (int n = 0; n < kIntConstants; ++n)
        for (int k = 0; k < 4; ++k) constants.ints[n][k] = ints[n][k];
    for (int n = 0; n < kBoolConstants; ++n) constants.bools[n] = bools[n] != 0;
    std::vector<uint32_t> tokens = expandFlow(flow_, constants, false);
    std::string error;
    ShaderProgramPtr program = translateShader(tokens.data(), tokens.size(), &error);
    // A failed translation is not stored, so the next call with these constants tries again.
    if (!program) return nullptr;
    setProgramTokens(*program, flow_.tokens);
    expansions_.push_back({std::move(key), std::move(program)});
    return expansions_.back().program.get();
}

HRESULT PixelProgram::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

HRESULT PixelProgram::GetFunction(void* data, UINT* size) { return copyProgramFunction(*program_, data, size); }

}  // namespace swd3d

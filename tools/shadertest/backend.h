// What the runner needs from a compiler and device: compile a program, draw
// with a planned state, read back a render target. The Direct3D 9 back end
// implements it; tests of the runner's accounting use a scripted one.
#ifndef VELMORA_TOOLS_SHADERTEST_BACKEND_H
#define VELMORA_TOOLS_SHADERTEST_BACKEND_H

#include <cstdint>
#include <string>
#include <vector>

#include "plan.h"

namespace shadertest {

// A back end serves one plan: the programs and sections it is given stay
// alive, at the same addresses, for as long as it is used.
class Backend {
public:
    virtual ~Backend() = default;

    // Compiles a program with the [require] options. Returns whether it
    // compiled; `messages` receives the compiler's diagnostics either way.
    virtual bool compile(const ShaderProgram& program, uint32_t options, std::string* messages) = 0;

    // Carries out one draw. On failure `error` says why.
    virtual bool draw(const PlannedDraw& draw, std::string* error) = 0;

    // Reads the texels of `region` (already within the target) row after
    // row, componentCount(target.format) 32-bit words per texel.
    virtual bool readTarget(const ResourceSection& target, const Region& region,
                            std::vector<uint32_t>* texels, std::string* error) = 0;
};

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_BACKEND_H

// The vertex program entry point: one batch of vertices through the step
// loop, in a file of its own so that its copies of the loop compile beside
// the pixel programs' (see shader_execute.h).
#include "shader_execute.h"
#include "shader_vm.h"

namespace swd3d {

using namespace machine;

SWD3D_MULTIVERSION
void runVertexProgram(const ShaderProgram& program, const float (*constants)[4],
                      const Lanes4* inputs, VertexOutputs* outputs, int laneCount) {
    alignas(32) float file[kMaxFileRegisters * kRegisterFloats];
    Frame f{};
    f.file = file;
    f.read[AREA_FILE] = file;
    f.read[AREA_INPUTS] = inputs ? inputs[0].v[0] : nullptr;
    f.read[AREA_DEFINITIONS] = program.definitions.empty() ? nullptr : program.definitions[0].v[0];
    f.write[AREA_FILE] = file;
    f.write[AREA_OUTPUTS] = reinterpret_cast<float*>(outputs);
    uint32_t killed;
    execute<true>(program, &f, 1, constants, nullptr, &killed);
}

}  // namespace swd3d

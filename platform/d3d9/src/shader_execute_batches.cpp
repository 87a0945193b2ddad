// The step loop over several pixel batches at once, which runPixelPrograms
// calls for runs of more than one batch, in a file of its own so that its
// copies of the loop compile beside the others (see shader_execute.h).
#include "shader_execute.h"

namespace swd3d {
namespace machine {

SWD3D_MULTIVERSION
void runBatches(const ShaderProgram& program, const Frame* frames, int count, const float (*constants)[4],
                const SamplerView* samplers, uint32_t* killed) {
    execute<false>(program, frames, count, constants, samplers, killed);
}

}  // namespace machine
}  // namespace swd3d

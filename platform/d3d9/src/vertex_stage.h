// The vertex stage: fetches vertices by declaration into the program's input
// registers, runs the vertex program kLanes vertices at a time and projects
// the results for set-up. Callers spread big ranges over the worker pool.
#ifndef VELMORA_PLATFORM_D3D9_VERTEX_STAGE_H
#define VELMORA_PLATFORM_D3D9_VERTEX_STAGE_H

#include <stdint.h>

#include <vector>

#include "d3d9.h"
#include "d3d9/src/frame.h"
#include "d3d9/src/limits.h"
#include "d3d9/src/setup.h"
#include "d3d9/src/shader_vm.h"

namespace swd3d {

// How a shaded vertex is laid out: the clip position, then attributeCount
// four-float attributes taken from the outputs named by slot (0..1 oD0, oD1;
// 2..9 oT0..oT7, kFogSlot oFog), then, for points whose size the program
// gives, oPts.
struct VertexLayout {
    int attributeCount = 0;
    uint8_t slot[kMaxAttributes] = {};
    bool pointSize = false;
    int floats() const { return 4 + 4 * attributeCount + (pointSize ? 4 : 0); }
};

// One input register's source: the bytes of vertex 0 and the distance to
// the next vertex. A null base feeds (0, 0, 0, 1).
struct FetchElement {
    uint8_t reg = 0;
    uint8_t type = D3DDECLTYPE_FLOAT4;
    const uint8_t* base = nullptr;
    uint32_t stride = 0;
};

struct FetchPlan {
    int count = 0;
    FetchElement elements[kMaxVertexInputs];
};

class VertexStage {
public:
    explicit VertexStage(int threadCount);

    // What a draw's vertices are shaded with. The plan must already be
    // checked against the buffers.
    struct Job {
        const ShaderProgram* program;
        const float (*constants)[4];
        const FetchPlan* plan;
        const VertexLayout* layout;
        const SetupParams* setup;
    };
    // Shades vertices first .. first + count - 1 into out, layout.floats()
    // floats each, and their projections for set-up into projected, on the
    // pool's thread number worker (which picks the scratch space).
    void shade(int worker, const Job& job, uint32_t first, uint32_t count, float* out, ProjectedVertex* projected) {
        shadeChunk(scratch_[size_t(worker)], job, first, count, out, projected);
    }

private:
    // A cache line apart, so threads never share one.
    struct alignas(kCacheLine) Scratch {
        Lanes4 inputs[kMaxVertexInputs];
        VertexOutputs outputs;
    };
    void shadeChunk(Scratch& scratch, const Job& job, uint32_t first, uint32_t count, float* out,
                    ProjectedVertex* projected);

    std::vector<Scratch> scratch_;  // one per worker
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_VERTEX_STAGE_H

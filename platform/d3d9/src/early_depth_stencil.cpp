#include "d3d9/src/early_depth_stencil.h"

#include "d3d9/src/cpu_dispatch.h"
#include "d3d9/src/depth_stencil.h"
#include "d3d9/src/pixel_stage.h"
#include "d3d9/src/resources.h"

namespace swd3d {

SWD3D_DISPATCH uint32_t earlyDepthStencilQuad(const Frame& frame, const Triangle& t, int x, int y,
                                             uint32_t coverage) {
    const DrawState& state = frame.drawState(t.draw);
    Surface& depth = *frame.depth();
    // Lanes 0..3 are the quad's pixels; the rest repeat them.
    float value[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        const int i = lane & 3;
        value[lane] = t.z0 + t.dzdx * (float(x + (i & 1)) - t.x0) + t.dzdy * (float(y + (i >> 1)) - t.y0);
    }
    uint32_t z[kLanes];
    quantizeDepths(value, depth.depthBits(), z);
    const bool whole = x + 2 <= depth.width() && y + 2 <= depth.height();
    uint32_t passed = 0;
    for (int dy = 0; dy < 2; ++dy) {
        uint32_t rowMask = (coverage >> (2 * dy)) & 3;
        if (rowMask == 0) continue;
        uint32_t* elements = reinterpret_cast<uint32_t*>(depth.row(y + dy)) + x;
        passed |= depthStencilSpan<2>(state.output, t.counterClockwise, elements, z + 2 * dy, rowMask, whole)
                  << (2 * dy);
    }
    return passed;
}

SWD3D_DISPATCH void depthStencilRow(const Frame& frame, const Triangle& t, int x, int y, uint32_t coverage) {
    const DrawState& state = frame.drawState(t.draw);
    Surface& depth = *frame.depth();
    const int bits = depth.depthBits();
    const float fy = float(y);
    float value[kLanes];
    for (int l = 0; l < kLanes; ++l) value[l] = t.z0 + t.dzdx * (float(x + l) - t.x0) + t.dzdy * (fy - t.y0);
    uint32_t z[kLanes];
    quantizeDepths(value, bits, z);
    uint32_t* elements = reinterpret_cast<uint32_t*>(depth.row(y)) + x;
    depthStencilSpan<8>(state.output, t.counterClockwise, elements, z, coverage, x + 8 <= depth.width());
}

}  // namespace swd3d

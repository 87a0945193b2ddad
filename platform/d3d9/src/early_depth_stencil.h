// Depth and stencil ahead of the pixel program: for draws whose program
// neither writes depth nor discards pixels, and for draws with no program.
#ifndef VELMORA_PLATFORM_D3D9_EARLY_DEPTH_STENCIL_H
#define VELMORA_PLATFORM_D3D9_EARLY_DEPTH_STENCIL_H

#include <stdint.h>

#include "d3d9/src/frame.h"

namespace swd3d {

// For draws whose depth and stencil may run before the pixel program: tests
// and updates the covered pixels of the quad at (x, y) (bit i for pixel i
// in the order (0,0), (1,0), (0,1), (1,1)) and returns those that passed.
uint32_t earlyDepthStencilQuad(const Frame& frame, const Triangle& triangle, int x, int y,
                               uint32_t coverage);

// For draws that run no pixel program: depth and stencil on the eight
// pixels (x .. x + 7, y), bit l of coverage for pixel x + l.
void depthStencilRow(const Frame& frame, const Triangle& triangle, int x, int y, uint32_t coverage);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_EARLY_DEPTH_STENCIL_H

// Depth and stencil ahead of the pixel program, for draws whose program
// neither writes depth nor discards pixels and for draws with no program:
// a whole 8 x 8 block of a triangle at a time, one row of eight per step,
// before its surviving pixels are cut into quads for shading. Blocks whose
// depth test the surface's block bounds settle skip the per-pixel compares,
// and with them often every access to the surface.
#ifndef VELMORA_PLATFORM_D3D9_EARLY_DEPTH_STENCIL_H
#define VELMORA_PLATFORM_D3D9_EARLY_DEPTH_STENCIL_H

#include <stddef.h>
#include <stdint.h>

#include "d3d9/src/depth_stencil.h"
#include "d3d9/src/frame.h"

namespace swd3d {

// A triangle's early test, worked out once before its blocks.
struct EarlyDepthStencil {
    DepthStencilTest test;
    uint8_t shape;  // which compiled version of the block test runs it
    uint32_t* elements;  // the depth-stencil surface, row after row
    size_t pitch;        // elements from one row to the next
    int width, height;
    int depthBits;
    Surface* surface;
    // The triangle's depth plane (as in Triangle).
    float x0, y0, z0, dzdx, dzdy;
};

// Prepares the early test of a triangle of a draw that runs it early.
// Returns false when there is none to run: no depth-stencil surface, or a
// test that every fragment passes and that writes nothing.
bool prepareEarlyDepthStencil(const Frame& frame, const Triangle& triangle, EarlyDepthStencil* early);

// Tests and updates the pixels of the 8 x 8 block at (bx, by) (a multiple
// of 8) that are set in coverage, bit 8 ly + lx for pixel (bx + lx, by + ly),
// and returns those that passed both tests.
uint64_t earlyDepthStencilBlock(const EarlyDepthStencil& early, int bx, int by, uint64_t coverage);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_EARLY_DEPTH_STENCIL_H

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

#include <algorithm>
#include <cmath>

#include "d3d9/src/depth_bounds.h"
#include "d3d9/src/depth_stencil.h"
#include "d3d9/src/output_key.h"
#include "d3d9/src/tile_context.h"
#include "d3d9/src/pixel_stage.h"

namespace swd3d {

// A triangle's early test, worked out once before its blocks.
struct EarlyDepthStencil {
    const DepthStencilTest* test;  // the draw's, for the triangle's winding
    uint8_t shape;  // which compiled version of the block test runs it
    uint32_t* elements;  // the depth-stencil surface, row after row
    size_t pitch;        // elements from one row to the next
    int width, height;
    int depthBits;
    Surface* surface;
    // The triangle's depth plane (as in Triangle).
    float x0, y0, z0, dzdx, dzdy;
    bool inertOnFail, inertOnPass;  // as in EarlyDrawTest
};

// What a block's bounds settle of its depth test.
enum class DepthVerdict : uint8_t { Mixed, AllPass, AllFail };

// Depth follows the triangle's plane at absolute pixel centres, in the same
// operations as everywhere else: the part that changes along a row once per
// block (this), the part that changes down the block once per row.
SWD3D_INLINE vf8 columnDepthOf(const EarlyDepthStencil& e, int bx) {
    const vi8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const vf8 columns = __builtin_convertvector(lanes + bx, vf8);
    return e.z0 + e.dzdx * (columns - e.x0);
}

SWD3D_INLINE float rowDepthOf(const EarlyDepthStencil& e, int y) { return e.dzdy * (float(y) - e.y0); }

// The quantised depth of a bound on the plane's values.
inline uint32_t quantizeBound(float z, int bits) { return quantizeDepth(std::min(1.0f, std::max(0.0f, z)), bits); }

// The depth test's outcome for every pixel centre of [x0, x1] x [y0, y1]
// (inclusive) whose stored depths lie in `stored`, when the bounds decide
// it. The plane's quantised depths over the pixel centres lie between those
// of the rectangle's corners, widened by more than the rounding of the
// per-pixel arithmetic (a few units in the last place of its largest term)
// so that they bound the computed values too.
SWD3D_INLINE DepthVerdict depthVerdictOver(const EarlyDepthStencil& e, int x0, int y0, int x1, int y1,
                                                 const DepthBlockBounds& stored) {
    // As columnDepthOf and rowDepthOf work out the pixels' depths.
    const float left = e.z0 + e.dzdx * (float(x0) - e.x0), right = e.z0 + e.dzdx * (float(x1) - e.x0);
    const float top = rowDepthOf(e, y0), bottom = rowDepthOf(e, y1);
    const float corners[4] = {left + top, right + top, left + bottom, right + bottom};
    const float across = std::max(std::fabs(float(x0) - e.x0), std::fabs(float(x1) - e.x0));
    const float down = std::max(std::fabs(float(y0) - e.y0), std::fabs(float(y1) - e.y0));
    const float margin = (std::fabs(e.z0) + std::fabs(e.dzdx) * across + std::fabs(e.dzdy) * down) * 0x1p-20f;
    const float lowest = std::min(std::min(corners[0], corners[1]), std::min(corners[2], corners[3])) - margin;
    const float highest = std::max(std::max(corners[0], corners[1]), std::max(corners[2], corners[3])) + margin;
    if (!std::isfinite(lowest) || !std::isfinite(highest)) return DepthVerdict::Mixed;
    const uint32_t low = quantizeBound(lowest, e.depthBits), high = quantizeBound(highest, e.depthBits);
    bool pass = false, fail = false;
    switch (e.test->depthFunc) {
        case D3DCMP_NEVER: fail = true; break;
        case D3DCMP_LESS: pass = high < stored.low; fail = low >= stored.high; break;
        case D3DCMP_LESSEQUAL: pass = high <= stored.low; fail = low > stored.high; break;
        case D3DCMP_EQUAL: fail = high < stored.low || low > stored.high; break;
        case D3DCMP_GREATER: pass = low > stored.high; fail = high <= stored.low; break;
        case D3DCMP_GREATEREQUAL: pass = low >= stored.high; fail = high < stored.low; break;
        case D3DCMP_NOTEQUAL: pass = high < stored.low || low > stored.high; break;
        default: pass = true; break;
    }
    return pass ? DepthVerdict::AllPass : fail ? DepthVerdict::AllFail : DepthVerdict::Mixed;
}

// The verdict of the 8 x 8 block at (bx, by) from its bounds. It holds for
// any of the block's pixels, so the rasterizer takes it before the block's
// coverage and skips the coverage of blocks it settles.
SWD3D_INLINE DepthVerdict earlyDepthVerdict(const EarlyDepthStencil& e, int bx, int by) {
    return depthVerdictOver(e, bx, by, bx + 7, by + 7, depthBoundsAt(*e.surface, bx, by));
}

// The verdict over the pixels of r, from the bounds of every block r
// touches: one verdict that, where it settles, holds for all of a
// triangle's blocks in a tile.
SWD3D_INLINE DepthVerdict earlyDepthVerdictOver(const EarlyDepthStencil& e, const PixelRect& r) {
    if (r.x1 > e.width || r.y1 > e.height) return DepthVerdict::Mixed;
    const int b = kDepthBoundsBlock;
    DepthBlockBounds stored = {kAnyDepth.high, 0};
    for (int by = r.y0 & ~(b - 1); by < r.y1; by += b) {
        for (int bx = r.x0 & ~(b - 1); bx < r.x1; bx += b) {
            const DepthBlockBounds& block = depthBoundsAt(*e.surface, bx, by);
            stored.low = std::min(stored.low, block.low);
            stored.high = std::max(stored.high, block.high);
        }
    }
    return depthVerdictOver(e, r.x0, r.y0, r.x1 - 1, r.y1 - 1, stored);
}

// Works out a draw's early tests on both windings from its output state,
// with the compiled version of each chosen by the draw's key.
void prepareEarlyDrawTests(const OutputState& out, const OutputKey& key, EarlyDrawTest tests[2]);

// Prepares the early test of a triangle of a draw that runs it early.
// Returns false when there is none to run: no depth-stencil surface, or a
// test that every fragment passes and that writes nothing.
bool prepareEarlyDepthStencil(const TileContext& context, const Triangle& triangle, EarlyDepthStencil* early);

// Tests and updates the pixels of the 8 x 8 block at (bx, by) (a multiple
// of 8) that are set in coverage, bit 8 ly + lx for pixel (bx + lx, by + ly),
// and returns those that passed both tests; verdict is the block's
// earlyDepthVerdict, taken just before.
uint64_t earlyDepthStencilBlock(const EarlyDepthStencil& early, int bx, int by, uint64_t coverage,
                                DepthVerdict verdict);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_EARLY_DEPTH_STENCIL_H

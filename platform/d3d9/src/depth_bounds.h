// The per-block depth bounds of a depth surface (DepthBlockBounds): kept
// exact by clears and by the early depth writes, which measure the blocks
// they wrote, and widened to "anything" by the other writers (locks, and
// the late depth test of programs that write depth or discard pixels). A
// block lies in one tile, so the tiles' workers never share one.
#ifndef VELMORA_PLATFORM_D3D9_DEPTH_BOUNDS_H
#define VELMORA_PLATFORM_D3D9_DEPTH_BOUNDS_H

#include <stdint.h>

#include <algorithm>

#include "d3d9/src/frame.h"
#include "d3d9/src/limits.h"
#include "d3d9/src/resources.h"

namespace swd3d {

constexpr int kDepthBoundsBlock = kBlockSize;
static_assert(kTileSize % kDepthBoundsBlock == 0, "every block lies in one tile");

// Bounds that say nothing: every depth a surface can hold.
constexpr DepthBlockBounds kAnyDepth = {0, 0xFFFFFFu};

// The bounds of the block whose top-left pixel is (bx, by), multiples of 8.
inline DepthBlockBounds& depthBoundsAt(Surface& depth, int bx, int by) {
    return depth.depthBounds()[size_t(by / kDepthBoundsBlock) * size_t(depth.depthBoundsPitch()) +
                               size_t(bx / kDepthBoundsBlock)];
}

// After the depths in r (inside the surface) were set to `value`: blocks
// wholly inside hold only that value, the others may hold it as well.
inline void clearDepthBounds(Surface& depth, const PixelRect& r, uint32_t value) {
    const int b = kDepthBoundsBlock;
    for (int by = r.y0 & ~(b - 1); by < r.y1; by += b) {
        for (int bx = r.x0 & ~(b - 1); bx < r.x1; bx += b) {
            DepthBlockBounds& bounds = depthBoundsAt(depth, bx, by);
            const bool whole = r.x0 <= bx && r.y0 <= by && r.x1 >= std::min(bx + b, depth.width()) &&
                               r.y1 >= std::min(by + b, depth.height());
            if (whole) {
                bounds = {value, value};
            } else {
                bounds.low = std::min(bounds.low, value);
                bounds.high = std::max(bounds.high, value);
            }
        }
    }
}

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_DEPTH_BOUNDS_H

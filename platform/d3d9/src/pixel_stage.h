// The pixel stage: for a batch of two 2 x 2 quads of one triangle, depth and
// stencil (before the pixel program wherever that cannot change the
// result), the pixel program, alpha test, blending and the colour write mask.
#ifndef VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H
#define VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H

#include <stdint.h>

#include <algorithm>

#include "d3d9/src/frame.h"

namespace swd3d {

class Surface;

// Clamps to [0, 1]; NaN becomes 0.
inline float saturate(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Turns a depth in [0, 1] into the value stored in a depth element's upper
// 24 bits, at the surface's precision. Every stage quantises through here.
inline uint32_t quantizeDepth(float z, int bits) {
    const int32_t top = bits == 16 ? 65535 : 16777215;
    int32_t value = int32_t(z * float(top) + 0.5f);
    return uint32_t(std::min(value, top));
}

// The pixels of a batch: two 2 x 2 quads side by side, covering (x, y) ..
// (x + 3, y + 1). Lane 4q + i is pixel i of quad q in the order (0,0),
// (1,0), (0,1), (1,1); x and y are even.
struct QuadBatch {
    int x = 0;
    int y = 0;
    uint32_t coverage = 0;  // one bit per lane
};

void shadeBatch(const Frame& frame, const Triangle& triangle, const QuadBatch& batch);

// For draws that run no pixel program: depth and stencil on the eight
// pixels (x .. x + 7, y), bit l of coverage for pixel x + l.
void depthStencilRow(const Frame& frame, const Triangle& triangle, int x, int y, uint32_t coverage);

// Clears the part of a rectangle inside one tile.
void clearRect(const Frame& frame, const ClearCommand& clear, const PixelRect& rect);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H

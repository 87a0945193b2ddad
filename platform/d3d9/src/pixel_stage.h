// The pixel stage: for a batch of two 2 x 2 quads of one triangle, depth and
// stencil (before the pixel program wherever that cannot change the
// result), the pixel program, alpha test, blending and the colour write mask.
#ifndef VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H
#define VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H

#include <stdint.h>

#include "d3d9/src/frame.h"

namespace swd3d {

class Surface;

// Turns a depth in [0, 1] into the value stored in a depth element's upper
// 24 bits, at the surface's precision. Every stage quantises through here.
inline uint32_t quantizeDepth(float z, int bits) {
    float scale = bits == 16 ? 65535.0f : 16777215.0f;
    float scaled = z * scale + 0.5f;
    uint32_t value = scaled >= scale ? uint32_t(scale) : (scaled > 0.0f ? uint32_t(scaled) : 0u);
    return value;
}

// The pixels of a batch: quad q covers (x[q], y[q]) .. (x[q] + 1, y[q] + 1);
// lane 4q + i is pixel i of the quad in the order (0,0), (1,0), (0,1), (1,1).
struct QuadBatch {
    int x[kLanes / 4];
    int y[kLanes / 4];
    int quads = 0;
    uint32_t coverage = 0;  // one bit per lane
};

void shadeBatch(const Frame& frame, const Triangle& triangle, const QuadBatch& batch);

// Clears the part of a rectangle inside one tile.
void clearRect(const Frame& frame, const ClearCommand& clear, const PixelRect& rect);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H

// Clipping in clip space: against the near plane (z >= 0), the far plane
// (z <= w), a small positive w, and, for x and y, a guard band well outside
// the viewport, so that most triangles crossing the screen edge are left to
// the rasterizer's bounds.
#ifndef VELMORA_PLATFORM_D3D9_CLIP_H
#define VELMORA_PLATFORM_D3D9_CLIP_H

#include <stdint.h>

#include "d3d9/src/frame.h"

namespace swd3d {

// A vertex on its way through clipping: position then attributes.
struct ClipVertex {
    float v[kMaxVertexFloats];
};

// w must stay above this for the perspective division to be meaningful.
constexpr float kMinimumW = 1e-7f;

struct ClipVolume {
    // The guard band as multiples of w: |x| <= guardX w, |y| <= guardY w.
    float guardX = 1.0f;
    float guardY = 1.0f;
};

// Clips the triangle (a, b, c), each `floats` floats long, against the
// planes in `planes` (a mask with bit p for plane p, in the order near,
// far, w > kMinimumW, x <= guard, x >= -guard, y <= guard, y >= -guard). Writes the convex polygon to
// out and returns its vertex count (0 when nothing is left). The result
// depends only on the triangle's vertices in the given order: the cut on an
// edge is always computed from its inside end.
int clipTriangle(const ClipVolume& volume, uint32_t planes, const float* a, const float* b,
                 const float* c, int floats, ClipVertex* out);

// Clips the segment from a to b against the planes in `planes` (as for
// clipTriangle), writing what is left to out[0] (the a end) and out[1].
// Returns false when nothing is left. Each cut is computed from the end
// inside the plane, so a segment gives the same pieces whichever way it runs.
bool clipLine(const ClipVolume& volume, uint32_t planes, const float* a, const float* b, int floats,
              ClipVertex* out);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_CLIP_H

// The pixel stage: for batches of two 2 x 2 quads of one triangle, the
// interpolation of the program's inputs, the pixel program and fog; it hands
// what the program wrote to the output stage (output_stage.h).
#ifndef VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H
#define VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H

#include <stdint.h>

#include <string.h>

#include <algorithm>

#include "d3d9/src/shader_simd.h"
#include "d3d9/src/tile_context.h"

namespace swd3d {

class Surface;

// Turns a depth in [0, 1] into the value stored in a depth element's upper
// 24 bits, at the surface's precision. Every stage quantises through here.
inline uint32_t quantizeDepth(float z, int bits) {
    const int32_t top = bits == 16 ? 65535 : 16777215;
    int32_t value = int32_t(z * float(top) + 0.5f);
    return uint32_t(std::min(value, top));
}

// The same over eight lanes at once, written with vector types because the
// compiler will not turn the scalar form's selects into vector instructions.
// The depths travel through memory: passing vectors by value would tie the
// interface to the processor's vector width. NaN becomes 0.
inline void quantizeDepths(const float* z, int bits, uint32_t* out) {
    const int32_t top = bits == 16 ? 65535 : 16777215;
    vf8 v;
    memcpy(&v, z, sizeof v);
    v = saturate(v);
    vi8 value = __builtin_convertvector(v * float(top) + 0.5f, vi8);
    const vi8 limit = vi8{} + top;
    value = value < limit ? value : limit;
    memcpy(out, &value, sizeof value);
}

// The quads of a batch, one per four lanes.
constexpr int kBatchQuads = kLanes / 4;

// The pixels of a batch: quad q covers (x[q], y[q]) .. (x[q] + 1, y[q] + 1),
// with x[q] and y[q] even; lane 4q + i is pixel i of quad q in the order
// (0,0), (1,0), (0,1), (1,1). Left uninitialised: the rasterizer fills
// every field of a batch before it is shaded, and clearing its batches
// for every triangle in every tile showed in the profile.
struct QuadBatch {
    int x[kBatchQuads];
    int y[kBatchQuads];
    uint32_t coverage;  // one bit per lane
};

// ---- The lanes of a batch ------------------------------------------------------

// Bit l of a coverage mask is lane l.
const vi8 kLaneBits = {1, 2, 4, 8, 16, 32, 64, 128};

// All ones in the lanes whose bit is set in mask.
SWD3D_INLINE vi8 laneMask(uint32_t mask) { return (splati(int32_t(mask)) & kLaneBits) != 0; }

// The bits of the lanes set in a mask of all ones or all zeros.
SWD3D_INLINE uint32_t maskBits(vi8 mask) {
    vi8 bits = mask & kLaneBits;
    bits |= __builtin_shufflevector(bits, bits, 4, 5, 6, 7, 0, 1, 2, 3);
    bits |= __builtin_shufflevector(bits, bits, 2, 3, 0, 1, 6, 7, 4, 5);
    bits |= __builtin_shufflevector(bits, bits, 1, 0, 3, 2, 5, 4, 7, 6);
    return uint32_t(bits[0]);
}

// ---- Where the lanes are ------------------------------------------------------

// The pixel coordinates of a batch's lanes: quad q's pixels (0,0), (1,0),
// (0,1), (1,1) from (x[q], y[q]), given as origin[q]. The vector is built
// from the two numbers in registers: assembled in memory, its load would
// wait for the narrower stores before it.
SWD3D_INLINE vf8 laneCoordinates(const int* origin, vi8 offsets) {
    const int a = origin[0], b = origin[1];
    return toFloat(vi8{a, a, a, a, b, b, b, b} + offsets);
}
SWD3D_INLINE vf8 laneX(const QuadBatch& b) { return laneCoordinates(b.x, vi8{0, 1, 0, 1, 0, 1, 0, 1}); }
SWD3D_INLINE vf8 laneY(const QuadBatch& b) { return laneCoordinates(b.y, vi8{0, 0, 1, 1, 0, 0, 1, 1}); }
SWD3D_INLINE int laneX(const QuadBatch& b, int lane) { return b.x[lane >> 2] + (lane & 1); }
SWD3D_INLINE int laneY(const QuadBatch& b, int lane) { return b.y[lane >> 2] + ((lane >> 1) & 1); }

// Whether the batch's quads sit side by side: its lanes are then two rows
// of four pixels, (x[0] .. x[0] + 3, y[0]) and the same on the next row.
SWD3D_INLINE bool sideBySide(const QuadBatch& b) { return b.x[1] == b.x[0] + 2 && b.y[1] == b.y[0]; }


// Works out, once for a draw that runs its pixel program, what shadeBatches
// needs of its state: the input components to interpolate and how colour
// reaches the colour target (null: none).
void planPixelStage(const Surface* target, const PixelProgramInfo& info, DrawState* state);

// Runs the pixel program on `count` (1 .. kShadeBatches) batches of a
// triangle and writes what survives, batch after batch in order; depth and
// stencil run after the program unless the draw ran them early.
void shadeBatches(const TileContext& context, const Triangle& triangle, const QuadBatch* batches, int count);


}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_PIXEL_STAGE_H

// The tile rasterizer: walks a triangle's pixels inside one tile in 8 x 8
// blocks, drops blocks outside an edge and takes blocks inside all edges
// whole, tests the pixel centres of the rest against the fixed-point edge
// functions a row of eight at a time (in 32 bits where the block's values
// fit), and hands covered 2 x 2 quads to the pixel stage two at a time
// (draws without a pixel program go row by row instead).
#include "d3d9/src/raster.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "d3d9/src/cpu_dispatch.h"
#include "d3d9/src/early_depth_stencil.h"
#include "d3d9/src/pixel_stage.h"

namespace swd3d {
namespace {

constexpr int kBlock = 8;

// Coverage of an 8 x 8 block whose edge functions take only values of the
// signed type T at its pixel centres, given their values at its first pixel
// (bx, by): bit 8 ly + lx for pixel (bx + lx, by + ly), limited to the given
// columns and to the rows from rowBegin to rowEnd. Each edge starts from its
// exact values along the first row and steps down a row by adding B, so the
// eight lanes of a row are tested together with no multiplication. The steps
// wrap as unsigned numbers: the step past the last row may leave T, and every
// value tested is exact.
template <typename T>
SWD3D_FORCE_INLINE uint64_t blockCoverage(const Triangle& t, const int64_t* corners, uint32_t columns,
                                          int rowBegin, int rowEnd) {
    using U = std::make_unsigned_t<T>;
    U e0[kBlock], e1[kBlock], e2[kBlock];
    const U b0 = U(t.edgeB[0]), b1 = U(t.edgeB[1]), b2 = U(t.edgeB[2]);
    for (int l = 0; l < kBlock; ++l) {
        e0[l] = U(corners[0] + t.edgeA[0] * l + t.edgeB[0] * rowBegin);
        e1[l] = U(corners[1] + t.edgeA[1] * l + t.edgeB[1] * rowBegin);
        e2[l] = U(corners[2] + t.edgeA[2] * l + t.edgeB[2] * rowBegin);
    }
    uint64_t mask = 0;
    for (int ly = rowBegin; ly < rowEnd; ++ly) {
        uint32_t row = 0;
        for (int l = 0; l < kBlock; ++l) {
            row |= uint32_t(T(e0[l] | e1[l] | e2[l]) >= 0) << l;
            e0[l] += b0;
            e1[l] += b1;
            e2[l] += b2;
        }
        mask |= uint64_t(row & columns) << (kBlock * ly);
    }
    return mask;
}

// Coverage of the 2 x 2 quad at (lx, ly) of a block mask, in the order
// (0,0), (1,0), (0,1), (1,1).
SWD3D_FORCE_INLINE uint32_t quadOf(uint64_t block, int lx, int ly) {
    uint32_t top = uint32_t(block >> (kBlock * ly + lx)) & 3u;
    uint32_t bottom = uint32_t(block >> (kBlock * (ly + 1) + lx)) & 3u;
    return top | bottom << 2;
}

}  // namespace

SWD3D_DISPATCH void rasterizeTriangle(const Frame& frame, const Triangle& t, const PixelRect& tile) {
    PixelRect r;
    r.x0 = std::max(t.bounds.x0, tile.x0);
    r.y0 = std::max(t.bounds.y0, tile.y0);
    r.x1 = std::min(t.bounds.x1, tile.x1);
    r.y1 = std::min(t.bounds.y1, tile.y1);
    if (r.empty()) return;
    // Blocks, and with them quads, sit on absolute multiples of their size,
    // so derivatives pair the same pixels in every tile.
    const int bx0 = r.x0 & ~(kBlock - 1), by0 = r.y0 & ~(kBlock - 1);
    // Draws without a pixel program only test and update depth and stencil,
    // which needs no quads: they go row by row.
    const DrawState& state = frame.drawState(t.draw);
    const bool rows = !state.runProgram;
    // Quads failing an early depth or stencil test never reach a batch.
    const bool early = state.earlyDepth && frame.depth() != nullptr &&
                       (state.output.depthTest || state.output.stencil);
    // Covered quads are paired into batches in the order they are found.
    QuadBatch batch;
    int pending = 0;
    for (int by = by0; by < r.y1; by += kBlock) {
        for (int bx = bx0; bx < r.x1; bx += kBlock) {
            // The extremes of each edge function over the block's centres.
            // When every edge stays within 32 bits over the block, its
            // coverage is worked out in 32-bit lanes.
            bool outside = false, inside = true, fits32 = true;
            int64_t corners[3];
            for (int e = 0; e < 3; ++e) {
                const int64_t corner = t.edgeA[e] * bx + t.edgeB[e] * by + t.edgeC[e];
                corners[e] = corner;
                int64_t spanX = t.edgeA[e] * (kBlock - 1), spanY = t.edgeB[e] * (kBlock - 1);
                int64_t high = corner + std::max<int64_t>(spanX, 0) + std::max<int64_t>(spanY, 0);
                int64_t low = corner + std::min<int64_t>(spanX, 0) + std::min<int64_t>(spanY, 0);
                outside |= high < 0;
                inside &= low >= 0;
                fits32 &= low >= INT32_MIN && high <= INT32_MAX;
            }
            if (outside) continue;
            // Rows and columns of the block inside the clipped rectangle.
            const int rowBegin = std::max(r.y0 - by, 0), rowEnd = std::min(r.y1 - by, kBlock);
            const int colBegin = std::max(r.x0 - bx, 0), colEnd = std::min(r.x1 - bx, kBlock);
            const uint32_t columns = (0xFFu >> (kBlock - colEnd)) & (0xFFu << colBegin);
            uint64_t block;
            if (inside && rowBegin == 0 && rowEnd == kBlock && columns == 0xFFu) {
                block = ~uint64_t(0);
            } else if (fits32) {
                block = blockCoverage<int32_t>(t, corners, columns, rowBegin, rowEnd);
            } else {
                block = blockCoverage<int64_t>(t, corners, columns, rowBegin, rowEnd);
            }
            if (block == 0) continue;
            if (rows) {
                for (int ly = rowBegin; ly < rowEnd; ++ly) {
                    uint32_t mask = uint32_t(block >> (kBlock * ly)) & 0xFFu;
                    if (mask != 0) depthStencilRow(frame, t, bx, by + ly, mask);
                }
                continue;
            }
            for (int ly = rowBegin & ~1; ly < rowEnd; ly += 2) {
                for (int lx = colBegin & ~1; lx < colEnd; lx += 2) {
                    uint32_t mask = quadOf(block, lx, ly);
                    if (mask == 0) continue;
                    const int x = bx + lx, y = by + ly;
                    if (early) mask = earlyDepthStencilQuad(frame, t, x, y, mask);
                    if (mask == 0) continue;
                    batch.x[pending] = x;
                    batch.y[pending] = y;
                    batch.coverage |= mask << (4 * pending);
                    if (++pending == kLanes / 4) {
                        shadeBatch(frame, t, batch);
                        batch.coverage = 0;
                        pending = 0;
                    }
                }
            }
        }
    }
    if (pending > 0) {
        // The unused quad repeats the first one and covers nothing.
        for (int q = pending; q < kLanes / 4; ++q) {
            batch.x[q] = batch.x[0];
            batch.y[q] = batch.y[0];
        }
        shadeBatch(frame, t, batch);
    }
}

}  // namespace swd3d

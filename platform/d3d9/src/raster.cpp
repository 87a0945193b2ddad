// The tile rasterizer: walks a triangle's pixels inside one tile in 8 x 8
// blocks, drops blocks outside an edge and takes blocks inside all edges
// whole, tests the pixel centres of the rest against the fixed-point edge
// functions, and hands covered 2 x 2 quads to the pixel stage two at a time
// (draws without a pixel program go row by row instead).
#include "d3d9/src/raster.h"

#include <algorithm>

#include "d3d9/src/cpu_dispatch.h"
#include "d3d9/src/pixel_stage.h"

namespace swd3d {
namespace {

constexpr int kBlock = 8;

// Coverage of the 2 x 2 quad at (x, y): bit i for pixel i in the order
// (0,0), (1,0), (0,1), (1,1).
SWD3D_FORCE_INLINE uint32_t quadCoverage(const Triangle& t, int x, int y, const PixelRect& r) {
    uint32_t mask = 0;
    for (int dy = 0; dy < 2; ++dy) {
        int py = y + dy;
        if (py < r.y0 || py >= r.y1) continue;
        int64_t e0 = t.edgeA[0] * x + t.edgeB[0] * py + t.edgeC[0];
        int64_t e1 = t.edgeA[1] * x + t.edgeB[1] * py + t.edgeC[1];
        int64_t e2 = t.edgeA[2] * x + t.edgeB[2] * py + t.edgeC[2];
        for (int dx = 0; dx < 2; ++dx) {
            int px = x + dx;
            if (px >= r.x0 && px < r.x1 && (e0 | e1 | e2) >= 0) mask |= 1u << (2 * dy + dx);
            e0 += t.edgeA[0];
            e1 += t.edgeA[1];
            e2 += t.edgeA[2];
        }
    }
    return mask;
}

// Coverage of the eight pixels (x .. x + 7, y): bit l for pixel x + l.
SWD3D_FORCE_INLINE uint32_t rowCoverage(const Triangle& t, int x, int y, const PixelRect& r) {
    if (y < r.y0 || y >= r.y1) return 0;
    int64_t e0 = t.edgeA[0] * x + t.edgeB[0] * y + t.edgeC[0];
    int64_t e1 = t.edgeA[1] * x + t.edgeB[1] * y + t.edgeC[1];
    int64_t e2 = t.edgeA[2] * x + t.edgeB[2] * y + t.edgeC[2];
    uint32_t mask = 0;
    for (int l = 0; l < kBlock; ++l) {
        int px = x + l;
        if (px >= r.x0 && px < r.x1 && (e0 | e1 | e2) >= 0) mask |= 1u << l;
        e0 += t.edgeA[0];
        e1 += t.edgeA[1];
        e2 += t.edgeA[2];
    }
    return mask;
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
            bool outside = false, inside = true;
            for (int e = 0; e < 3; ++e) {
                int64_t corner = t.edgeA[e] * bx + t.edgeB[e] * by + t.edgeC[e];
                int64_t spanX = t.edgeA[e] * (kBlock - 1), spanY = t.edgeB[e] * (kBlock - 1);
                int64_t high = corner + std::max<int64_t>(spanX, 0) + std::max<int64_t>(spanY, 0);
                int64_t low = corner + std::min<int64_t>(spanX, 0) + std::min<int64_t>(spanY, 0);
                outside |= high < 0;
                inside &= low >= 0;
            }
            if (outside) continue;
            inside &= bx >= r.x0 && by >= r.y0 && bx + kBlock <= r.x1 && by + kBlock <= r.y1;
            if (rows) {
                for (int y = by; y < by + kBlock && y < r.y1; ++y) {
                    uint32_t mask = inside ? 0xFFu : rowCoverage(t, bx, y, r);
                    if (mask != 0) depthStencilRow(frame, t, bx, y, mask);
                }
                continue;
            }
            for (int y = by; y < by + kBlock && y < r.y1; y += 2) {
                for (int x = bx; x < bx + kBlock && x < r.x1; x += 2) {
                    uint32_t mask = inside ? 0xFu : quadCoverage(t, x, y, r);
                    if (mask != 0 && early) mask = earlyDepthStencilQuad(frame, t, x, y, mask);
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

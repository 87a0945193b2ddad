// The tile rasterizer: walks a triangle's pixels inside one tile in 2 x 2
// quads, tests the pixel centres against the fixed-point edge functions and
// hands covered quads to the pixel stage two at a time.
#include "d3d9/src/raster.h"

#include <algorithm>

#include "d3d9/src/pixel_stage.h"

namespace swd3d {

void rasterizeTriangle(const Frame& frame, const Triangle& t, const PixelRect& tile) {
    PixelRect r;
    r.x0 = std::max(t.bounds.x0, tile.x0);
    r.y0 = std::max(t.bounds.y0, tile.y0);
    r.x1 = std::min(t.bounds.x1, tile.x1);
    r.y1 = std::min(t.bounds.y1, tile.y1);
    if (r.empty()) return;
    // Quads sit on even coordinates so derivatives pair the same pixels in
    // every tile.
    int qx0 = r.x0 & ~1, qy0 = r.y0 & ~1;
    QuadBatch batch;
    const int64_t stepX = t.edgeA[0], stepX1 = t.edgeA[1], stepX2 = t.edgeA[2];
    for (int y = qy0; y < r.y1; y += 2) {
        // Edge values at the row's first quad, from absolute coordinates.
        int64_t e0 = t.edgeA[0] * qx0 + t.edgeB[0] * y + t.edgeC[0];
        int64_t e1 = t.edgeA[1] * qx0 + t.edgeB[1] * y + t.edgeC[1];
        int64_t e2 = t.edgeA[2] * qx0 + t.edgeB[2] * y + t.edgeC[2];
        const int64_t down0 = t.edgeB[0], down1 = t.edgeB[1], down2 = t.edgeB[2];
        bool rowIn0 = y >= r.y0 && y < r.y1;
        bool rowIn1 = y + 1 >= r.y0 && y + 1 < r.y1;
        for (int x = qx0; x < r.x1; x += 2) {
            uint32_t mask = 0;
            for (int i = 0; i < 4; ++i) {
                int dx = i & 1, dy = i >> 1;
                int px = x + dx;
                bool inRect = px >= r.x0 && px < r.x1 && (dy ? rowIn1 : rowIn0);
                int64_t a = e0 + dx * stepX + dy * down0;
                int64_t b = e1 + dx * stepX1 + dy * down1;
                int64_t c = e2 + dx * stepX2 + dy * down2;
                if (inRect && (a | b | c) >= 0) mask |= 1u << i;
            }
            if (mask != 0) {
                int q = batch.quads++;
                batch.x[q] = x;
                batch.y[q] = y;
                batch.coverage |= mask << (4 * q);
                if (batch.quads == kLanes / 4) {
                    shadeBatch(frame, t, batch);
                    batch.quads = 0;
                    batch.coverage = 0;
                }
            }
            e0 += 2 * stepX;
            e1 += 2 * stepX1;
            e2 += 2 * stepX2;
        }
    }
    if (batch.quads > 0) {
        // Fill the unused quad with a copy of the first; it covers nothing.
        for (int q = batch.quads; q < kLanes / 4; ++q) {
            batch.x[q] = batch.x[0];
            batch.y[q] = batch.y[0];
        }
        shadeBatch(frame, t, batch);
    }
}

}  // namespace swd3d

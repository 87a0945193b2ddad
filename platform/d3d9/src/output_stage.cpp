// The output stage's clears; its batch routines are inline in the header.
#include "d3d9/src/output_stage.h"

#include <algorithm>

#include "d3d9/src/depth_bounds.h"

namespace swd3d {

// Colour and depth-stencil clear independently, each only if flagged and bound. The rectangle
// excludes x1 and y1 and isn't clipped here, so it must lie inside the surfaces.
SWD3D_MULTIVERSION void clearRect(const TileContext& context, const ClearCommand& clear, const PixelRect& rect) {
    // A copy: the loops may then take the bounds as fixed while they write,
    // and run over whole vectors of elements.
    const PixelRect r = rect;
    if ((clear.flags & D3DCLEAR_TARGET) && context.color != nullptr) {
        Surface& target = *context.color;
        if (target.kind() == SurfaceKind::ColorFloat) {
            // The clear colour is packed ARGB but float pixels are stored R, G, B, A. 0xFF800000
            // becomes about 0.502, 0, 0, 1.
            float c[4] = {((clear.color >> 16) & 0xFF) / 255.0f, ((clear.color >> 8) & 0xFF) / 255.0f,
                          (clear.color & 0xFF) / 255.0f, (clear.color >> 24) / 255.0f};
            for (int y = r.y0; y < r.y1; ++y) {
                float* row = reinterpret_cast<float*>(target.row(y));
                for (int x = r.x0; x < r.x1; ++x) memcpy(row + 4 * x, c, sizeof c);
            }
        } else {
            for (int y = r.y0; y < r.y1; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(target.row(y));
                std::fill(row + r.x0, row + r.x1, uint32_t(clear.color));
            }
        }
    }
    const DWORD depthFlags = clear.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    if (depthFlags != 0 && context.depth != nullptr) {
        Surface& depth = *context.depth;
        // Depth fills the upper 24 bits of an element and stencil the low 8; keep marks the bits
        // not being cleared. Clearing only stencil to 5 turns 0xABCDEF12 into 0xABCDEF05.
        uint32_t keep = (depthFlags & D3DCLEAR_ZBUFFER ? 0u : 0xFFFFFF00u) |
                        (depthFlags & D3DCLEAR_STENCIL ? 0u : 0xFFu);
        uint32_t value = (depthFlags & D3DCLEAR_ZBUFFER ? clear.depth << 8 : 0u) |
                         (depthFlags & D3DCLEAR_STENCIL ? clear.stencil : 0u);
        for (int y = r.y0; y < r.y1; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(depth.row(y));
            // With nothing to keep, the old elements needn't be read.
            if (keep == 0)
                std::fill(row + r.x0, row + r.x1, value);
            else
                for (int x = r.x0; x < r.x1; ++x) row[x] = (row[x] & keep) | value;
        }
        // A stencil-only clear leaves depth unchanged, so the bounds still hold. They take the
        // unshifted depth value.
        if (depthFlags & D3DCLEAR_ZBUFFER) clearDepthBounds(depth, r, clear.depth);
    }
}

}  // namespace swd3d

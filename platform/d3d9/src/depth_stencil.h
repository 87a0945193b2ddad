// The stencil and depth tests with their updates, over a short run of
// adjacent depth-stencil elements at once. Defined here so that it inlines
// into each processor-specific version of its callers.
#ifndef VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H
#define VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H

#include <stdint.h>

#include "d3d9/src/cpu_dispatch.h"
#include "d3d9/src/state.h"

namespace swd3d {

namespace detail {

// result[l] = a[l] FUNC b[l], with the function chosen once for the run.
template <int N>
SWD3D_FORCE_INLINE void compareLanes(uint32_t func, const uint32_t* a, const uint32_t* b, uint32_t* result) {
    switch (func) {
        case D3DCMP_NEVER:
            for (int l = 0; l < N; ++l) result[l] = 0;
            break;
        case D3DCMP_LESS:
            for (int l = 0; l < N; ++l) result[l] = a[l] < b[l];
            break;
        case D3DCMP_EQUAL:
            for (int l = 0; l < N; ++l) result[l] = a[l] == b[l];
            break;
        case D3DCMP_LESSEQUAL:
            for (int l = 0; l < N; ++l) result[l] = a[l] <= b[l];
            break;
        case D3DCMP_GREATER:
            for (int l = 0; l < N; ++l) result[l] = a[l] > b[l];
            break;
        case D3DCMP_NOTEQUAL:
            for (int l = 0; l < N; ++l) result[l] = a[l] != b[l];
            break;
        case D3DCMP_GREATEREQUAL:
            for (int l = 0; l < N; ++l) result[l] = a[l] >= b[l];
            break;
        default:
            for (int l = 0; l < N; ++l) result[l] = 1;
            break;
    }
}

// out[l] = op applied to the stencil value s[l] (0..255).
template <int N>
SWD3D_FORCE_INLINE void stencilOperation(uint32_t op, const uint32_t* s, uint32_t ref, uint32_t* out) {
    switch (op) {
        case D3DSTENCILOP_ZERO:
            for (int l = 0; l < N; ++l) out[l] = 0;
            break;
        case D3DSTENCILOP_REPLACE:
            for (int l = 0; l < N; ++l) out[l] = ref;
            break;
        case D3DSTENCILOP_INCRSAT:
            for (int l = 0; l < N; ++l) out[l] = s[l] == 255 ? 255 : s[l] + 1;
            break;
        case D3DSTENCILOP_DECRSAT:
            for (int l = 0; l < N; ++l) out[l] = s[l] == 0 ? 0 : s[l] - 1;
            break;
        case D3DSTENCILOP_INVERT:
            for (int l = 0; l < N; ++l) out[l] = ~s[l] & 0xFF;
            break;
        case D3DSTENCILOP_INCR:
            for (int l = 0; l < N; ++l) out[l] = (s[l] + 1) & 0xFF;
            break;
        case D3DSTENCILOP_DECR:
            for (int l = 0; l < N; ++l) out[l] = (s[l] - 1) & 0xFF;
            break;
        default:
            for (int l = 0; l < N; ++l) out[l] = s[l];
            break;
    }
}

}  // namespace detail

// Tests the N elements starting at `elements` (bit l of mask: element l is
// covered) against the fragment depths z, applies the stencil operations
// and the depth write, and returns the mask of fragments that passed both
// tests. With `whole`, all N elements lie inside the surface and may be
// read and rewritten even where not covered.
template <int N>
SWD3D_FORCE_INLINE uint32_t depthStencilSpan(const OutputState& out, bool counterClockwise, uint32_t* elements,
                          const uint32_t* z, uint32_t mask, bool whole) {
    uint32_t covered[N], stored[N];
    for (int l = 0; l < N; ++l) covered[l] = (mask >> l) & 1;
    if (whole) {
        for (int l = 0; l < N; ++l) stored[l] = elements[l];
    } else {
        for (int l = 0; l < N; ++l) stored[l] = covered[l] ? elements[l] : 0;
    }

    uint32_t stencilPass[N], depthPass[N], stencil[N];
    for (int l = 0; l < N; ++l) stencil[l] = stored[l] & 0xFF;
    const StencilSide& side = counterClockwise ? out.back : out.front;
    if (out.stencil) {
        uint32_t ref[N], value[N];
        for (int l = 0; l < N; ++l) {
            ref[l] = out.stencilRef & out.stencilMask;
            value[l] = stencil[l] & out.stencilMask;
        }
        detail::compareLanes<N>(side.func, ref, value, stencilPass);
    } else {
        for (int l = 0; l < N; ++l) stencilPass[l] = 1;
    }
    if (out.depthTest) {
        uint32_t storedDepth[N];
        for (int l = 0; l < N; ++l) storedDepth[l] = stored[l] >> 8;
        detail::compareLanes<N>(out.depthFunc, z, storedDepth, depthPass);
    } else {
        for (int l = 0; l < N; ++l) depthPass[l] = 1;
    }

    uint32_t result[N];
    for (int l = 0; l < N; ++l) result[l] = stored[l];
    const bool stencilWrites = out.stencil && out.stencilWriteMask != 0 &&
                               (side.failOp != D3DSTENCILOP_KEEP || side.depthFailOp != D3DSTENCILOP_KEEP ||
                                side.passOp != D3DSTENCILOP_KEEP);
    if (stencilWrites) {
        uint32_t onFail[N], onDepthFail[N], onPass[N];
        detail::stencilOperation<N>(side.failOp, stencil, out.stencilRef, onFail);
        detail::stencilOperation<N>(side.depthFailOp, stencil, out.stencilRef, onDepthFail);
        detail::stencilOperation<N>(side.passOp, stencil, out.stencilRef, onPass);
        const uint32_t writeMask = out.stencilWriteMask;
        for (int l = 0; l < N; ++l) {
            uint32_t changed = !stencilPass[l] ? onFail[l] : (depthPass[l] ? onPass[l] : onDepthFail[l]);
            result[l] = (result[l] & ~writeMask) | (changed & writeMask);
        }
    }
    uint32_t passed = 0;
    for (int l = 0; l < N; ++l) {
        uint32_t both = stencilPass[l] & depthPass[l] & covered[l];
        if (out.depthWrite && both) result[l] = (z[l] << 8) | (result[l] & 0xFF);
        passed |= both << l;
    }
    if (!stencilWrites && !out.depthWrite) return passed;
    if (whole) {
        for (int l = 0; l < N; ++l) elements[l] = covered[l] ? result[l] : stored[l];
    } else {
        for (int l = 0; l < N; ++l)
            if (covered[l]) elements[l] = result[l];
    }
    return passed;
}

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H

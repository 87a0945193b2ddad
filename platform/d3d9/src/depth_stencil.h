// The stencil and depth tests with their updates, over a short run of
// adjacent depth-stencil elements at once.
#ifndef VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H
#define VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H

#include <stdint.h>

#include "d3d9/src/state.h"

namespace swd3d {

// Tests the N elements starting at `elements` (bit l of mask: element l is
// covered) against the fragment depths z, applies the stencil operations
// and the depth write, and returns the mask of fragments that passed both
// tests. With `whole`, all N elements lie inside the surface and may be
// read and rewritten even where not covered.
template <int N>
uint32_t depthStencilSpan(const OutputState& out, bool counterClockwise, uint32_t* elements,
                          const uint32_t* z, uint32_t mask, bool whole);

extern template uint32_t depthStencilSpan<4>(const OutputState&, bool, uint32_t*, const uint32_t*, uint32_t,
                                             bool);
extern template uint32_t depthStencilSpan<8>(const OutputState&, bool, uint32_t*, const uint32_t*, uint32_t,
                                             bool);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H

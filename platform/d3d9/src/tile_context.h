// The tile context is what the raster, pixel and output stages are handed
// to draw one tile: the tile's pixels, the targets, and the side tables of
// the frame that the recorded triangles name by index (draw states,
// attribute blocks, pixel constants and sampler views). It owns nothing:
// the tile runner fills it from the frame for each tile, and it stays valid
// while that tile runs.
#ifndef VELMORA_PLATFORM_D3D9_TILE_CONTEXT_H
#define VELMORA_PLATFORM_D3D9_TILE_CONTEXT_H

#include <stdint.h>

#include "d3d9/src/frame.h"

namespace swd3d {

class Surface;

struct TileContext {
    PixelRect rect;                // the tile's pixels, inside the targets
    Surface* color = nullptr;      // the targets; either may be null
    Surface* depth = nullptr;
    const DrawState* drawStates = nullptr;
    const float* const* attributeBlocks = nullptr;  // where each segment's attributes start
    const float* constantFloats = nullptr;          // every block of pixel constants
    const SamplerView* samplerViews = nullptr;      // every block of sampler views

    const DrawState& drawState(uint32_t index) const { return drawStates[index]; }
    const float* attributes(uint32_t offset) const {
        return attributeBlocks[offset >> kSegmentAttributeShift] + (offset & (kSegmentAttributeFloats - 1));
    }
    const float (*constants(uint32_t block) const)[4] {
        return reinterpret_cast<const float(*)[4]>(constantFloats + block);
    }
    const SamplerView* samplers(uint32_t block) const { return samplerViews + block; }
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_TILE_CONTEXT_H

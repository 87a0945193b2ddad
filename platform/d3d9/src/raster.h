#ifndef VELMORA_PLATFORM_D3D9_RASTER_H
#define VELMORA_PLATFORM_D3D9_RASTER_H

#include "d3d9/src/tile_context.h"

namespace swd3d {

// Rasterizes the part of a triangle that lies inside the context's tile.
void rasterizeTriangle(const TileContext& context, const Triangle& triangle);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_RASTER_H

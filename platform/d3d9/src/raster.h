#ifndef VELMORA_PLATFORM_D3D9_RASTER_H
#define VELMORA_PLATFORM_D3D9_RASTER_H

#include "d3d9/src/frame.h"

namespace swd3d {

// Rasterizes the part of a triangle that lies inside one tile.
void rasterizeTriangle(const Frame& frame, const Triangle& triangle, const PixelRect& tile);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_RASTER_H

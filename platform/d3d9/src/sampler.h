// Texture sampling for the shader machine: 2D textures with point, linear
// and trilinear filtering, the five address modes and mip selection from the
// coordinates' differences across each 2 x 2 quad.
#ifndef VELMORA_PLATFORM_D3D9_SAMPLER_H
#define VELMORA_PLATFORM_D3D9_SAMPLER_H

#include "shader_simd.h"

namespace swd3d {

// Samples `sampler` at the kLanes coordinates (u, v), laid out as quads.
// lodBias, when not null, is added per lane to the level of detail (texldb).
// out receives the four channels as the program reads them. Vectors travel
// by pointer so that callers compiled for any target agree on the call.
void sample2D(const SamplerView& sampler, const vf8* u, const vf8* v, const vf8* lodBias,
              vf8 out[4]);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SAMPLER_H

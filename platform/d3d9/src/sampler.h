// Texture sampling for the shader machine: 2D, cube and volume textures with point, linear
// and trilinear filtering, the five address modes and mip selection from the
// coordinates' differences across each 2 x 2 quad.
//
// The general lookup handles every state and defines the results.
// prepareSampler picks, once per sampler state, a lookup specialised for it
// that gives the general lookup's results bit for bit where there is no
// per-lane bias: the wrapped one for the common case (linear filtering in
// an 8-bit format, wrapping on both axes, power-of-two levels), which reads
// one level (or, trilinear, two) per quad, and elsewhere, where the
// processor has AVX2, the general lookup compiled for the sampler's key of
// format, filtering and address modes.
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

// Samples a cube texture along the directions (x, y, z), and a volume
// texture at (u, v, w), in the same lane layout and with the same bias as
// sample2D. A sampler whose texture is of another type, or that has none,
// reads (0, 0, 0, 1), as every lookup does.
void sampleCube(const SamplerView& sampler, const vf8* x, const vf8* y, const vf8* z, const vf8* lodBias,
                vf8 out[4]);
void sampleVolume(const SamplerView& sampler, const vf8* u, const vf8* v, const vf8* w, const vf8* lodBias,
                  vf8 out[4]);

// texldd: the same lookups with the level of detail taken from the given
// screen-space gradients of the coordinates instead of the differences
// across each quad. dx and dy hold the coordinates' steps per pixel along
// screen x and y ((u, v), or (x, y, z) and (u, v, w)); the level of detail
// is the one the implicit lookup computes for a quad whose right and lower
// neighbours of the first pixel lie those steps away, so each quad takes
// the gradients of its first lane. Everything else is the implicit lookup.
void sampleGradients2D(const SamplerView& sampler, const vf8* u, const vf8* v, const vf8 dx[2], const vf8 dy[2],
                       vf8 out[4]);
void sampleGradientsCube(const SamplerView& sampler, const vf8* x, const vf8* y, const vf8* z, const vf8 dx[3],
                         const vf8 dy[3], vf8 out[4]);
void sampleGradientsVolume(const SamplerView& sampler, const vf8* u, const vf8* v, const vf8* w, const vf8 dx[3],
                           const vf8 dy[3], vf8 out[4]);

// The lookups sample2D chooses between, open to tests. The wrapped lookups
// serve a sampler prepared for them and return false, leaving out to the
// general lookup, where a level needs what they lack. The AVX2 version may
// run only where processorHasAvx2().
void sampleGeneral(const SamplerView& sampler, const vf8* u, const vf8* v, const vf8* lodBias, vf8 out[4]);
bool sampleWrappedBaseline(const SamplerView& sampler, const vf8* u, const vf8* v, vf8 out[4]);
bool sampleWrappedAvx2(const SamplerView& sampler, const vf8* u, const vf8* v, vf8 out[4]);
bool processorHasAvx2();

// The lookup prepareSampler stores for a sampler the wrapped lookup serves
// (lookup is its texels::Lookup), in the AVX2 version or the one for any
// x86-64: the wrapped lookup, or the general one where it leaves a level.
SamplerLookup wrappedLookup(uint8_t lookup, bool avx2);

// The general lookup in SamplerLookup's form, for samplers without one.
void sampleGeneralLookup(const SamplerView& sampler, const float* u, const float* v, float* out);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SAMPLER_H

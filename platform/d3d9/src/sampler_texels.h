// What both of the sampler's lookups share: how 8-bit texels read as the
// program sees them, the level of detail of each 2 x 2 quad and the mip
// levels it picks. Both lookups go through these same steps in the same
// order, so wherever the wrapped lookup applies it gives the general
// lookup's results bit for bit.
#ifndef VELMORA_PLATFORM_D3D9_SAMPLER_TEXELS_H
#define VELMORA_PLATFORM_D3D9_SAMPLER_TEXELS_H

#include "shader_math.h"

#include <d3d9.h>

namespace swd3d {
namespace texels {

// The filter constants the device stores in SamplerView (D3DTEXF_*): every
// filter from linear on filters linearly.
inline bool isLinear(uint32_t filter) { return filter >= D3DTEXF_LINEAR; }

// The lookups prepareSampler chooses from, as SamplerView::lookup holds them:
// the general one, or the wrapped one in an 8-bit format.
enum Lookup : uint8_t { kGeneral = 0, kWrappedArgb, kWrappedXrgb, kWrappedV8U8 };

// How texels are stored and read: the 8-bit formats each have their own
// lookup so that channels they lack cost nothing; the float formats share one.
enum class Texels { Argb, Xrgb, V8U8, Float };

// The channels a format stores; the others read a constant that filtering
// leaves unchanged.
constexpr int storedChannels(Texels k) {
    return k == Texels::Argb || k == Texels::Float ? 4 : k == Texels::Xrgb ? 3 : 2;
}

// Converts packed 8-bit texels (V8U8 in the low 16 bits) to the four
// channels a program sees.
template <Texels K>
SWD3D_INLINE void convert(vi8 texel, vf8 out[4]) {
    if (K == Texels::V8U8) {
        // U in the low byte, V in the high byte, both signed; -128 and
        // -127 both read -1.
        vi8 u = (vi8)((vu8)texel << 24) >> 24;
        vi8 v = (vi8)((vu8)texel << 16) >> 24;
        vf8 scale = splat(1.0f / 127.0f);
        out[0] = vmax(toFloat(u) * scale, splat(-1.0f));
        out[1] = vmax(toFloat(v) * scale, splat(-1.0f));
        out[2] = splat(1.0f);
        out[3] = splat(1.0f);
    } else {
        vf8 scale = splat(1.0f / 255.0f);
        vi8 byte = splati(255);
        out[0] = toFloat((texel >> 16) & byte) * scale;
        out[1] = toFloat((texel >> 8) & byte) * scale;
        out[2] = toFloat(texel & byte) * scale;
        out[3] = K == Texels::Argb ? toFloat((vi8)((vu8)texel >> 24)) * scale : splat(1.0f);
    }
}

// Bilinear filtering of the four texels around each lane: across each row by
// wu, then down by wv, channel by channel.
template <Texels K>
SWD3D_INLINE void bilinear(const vf8 c00[4], const vf8 c10[4], const vf8 c01[4], const vf8 c11[4], vf8 wu,
                           vf8 wv, vf8 out[4]) {
    for (int ch = 0; ch < 4; ++ch) {
        if (ch >= storedChannels(K)) {
            out[ch] = c00[ch];
            continue;
        }
        vf8 top = c00[ch] + (c10[ch] - c00[ch]) * wu;
        vf8 bottom = c01[ch] + (c11[ch] - c01[ch]) * wu;
        out[ch] = top + (bottom - top) * wv;
    }
}

// Trilinear filtering: the lookup in the next level blended in by `weight`.
template <Texels K>
SWD3D_INLINE void blendLevels(vf8 out[4], const vf8 next[4], vf8 weight) {
    for (int ch = 0; ch < storedChannels(K); ++ch) out[ch] = out[ch] + (next[ch] - out[ch]) * weight;
}

// The level of detail of each of the two quads: log2 of the longer of the
// two screen-space steps, measured in texels of the most detailed level,
// plus the sampler's bias. The steps are those from the quad's first pixel
// to its right and lower neighbours.
SWD3D_INLINE void quadLevelsOfDetail(const SamplerView& s, const TextureView& texture, vf8 u, vf8 v,
                                     float lod[kLanes / 4]) {
    static_assert(kLanes / 4 == 2, "two quads' logarithms share one vector");
    typedef float vf4 __attribute__((vector_size(16)));
    // Lanes: the x steps of quads 0 and 1, then their y steps.
    const vf4 du = (__builtin_shufflevector(u, u, 1, 5, 2, 6) - __builtin_shufflevector(u, u, 0, 4, 0, 4)) *
                   float(texture.levels[0].width);
    const vf4 dv = (__builtin_shufflevector(v, v, 1, 5, 2, 6) - __builtin_shufflevector(v, v, 0, 4, 0, 4)) *
                   float(texture.levels[0].height);
    const vf4 lengths = du * du + dv * dv;
    const vd4 longest = {lengths[0] > lengths[2] ? lengths[0] : lengths[2],
                         lengths[1] > lengths[3] ? lengths[1] : lengths[3], 0.0, 0.0};
    const vd4 logs = log2d(longest);
    for (int q = 0; q < kLanes / 4; ++q) lod[q] = 0.5f * float(logs[q]) + s.mipLodBias;
}

// The levels one level of detail reads between `first` and `last`, and the
// weight of level1 against level0 (0 unless the mip filter is linear).
// Magnification (not positive, or NaN) reads the most detailed level.
struct MipChoice {
    int level0;
    int level1;
    float weight;
};

SWD3D_INLINE MipChoice chooseLevels(float lod, uint32_t mipFilter, int first, int last) {
    if (mipFilter == D3DTEXF_NONE) return {first, first, 0.0f};
    float clamped = lod < float(last) ? lod : float(last);
    clamped = clamped >= float(first) ? clamped : float(first);
    if (lod != lod) clamped = float(first);
    // The clamped level is not negative, so truncation is its floor.
    if (mipFilter == D3DTEXF_POINT) {
        int level = int(clamped + 0.5f);
        return {level < last ? level : last, 0, 0.0f};
    }
    const int level0 = int(clamped);
    return {level0 < last ? level0 : last, level0 + 1 < last ? level0 + 1 : last, clamped - float(level0)};
}

}  // namespace texels
}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SAMPLER_TEXELS_H

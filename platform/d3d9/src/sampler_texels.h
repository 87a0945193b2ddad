// What both of the sampler's lookups share: how 8-bit texels read as the
// program sees them, the level of detail of each 2 x 2 quad and the mip
// levels it picks. Both lookups go through these same steps in the same
// order, so wherever the wrapped lookup applies it gives the general
// lookup's results bit for bit.
#ifndef VELMORA_PLATFORM_D3D9_SAMPLER_TEXELS_H
#define VELMORA_PLATFORM_D3D9_SAMPLER_TEXELS_H

#include "shader_simd.h"

#include <float.h>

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

// Filtering works on texels as stored: the 8-bit channels as whole numbers,
// scaled to what the program sees once the lookup is done. These are the
// scales; the channels a format lacks are the constant 1 throughout.
template <Texels K>
constexpr float texelScale() {
    return K == Texels::V8U8 ? 1.0f / 127.0f : K == Texels::Float ? 1.0f : 1.0f / 255.0f;
}

template <Texels K>
SWD3D_INLINE void scaleTexels(vf8 out[4]) {
    if (K == Texels::Float) return;
    for (int ch = 0; ch < storedChannels(K); ++ch) out[ch] = out[ch] * splat(texelScale<K>());
}

// One channel of 8-bit texels (V8U8 in the low 16 bits), as stored.
template <Texels K>
SWD3D_INLINE vf8 channel(vi8 texel, int ch) {
    if (ch >= storedChannels(K)) return splat(1.0f);
    if (K == Texels::V8U8) {
        // U in the low byte, V in the high byte, both signed; -128 reads as
        // -127, so that both read -1.
        const vi8 byte = ch == 0 ? (vi8)((vu8)texel << 24) >> 24 : (vi8)((vu8)texel << 16) >> 24;
        const vi8 lowest = splati(-127);
        return toFloat(byte > lowest ? byte : lowest);
    }
    if (ch == 3) return toFloat((vi8)((vu8)texel >> 24));
    return toFloat((texel >> (16 - 8 * ch)) & splati(255));
}

// Unpacks 8-bit texels into the four channels, as stored.
template <Texels K>
SWD3D_INLINE void convert(vi8 texel, vf8 out[4]) {
    for (int ch = 0; ch < 4; ++ch) out[ch] = channel<K>(texel, ch);
}

// Bilinear filtering of one channel of the four texels around each lane:
// across each row by wu, then down by wv.
SWD3D_INLINE vf8 bilinearChannel(vf8 c00, vf8 c10, vf8 c01, vf8 c11, vf8 wu, vf8 wv) {
    const vf8 top = c00 + (c10 - c00) * wu;
    const vf8 bottom = c01 + (c11 - c01) * wu;
    return top + (bottom - top) * wv;
}

// Bilinear filtering of the four channels; the channels a format lacks are
// constant in all four texels.
template <Texels K>
SWD3D_INLINE void bilinear(const vf8 c00[4], const vf8 c10[4], const vf8 c01[4], const vf8 c11[4], vf8 wu,
                           vf8 wv, vf8 out[4]) {
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = ch < storedChannels(K) ? bilinearChannel(c00[ch], c10[ch], c01[ch], c11[ch], wu, wv) : c00[ch];
}

// Trilinear filtering: the lookup in the next level blended in by `weight`.
template <Texels K>
SWD3D_INLINE void blendLevels(vf8 out[4], const vf8 next[4], vf8 weight) {
    for (int ch = 0; ch < storedChannels(K); ++ch) out[ch] = out[ch] + (next[ch] - out[ch]) * weight;
}

typedef float vf4 __attribute__((vector_size(16)));
typedef int32_t vi4 __attribute__((vector_size(16)));

SWD3D_INLINE vf4 select4(vi4 mask, vf4 a, vf4 b) { return (vf4)(((vi4)a & mask) | ((vi4)b & ~mask)); }

// log2 of x >= 0 in four lanes: the exponent, plus the logarithm of the
// mantissa taken into [sqrt(1/2), sqrt(2)) as m = 1 + f, f times a
// polynomial in f fitted to log2(1 + f) / f there (within 1e-6 of log2 m).
// The polynomial is evaluated in pairs of terms (f^2 and f^4 apart) rather
// than one term after the other, so that its chain of dependent steps is
// short. Powers of two come out exact; 0 gives -inf, infinity and NaN stay
// as they are.
SWD3D_INLINE vf4 log2Lanes(vf4 x) {
    // Denormals are scaled into the normal range first.
    const vi4 tiny = x < FLT_MIN;
    const vi4 bits = (vi4)select4(tiny, x * 0x1p23f, x);
    vi4 exponent = (bits >> 23) - 127 - (tiny & 23);
    vf4 m = (vf4)((bits & 0x7FFFFF) | 0x3F800000);
    const vi4 high = m > 1.41421356f;
    m = select4(high, m * 0.5f, m);
    exponent = exponent - high;
    const vf4 f = m - 1.0f, f2 = f * f, f4 = f2 * f2;
    const vf4 terms01 = f * -7.213640398e-01f + 1.442696432e+00f;
    const vf4 terms23 = f * -3.593506528e-01f + 4.806291469e-01f;
    const vf4 terms46 = (f * -2.695062744e-01f + 2.956336003e-01f) + f2 * 1.721287307e-01f;
    const vf4 series = (terms01 + f2 * terms23) + f4 * terms46;
    const vf4 result = __builtin_convertvector(exponent, vf4) + f * series;
    const vf4 negativeInfinity = vf4{} - __builtin_inff();
    return select4((x != x) | (x == __builtin_inff()), x, select4(x == 0.0f, negativeInfinity, result));
}

// The level of detail of each of the two quads, in lanes 0 and 1 (and again
// in 2 and 3): log2 of the longer of the two screen-space steps, measured in
// texels of the most detailed level, plus the sampler's bias. The steps are
// those from the quad's first pixel to its right and lower neighbours.
SWD3D_INLINE vf4 quadLevelsOfDetail(const SamplerView& s, const TextureView& texture, vf8 u, vf8 v) {
    static_assert(kLanes / 4 == 2, "two quads' levels of detail share one vector");
    // Lanes: the x steps of quads 0 and 1, then their y steps.
    const vf4 du = (__builtin_shufflevector(u, u, 1, 5, 2, 6) - __builtin_shufflevector(u, u, 0, 4, 0, 4)) *
                   float(texture.levels[0].width);
    const vf4 dv = (__builtin_shufflevector(v, v, 1, 5, 2, 6) - __builtin_shufflevector(v, v, 0, 4, 0, 4)) *
                   float(texture.levels[0].height);
    const vf4 lengths = du * du + dv * dv;
    const vf4 other = __builtin_shufflevector(lengths, lengths, 2, 3, 0, 1);
    // The squared lengths: half their logarithm is that of the lengths.
    return log2Lanes(lengths > other ? lengths : other) * 0.5f + s.mipLodBias;
}

// The levels four levels of detail read between `first` and `last`, and the
// weights of level1 against level0 (0 unless the mip filter is linear).
// Magnification (not positive, or NaN) reads the most detailed level.
struct MipChoice {
    vi4 level0;
    vi4 level1;
    vf4 weight;
};

SWD3D_INLINE MipChoice chooseLevels(vf4 lod, uint32_t mipFilter, int first, int last) {
    const vi4 firstLevel = vi4{} + first, lastLevel = vi4{} + last;
    if (mipFilter == D3DTEXF_NONE) return {firstLevel, firstLevel, vf4{}};
    const vf4 low = vf4{} + float(first), high = vf4{} + float(last);
    vf4 clamped = lod < high ? lod : high;
    clamped = clamped >= low ? clamped : low;
    clamped = lod == lod ? clamped : low;
    // The clamped level is not negative, so truncation is its floor.
    if (mipFilter == D3DTEXF_POINT) {
        const vi4 nearest = __builtin_convertvector(clamped + 0.5f, vi4);
        const vi4 level = nearest < lastLevel ? nearest : lastLevel;
        return {level, level, vf4{}};
    }
    const vi4 below = __builtin_convertvector(clamped, vi4), above = below + 1;
    return {below < lastLevel ? below : lastLevel, above < lastLevel ? above : lastLevel,
            clamped - __builtin_convertvector(below, vf4)};
}

}  // namespace texels
}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SAMPLER_TEXELS_H

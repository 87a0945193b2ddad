// 2D texture sampling in eight lanes: the entry point, the preparation of a
// sampler's states and the general lookup, which serves every state.
//
// The general lookup computes one sample in three steps: the level of detail
// per quad from the coordinate differences, then per lane the mip level(s)
// and the filter (magnification or minification), then one bilinear-or-point
// lookup per level used, blended by the fractional level for trilinear
// filtering. Coordinates arrive reduced into a small range per address mode,
// so every texel index below stays small and is clamped into its level
// before use: no coordinate, however large or NaN, reads outside a level.
#include "sampler.h"

#include "sampler_texels.h"

#include <string.h>

namespace swd3d {
namespace {

using namespace texels;

int bytesPerTexel(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R32F: return 4;
        case D3DFMT_V8U8: return 2;
        case D3DFMT_G32R32F: return 8;
        case D3DFMT_A32B32G32R32F: return 16;
        default: return 0;
    }
}

// The lanes' view of one mip level each: its size and rows. `shared` is the
// level's data when every lane reads the same level, null otherwise.
struct LevelLanes {
    vi8 width, height, pitch;
    const uint8_t* shared;
    const uint8_t* data[kLanes];
};

// A coordinate brought into the range its address mode repeats over, with
// NaN replaced by 0, so that texel indices computed from it stay small.
SWD3D_INLINE vf8 reduceCoordinate(vf8 u, uint32_t mode) {
    if (mode == D3DTADDRESS_MIRROR) u = u - splat(2.0f) * vfloor(u * splat(0.5f));
    else if (mode != D3DTADDRESS_CLAMP && mode != D3DTADDRESS_BORDER && mode != D3DTADDRESS_MIRRORONCE)
        u = u - vfloor(u);
    u = select(u == u, u, splat(0.0f));
    return vmax(vmin(u, splat(3.0f)), splat(-3.0f));
}

// Maps texel index x of a level `size` texels wide into [0, size - 1] per
// address mode; outside gets the lanes that read the border colour instead.
// Wrapped indices come from coordinates reduced into [0, 1], so they lie in
// [-1, size + 1]; where every level read is a power of two wide (pow2), the
// wrap is the index's low bits, which give the same texel there.
SWD3D_INLINE vi8 addressTexel(vi8 x, vi8 size, uint32_t mode, vi8* outside, bool pow2 = false) {
    vi8 zero = splati(0), last = size - splati(1);
    if (pow2 && mode == D3DTADDRESS_WRAP) return x & last;
    switch (mode) {
        case D3DTADDRESS_MIRROR: {
            vi8 period = size + size;
            x = selecti(x < zero, splati(-1) - x, x);
            x = selecti(x >= period, x - period, x);
            x = selecti(x >= size, period - splati(1) - x, x);
            break;
        }
        case D3DTADDRESS_CLAMP:
            break;
        case D3DTADDRESS_BORDER:
            *outside = *outside | (x < zero) | (x > last);
            break;
        case D3DTADDRESS_MIRRORONCE:
            x = selecti(x < zero, splati(-1) - x, x);
            break;
        default:  // wrap
            x = selecti(x < zero, x + size, x);
            x = selecti(x >= size, x - size, x);
            break;
    }
    return clampi(x, zero, last);
}

// Loads one value of type T per lane from the lane's level at its byte offset.
template <class T>
SWD3D_INLINE vi8 loadTexels(const LevelLanes& level, const int32_t offsets[kLanes]) {
    auto at = [&](const uint8_t* p) {
        T t;
        memcpy(&t, p, sizeof t);
        return int32_t(t);
    };
    if (level.shared) return intLanesOf([&](int i) { return at(level.shared + offsets[i]); });
    return intLanesOf([&](int i) { return at(level.data[i] + offsets[i]); });
}

// Reads the texel (x, y) of each lane's level and converts it to the four
// channels a program sees; `bpp` is the bytes per texel.
template <Texels K>
SWD3D_INLINE void fetch(const LevelLanes& level, int bpp, vi8 x, vi8 y, vf8 out[4]) {
    alignas(32) int32_t offsets[kLanes];
    store8i(offsets, y * level.pitch + x * splati(bpp));
    if (K == Texels::Argb || K == Texels::Xrgb) {
        convert<K>(loadTexels<uint32_t>(level, offsets), out);
    } else if (K == Texels::V8U8) {
        convert<K>(loadTexels<uint16_t>(level, offsets), out);
    } else {
        // Float formats: R, then G, B, A in memory; missing channels read 1.
        const int channels = bpp / 4;
        for (int ch = 0; ch < 4; ++ch) {
            if (ch >= channels) {
                out[ch] = splat(1.0f);
                continue;
            }
            out[ch] = lanesOf([&](int i) {
                float f;
                memcpy(&f, (level.shared ? level.shared : level.data[i]) + offsets[i] + 4 * ch, 4);
                return f;
            });
        }
    }
}

// The border colour as the texels of a format are filtered: what the
// program sees, divided by the scale of the channels the format stores.
template <Texels K>
SWD3D_INLINE void borderColor(uint32_t color, vf8 out[4]) {
    const uint32_t bytes[4] = {(color >> 16) & 255, (color >> 8) & 255, color & 255, color >> 24};
    for (int ch = 0; ch < 4; ++ch) {
        const float seen = float(bytes[ch]) * (1.0f / 255.0f);
        out[ch] = splat(ch >= storedChannels(K) || K == Texels::Float ? seen
                        : K == Texels::V8U8 ? seen * 127.0f
                                            : float(bytes[ch]));
    }
}

// Which lanes filter bilinearly: all, none, or those of the mask.
enum class Filtering { Point, Linear, Mixed };

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The address modes on u and v (those of the sampler, or constants where a
// keyed lookup fixes them) and whether wrapping may take an index's low bits.
struct Addressing {
    uint32_t u, v;
    bool pow2;
};

SWD3D_INLINE Addressing addressingOf(const SamplerView& s) { return {s.addressU, s.addressV, false}; }

// One lookup per lane in the lane's own level: bilinear where `linear` is set,
// nearest texel elsewhere.
template <Texels K>
SWD3D_INLINE void sampleLevelAddressed(const SamplerView& s, Addressing address, const TextureView& texture,
                                       const int32_t levelOf[kLanes], Filtering filtering, vi8 linear, vf8 u,
                                       vf8 v, vf8 out[4], const int32_t* sliceOf = nullptr) {
    const int bpp = bytesPerTexel(texture.format);
    // Usually every lane reads the same level; then its sizes are broadcast.
    LevelLanes level;
    bool oneLevel = true;
    for (int i = 1; i < kLanes; ++i) oneLevel &= levelOf[i] == levelOf[0];
    if (sliceOf) {
        // Each lane reads its own slice (or cube face), already in range.
        for (int i = 0; i < kLanes; ++i) {
            const TextureLevel& l = texture.levels[levelOf[i]];
            level.data[i] = l.data + l.slicePitch * size_t(sliceOf[i]);
        }
        level.width = intLanesOf([&](int i) { return texture.levels[levelOf[i]].width; });
        level.height = intLanesOf([&](int i) { return texture.levels[levelOf[i]].height; });
        level.pitch = intLanesOf([&](int i) { return texture.levels[levelOf[i]].pitch; });
        level.shared = nullptr;
    } else if (oneLevel) {
        const TextureLevel& l = texture.levels[levelOf[0]];
        level.width = splati(l.width);
        level.height = splati(l.height);
        level.pitch = splati(l.pitch);
        level.shared = l.data;
    } else {
        for (int i = 0; i < kLanes; ++i) level.data[i] = texture.levels[levelOf[i]].data;
        level.width = intLanesOf([&](int i) { return texture.levels[levelOf[i]].width; });
        level.height = intLanesOf([&](int i) { return texture.levels[levelOf[i]].height; });
        level.pitch = intLanesOf([&](int i) { return texture.levels[levelOf[i]].pitch; });
        level.shared = nullptr;
    }

    // Texel space: point takes floor(u * w), linear the two texels around
    // u * w - 0.5.
    vf8 tu = u * toFloat(level.width);
    vf8 tv = v * toFloat(level.height);
    if (filtering != Filtering::Point) {
        vf8 half = filtering == Filtering::Linear ? splat(0.5f) : select(linear, splat(0.5f), splat(0.0f));
        tu = tu - half;
        tv = tv - half;
    }
    vf8 fu = vfloor(tu), fv = vfloor(tv);
    vi8 x0 = truncToInt(fu), y0 = truncToInt(fv);
    vi8 x1 = x0 + splati(1), y1 = y0 + splati(1);
    const vf8 wu = tu - fu, wv = tv - fv;
    vi8 outsideX0 = splati(0), outsideX1 = splati(0), outsideY0 = splati(0), outsideY1 = splati(0);
    x0 = addressTexel(x0, level.width, address.u, &outsideX0, address.pow2);
    x1 = addressTexel(x1, level.width, address.u, &outsideX1, address.pow2);
    y0 = addressTexel(y0, level.height, address.v, &outsideY0, address.pow2);
    y1 = addressTexel(y1, level.height, address.v, &outsideY1, address.pow2);
    const bool anyBorder = address.u == D3DTADDRESS_BORDER || address.v == D3DTADDRESS_BORDER;

    vf8 border[4];
    if (anyBorder) borderColor<K>(s.borderColor, border);
    vf8 c00[4];
    fetch<K>(level, bpp, x0, y0, c00);
    if (anyBorder)
        for (int ch = 0; ch < 4; ++ch) c00[ch] = select(outsideX0 | outsideY0, border[ch], c00[ch]);
    if (filtering == Filtering::Point) {
        for (int ch = 0; ch < 4; ++ch) out[ch] = c00[ch];
        return;
    }

    vf8 c10[4], c01[4], c11[4];
    fetch<K>(level, bpp, x1, y0, c10);
    fetch<K>(level, bpp, x0, y1, c01);
    fetch<K>(level, bpp, x1, y1, c11);
    if (anyBorder) {
        for (int ch = 0; ch < 4; ++ch) {
            c10[ch] = select(outsideX1 | outsideY0, border[ch], c10[ch]);
            c01[ch] = select(outsideX0 | outsideY1, border[ch], c01[ch]);
            c11[ch] = select(outsideX1 | outsideY1, border[ch], c11[ch]);
        }
    }
    // Channels the format does not store are constant in all four texels,
    // unless some of them read the border colour.
    vf8 blended[4];
    if (anyBorder) bilinear<Texels::Float>(c00, c10, c01, c11, wu, wv, blended);
    else bilinear<K>(c00, c10, c01, c11, wu, wv, blended);
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = filtering == Filtering::Linear ? blended[ch] : select(linear, blended[ch], c00[ch]);
}

template <Texels K>
SWD3D_INLINE void sampleLevel(const SamplerView& s, const TextureView& texture, const int32_t levelOf[kLanes],
                              Filtering filtering, vi8 linear, vf8 u, vf8 v, vf8 out[4],
                              const int32_t* sliceOf = nullptr) {
    sampleLevelAddressed<K>(s, addressingOf(s), texture, levelOf, filtering, linear, u, v, out, sliceOf);
}

// The lookups of one sample in its format: the first level of each lane,
// then, where trilinear filtering weights it, the next.
template <Texels K>
SWD3D_INLINE void sampleLevels(const SamplerView& s, Addressing address, const TextureView& texture,
                               const int32_t level0[kLanes], const int32_t level1[kLanes], vf8 weight, bool blend,
                               Filtering filtering, vi8 linear, vf8 u, vf8 v, vf8 out[4]) {
    sampleLevelAddressed<K>(s, address, texture, level0, filtering, linear, u, v, out);
    if (blend) {
        vf8 next[4];
        sampleLevelAddressed<K>(s, address, texture, level1, filtering, linear, u, v, next);
        blendLevels<K>(out, next, weight);
    }
    scaleTexels<K>(out);
}

// The leading levels that hold texels, and of those the most detailed one
// the sampler allows and the last one it may read; false when there are none.
bool levelRange(const SamplerView& s, int* first, int* last, TextureType type = kTexture2D) {
    const TextureView* texture = s.texture;
    if (!texture || texture->type != type || bytesPerTexel(texture->format) == 0) return false;
    // Without a mip filter, none beyond the most detailed level allowed.
    int levelCount = texture->levelCount < kMaxTextureLevels ? texture->levelCount : kMaxTextureLevels;
    if (s.mipFilter == D3DTEXF_NONE && s.maxMipLevel < uint32_t(levelCount)) levelCount = int(s.maxMipLevel) + 1;
    int lastLevel = -1;
    while (lastLevel + 1 < levelCount) {
        const TextureLevel& l = texture->levels[lastLevel + 1];
        if (!l.data || l.width <= 0 || l.height <= 0 || l.depth <= 0) break;
        ++lastLevel;
    }
    if (lastLevel < 0) return false;
    // Compared unsigned: a most detailed level beyond the chain is its last.
    *first = s.maxMipLevel < uint32_t(lastLevel) ? int(s.maxMipLevel) : lastLevel;
    *last = lastLevel;
    return true;
}

SWD3D_INLINE void opaqueBlack(vf8 out[4]) {
    out[0] = out[1] = out[2] = splat(0.0f);
    out[3] = splat(1.0f);
}

// What one sample reads, worked out before any texel is: whether lanes
// filter linearly, the mip levels of each lane and the weight of the second.
struct LevelPlan {
    Filtering filtering;
    vi8 linear;
    alignas(32) int32_t level0[kLanes];
    alignas(32) int32_t level1[kLanes];
    vf8 weight;
    bool blend;  // some lane weights its second level
};

// `quadLod` gives the two quads' levels of detail (quadLevelsOfDetail's
// form); it is asked only where the level of detail decides something.
// The filtering of a sampler's lanes from its minification and
// magnification filters.
SWD3D_INLINE Filtering filteringOf(const SamplerView& s) {
    return isLinear(s.minFilter) && isLinear(s.magFilter) ? Filtering::Linear
           : !isLinear(s.minFilter) && !isLinear(s.magFilter) ? Filtering::Point
                                                              : Filtering::Mixed;
}

// `filtering` is filteringOf(s), or the same as a constant.
template <class QuadLod>
SWD3D_INLINE void planLevels(const SamplerView& s, Filtering filtering, int firstLevel, int lastLevel,
                             const vf8* lodBias, QuadLod quadLod, LevelPlan* plan) {
    // Without mip levels to choose between and with one filter for both
    // magnification and minification, the level of detail decides nothing.
    vf8 lodv = splat(0.0f);
    if (s.mipFilter != D3DTEXF_NONE || filtering == Filtering::Mixed) {
        const vf4 lod = quadLod();
        lodv = __builtin_shufflevector(lod, lod, 0, 0, 0, 0, 1, 1, 1, 1);
        if (lodBias) lodv = lodv + *lodBias;
    }

    // Magnification where the level of detail is not positive (NaN counts as
    // magnification); the mip filter picks the levels and their weight.
    vi8 minify = lodv > splat(0.0f);
    plan->filtering = filtering;
    plan->linear = selecti(minify, splati(isLinear(s.minFilter) ? -1 : 0), splati(isLinear(s.magFilter) ? -1 : 0));
    const MipChoice low = chooseLevels(__builtin_shufflevector(lodv, lodv, 0, 1, 2, 3), s.mipFilter,
                                       firstLevel, lastLevel);
    const MipChoice high = chooseLevels(__builtin_shufflevector(lodv, lodv, 4, 5, 6, 7), s.mipFilter,
                                        firstLevel, lastLevel);
    store8i(plan->level0, __builtin_shufflevector(low.level0, high.level0, 0, 1, 2, 3, 4, 5, 6, 7));
    store8i(plan->level1, __builtin_shufflevector(low.level1, high.level1, 0, 1, 2, 3, 4, 5, 6, 7));
    plan->weight = __builtin_shufflevector(low.weight, high.weight, 0, 1, 2, 3, 4, 5, 6, 7);
    // Trilinear: blend towards the next level where the weight is not 0.
    plan->blend = anyLane(plan->weight != splat(0.0f));
}

// ---- Cube textures ----------------------------------------------------------
//
// A direction (x, y, z) reads the face of its component of largest
// magnitude; at a tie X goes before Y and Y before Z, and a component of
// either zero counts as positive. The other two components, divided by the
// major one's magnitude, give the face's (s, t) in [-1, 1], oriented as
// each face is seen from the cube's centre:
//   +X: s = -z, t = -y    -X: s = +z, t = -y
//   +Y: s = +x, t = +z    -Y: s = +x, t = -z
//   +Z: s = +x, t = -y    -Z: s = -x, t = -y
// and (u, v) = ((s + 1) / 2, (t + 1) / 2) is filtered within the face as a
// 2D texture is, clamped at the face's edges whatever the address modes
// say. The level of detail is the 2D one of (u, v), with all four lanes of
// a quad projected onto the face of the quad's first lane, so that a quad
// across an edge measures its real step rather than the jump between faces.

// The face each lane's direction reads (D3DCUBEMAP_FACES).
SWD3D_INLINE vi8 cubeFaces(vf8 x, vf8 y, vf8 z) {
    const vf8 ax = vabs(x), ay = vabs(y), az = vabs(z);
    const vi8 xMajor = (ax >= ay) & (ax >= az);
    const vi8 yMajor = ~xMajor & (ay >= az);
    const vi8 negative = selecti(xMajor, (vi8)(x < splat(0.0f)), selecti(yMajor, (vi8)(y < splat(0.0f)),
                                                                            (vi8)(z < splat(0.0f))));
    const vi8 axis = selecti(xMajor, splati(0), selecti(yMajor, splati(2), splati(4)));
    return axis + (negative & splati(1));
}

// (u, v) of each lane's direction on the face given for it.
SWD3D_INLINE void cubeFaceCoordinates(vi8 face, vf8 x, vf8 y, vf8 z, vf8* u, vf8* v) {
    const vi8 onX = face < splati(2), onY = ~onX & (face < splati(4)), onZ = face >= splati(4);
    const vi8 odd = (face & splati(1)) != splati(0);
    const vf8 major = vabs(select(onX, x, select(onY, y, z)));
    // s: -z, +z, x, x, x, -x; t: -y, -y, z, -z, -y, -y.
    vf8 sc = select(onX, z, x);
    sc = select((onX & ~odd) | (onZ & odd), -sc, sc);
    vf8 tc = select(onY, z, -y);
    tc = select(onY & odd, -tc, tc);
    const vf8 inverse = splat(1.0f) / major;
    *u = sc * inverse * splat(0.5f) + splat(0.5f);
    *v = tc * inverse * splat(0.5f) + splat(0.5f);
}

template <Texels K>
SWD3D_INLINE void sampleCubeLevels(const SamplerView& s, const TextureView& texture, const LevelPlan& plan,
                                   const int32_t faces[kLanes], vf8 u, vf8 v, vf8 out[4]) {
    sampleLevel<K>(s, texture, plan.level0, plan.filtering, plan.linear, u, v, out, faces);
    if (plan.blend) {
        vf8 next[4];
        sampleLevel<K>(s, texture, plan.level1, plan.filtering, plan.linear, u, v, next, faces);
        blendLevels<K>(out, next, plan.weight);
    }
    scaleTexels<K>(out);
}

// ---- Volume textures --------------------------------------------------------
//
// (u, v, w) addresses a level as a stack of 2D slices: each slice is read
// as a 2D level is, and linear filtering blends the two slices around
// w * depth - 0.5 as it blends two texels; ADDRESSW maps slices as ADDRESSU
// maps columns. The level of detail is log2 of the longer screen step of
// (u, v, w) measured in texels of the most detailed level.

SWD3D_INLINE vf4 quadLevelsOfDetail3(const SamplerView& s, const TextureView& texture, vf8 u, vf8 v, vf8 w) {
    const TextureLevel& top = texture.levels[0];
    const vf4 du = (__builtin_shufflevector(u, u, 1, 5, 2, 6) - __builtin_shufflevector(u, u, 0, 4, 0, 4)) *
                   float(top.width);
    const vf4 dv = (__builtin_shufflevector(v, v, 1, 5, 2, 6) - __builtin_shufflevector(v, v, 0, 4, 0, 4)) *
                   float(top.height);
    const vf4 dw = (__builtin_shufflevector(w, w, 1, 5, 2, 6) - __builtin_shufflevector(w, w, 0, 4, 0, 4)) *
                   float(top.depth);
    const vf4 lengths = du * du + dv * dv + dw * dw;
    const vf4 other = __builtin_shufflevector(lengths, lengths, 2, 3, 0, 1);
    return log2Lanes(lengths > other ? lengths : other) * 0.5f + s.mipLodBias;
}

// One volume lookup in each lane's level: the slice(s) around w, each
// filtered in 2D, then blended along w where the lane filters linearly.
template <Texels K>
SWD3D_INLINE void sampleVolumeLevel(const SamplerView& s, const TextureView& texture, const int32_t levelOf[kLanes],
                                    Filtering filtering, vi8 linear, vf8 u, vf8 v, vf8 w, vf8 out[4]) {
    const vi8 depth = intLanesOf([&](int i) { return texture.levels[levelOf[i]].depth; });
    vf8 tw = w * toFloat(depth);
    if (filtering != Filtering::Point)
        tw = tw - (filtering == Filtering::Linear ? splat(0.5f) : select(linear, splat(0.5f), splat(0.0f)));
    const vf8 fw = vfloor(tw);
    const vf8 ww = tw - fw;
    vi8 outside0 = splati(0), outside1 = splati(0);
    const vi8 z = truncToInt(fw);
    alignas(32) int32_t slice0[kLanes], slice1[kLanes];
    store8i(slice0, addressTexel(z, depth, s.addressW, &outside0));
    store8i(slice1, addressTexel(z + splati(1), depth, s.addressW, &outside1));
    const bool border = s.addressW == D3DTADDRESS_BORDER;
    vf8 borderTexel[4];
    if (border) borderColor<K>(s.borderColor, borderTexel);

    sampleLevel<K>(s, texture, levelOf, filtering, linear, u, v, out, slice0);
    if (border)
        for (int ch = 0; ch < 4; ++ch) out[ch] = select(outside0, borderTexel[ch], out[ch]);
    if (filtering == Filtering::Point) return;
    vf8 next[4];
    sampleLevel<K>(s, texture, levelOf, filtering, linear, u, v, next, slice1);
    if (border)
        for (int ch = 0; ch < 4; ++ch) next[ch] = select(outside1, borderTexel[ch], next[ch]);
    // The channels a format lacks may differ between the slices only where
    // one of them is the border's.
    for (int ch = 0; ch < 4; ++ch) {
        if (!border && ch >= storedChannels(K)) continue;
        const vf8 blended = out[ch] + (next[ch] - out[ch]) * ww;
        out[ch] = filtering == Filtering::Linear ? blended : select(linear, blended, out[ch]);
    }
}

template <Texels K>
SWD3D_INLINE void sampleVolumeLevels(const SamplerView& s, const TextureView& texture, const LevelPlan& plan,
                                     vf8 u, vf8 v, vf8 w, vf8 out[4]) {
    sampleVolumeLevel<K>(s, texture, plan.level0, plan.filtering, plan.linear, u, v, w, out);
    if (plan.blend) {
        vf8 next[4];
        sampleVolumeLevel<K>(s, texture, plan.level1, plan.filtering, plan.linear, u, v, w, next);
        blendLevels<K>(out, next, plan.weight);
    }
    scaleTexels<K>(out);
}

// A 2D lookup in format K: the general lookup's steps, with the filtering
// and the addressing either the sampler's (the general lookup) or constants
// equal to them (a keyed lookup), which the compiler folds into the steps.
template <Texels K>
SWD3D_INLINE void sample2DWith(const SamplerView& s, Filtering filtering, Addressing address, int firstLevel,
                               int lastLevel, vf8 u, vf8 v, const vf8* lodBias, vf8 out[4]) {
    const TextureView& texture = *s.texture;
    LevelPlan plan;
    planLevels(s, filtering, firstLevel, lastLevel, lodBias, [&] { return quadLevelsOfDetail(s, texture, u, v); },
               &plan);
    u = reduceCoordinate(u, address.u);
    v = reduceCoordinate(v, address.v);
    sampleLevels<K>(s, address, texture, plan.level0, plan.level1, plan.weight, plan.blend, filtering,
                    plan.linear, u, v, out);
}

// ---- Keyed lookups -----------------------------------------------------------
//
// A 2D lookup for each key of states that shape the lookup's steps: the
// texel format, the filtering (from the minification and magnification
// filters), the address mode when both axes share it (or the sampler's
// own, when they differ) and, for wrapping, whether every level read is a
// power of two. prepareSampler picks one once per sampler state. Each is
// the general lookup's template with those states as constants, so it
// computes the same operations, bit for bit, without testing the states.

// The address modes a keyed lookup fixes: 0 for the sampler's own, the
// D3DTADDRESS_* value of both axes, or kWrapPow2.
constexpr uint32_t kWrapPow2 = 6;
constexpr int kAddressKeys = 7;

template <Texels K, Filtering F, uint32_t A>
SWD3D_INLINE void keyedLookupWith(const SamplerView& s, const float* u, const float* v, float* out) {
    const Addressing address = A == 0           ? addressingOf(s)
                               : A == kWrapPow2 ? Addressing{D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, true}
                                                : Addressing{A, A, false};
    const vf8 uv = load8(u), vv = load8(v);
    sample2DWith<K>(s, F, address, s.firstLevel, s.lastLevel, uv, vv, nullptr, reinterpret_cast<vf8*>(out));
}

#if defined(__x86_64__)
#define SWD3D_KEYED_TARGET __attribute__((target("avx2")))
#else
#define SWD3D_KEYED_TARGET
#endif

// The keyed lookups run only where the processor has AVX2 (elsewhere the
// general lookup serves every state): one copy each.
template <Texels K, Filtering F, uint32_t A>
SWD3D_KEYED_TARGET void keyedLookup(const SamplerView& s, const float* u, const float* v, float* out) {
    keyedLookupWith<K, F, A>(s, u, v, out);
}

template <Texels K, Filtering F>
SamplerLookup keyedLookupOf(uint32_t address) {
    static constexpr SamplerLookup lookups[kAddressKeys] = {
        keyedLookup<K, F, 0>, keyedLookup<K, F, 1>, keyedLookup<K, F, 2>,        keyedLookup<K, F, 3>,
        keyedLookup<K, F, 4>, keyedLookup<K, F, 5>, keyedLookup<K, F, kWrapPow2>};
    return lookups[address];
}

template <Texels K>
SamplerLookup keyedLookupOf(Filtering filtering, uint32_t address) {
    switch (filtering) {
        case Filtering::Point: return keyedLookupOf<K, Filtering::Point>(address);
        case Filtering::Linear: return keyedLookupOf<K, Filtering::Linear>(address);
        default: return keyedLookupOf<K, Filtering::Mixed>(address);
    }
}

// The keyed lookup of a sampler whose levels first .. used hold texels.
SamplerLookup keyedLookupFor(const SamplerView& s, int first, int used) {
    uint32_t address = 0;
    if (s.addressU == s.addressV && s.addressU >= D3DTADDRESS_WRAP && s.addressU <= D3DTADDRESS_MIRRORONCE)
        address = s.addressU;
    if (address == D3DTADDRESS_WRAP) {
        bool pow2 = true;
        for (int level = first; level <= used; ++level) {
            const TextureLevel& l = s.texture->levels[level];
            pow2 &= isPowerOfTwo(l.width) && isPowerOfTwo(l.height);
        }
        if (pow2) address = kWrapPow2;
    }
    const Filtering filtering = filteringOf(s);
    switch (s.texture->format) {
        case D3DFMT_A8R8G8B8: return keyedLookupOf<Texels::Argb>(filtering, address);
        case D3DFMT_X8R8G8B8: return keyedLookupOf<Texels::Xrgb>(filtering, address);
        case D3DFMT_V8U8: return keyedLookupOf<Texels::V8U8>(filtering, address);
        default: return keyedLookupOf<Texels::Float>(filtering, address);
    }
}

// The processor decides once, when the program loads, which lookups run.
const bool kHasAvx2 = processorHasAvx2();

}  // namespace

void prepareSampler(SamplerView* s) {
    int first = 0, last = 0;
    s->sample = nullptr;
    s->lookup = kGeneral;
    s->firstLevel = s->lastLevel = 0;
    if (!levelRange(*s, &first, &last)) return;
    s->firstLevel = uint8_t(first);
    s->lastLevel = uint8_t(last);
    // The levels a lookup may read.
    const int used = s->mipFilter == D3DTEXF_NONE ? first : last;
    if (kHasAvx2) s->sample = keyedLookupFor(*s, first, used);
    // The wrapped lookup: linear filtering whatever the level of detail,
    // wrapping on both axes and power-of-two sizes in every level it may read.
    if (!isLinear(s->minFilter) || !isLinear(s->magFilter) || s->addressU != D3DTADDRESS_WRAP ||
        s->addressV != D3DTADDRESS_WRAP)
        return;
    for (int level = first; level <= used; ++level) {
        const TextureLevel& l = s->texture->levels[level];
        if (!isPowerOfTwo(l.width) || !isPowerOfTwo(l.height)) return;
    }
    switch (s->texture->format) {
        case D3DFMT_A8R8G8B8: s->lookup = kWrappedArgb; break;
        case D3DFMT_X8R8G8B8: s->lookup = kWrappedXrgb; break;
        case D3DFMT_V8U8: s->lookup = kWrappedV8U8; break;
        default: break;
    }
    if (s->lookup != kGeneral) s->sample = wrappedLookup(s->lookup, kHasAvx2);
}

SWD3D_MULTIVERSION
void sampleGeneral(const SamplerView& s, const vf8* u, const vf8* v, const vf8* lodBias, vf8 out[4]) {
    int firstLevel = 0, lastLevel = 0;
    if (!levelRange(s, &firstLevel, &lastLevel)) return opaqueBlack(out);
    const Filtering filtering = filteringOf(s);
    const Addressing address = addressingOf(s);
    switch (s.texture->format) {
        case D3DFMT_A8R8G8B8:
            return sample2DWith<Texels::Argb>(s, filtering, address, firstLevel, lastLevel, *u, *v, lodBias, out);
        case D3DFMT_X8R8G8B8:
            return sample2DWith<Texels::Xrgb>(s, filtering, address, firstLevel, lastLevel, *u, *v, lodBias, out);
        case D3DFMT_V8U8:
            return sample2DWith<Texels::V8U8>(s, filtering, address, firstLevel, lastLevel, *u, *v, lodBias, out);
        default:
            return sample2DWith<Texels::Float>(s, filtering, address, firstLevel, lastLevel, *u, *v, lodBias, out);
    }
}

namespace {

// A cube lookup whose quads take their level of detail from quadLod(face),
// the face of each quad's first lane: the implicit lookup and the one with
// given gradients differ only there.
template <class QuadLod>
SWD3D_INLINE void sampleCubeWith(const SamplerView& s, vf8 x, vf8 y, vf8 z, const vf8* lodBias, QuadLod quadLod,
                                 vf8 out[4]) {
    int firstLevel = 0, lastLevel = 0;
    if (!levelRange(s, &firstLevel, &lastLevel, kTextureCube)) return opaqueBlack(out);
    const TextureView* texture = s.texture;
    const vi8 face = cubeFaces(x, y, z);
    vf8 u, v;
    cubeFaceCoordinates(face, x, y, z, &u, &v);
    LevelPlan plan;
    planLevels(s, filteringOf(s), firstLevel, lastLevel, lodBias,
               [&] { return quadLod(__builtin_shufflevector(face, face, 0, 0, 0, 0, 4, 4, 4, 4)); }, &plan);
    // Within a face every address mode is clamp.
    SamplerView clamped = s;
    clamped.addressU = clamped.addressV = D3DTADDRESS_CLAMP;
    u = reduceCoordinate(u, D3DTADDRESS_CLAMP);
    v = reduceCoordinate(v, D3DTADDRESS_CLAMP);
    alignas(32) int32_t faces[kLanes];
    store8i(faces, face);
    switch (texture->format) {
        case D3DFMT_A8R8G8B8: sampleCubeLevels<Texels::Argb>(clamped, *texture, plan, faces, u, v, out); break;
        case D3DFMT_X8R8G8B8: sampleCubeLevels<Texels::Xrgb>(clamped, *texture, plan, faces, u, v, out); break;
        case D3DFMT_V8U8: sampleCubeLevels<Texels::V8U8>(clamped, *texture, plan, faces, u, v, out); break;
        default: sampleCubeLevels<Texels::Float>(clamped, *texture, plan, faces, u, v, out); break;
    }
}

// A volume lookup whose quads take their level of detail from quadLod().
template <class QuadLod>
SWD3D_INLINE void sampleVolumeWith(const SamplerView& s, vf8 u, vf8 v, vf8 w, const vf8* lodBias, QuadLod quadLod,
                                   vf8 out[4]) {
    int firstLevel = 0, lastLevel = 0;
    if (!levelRange(s, &firstLevel, &lastLevel, kTextureVolume)) return opaqueBlack(out);
    const TextureView* texture = s.texture;
    LevelPlan plan;
    planLevels(s, filteringOf(s), firstLevel, lastLevel, lodBias, quadLod, &plan);
    u = reduceCoordinate(u, s.addressU);
    v = reduceCoordinate(v, s.addressV);
    w = reduceCoordinate(w, s.addressW);
    switch (texture->format) {
        case D3DFMT_A8R8G8B8: sampleVolumeLevels<Texels::Argb>(s, *texture, plan, u, v, w, out); break;
        case D3DFMT_X8R8G8B8: sampleVolumeLevels<Texels::Xrgb>(s, *texture, plan, u, v, w, out); break;
        case D3DFMT_V8U8: sampleVolumeLevels<Texels::V8U8>(s, *texture, plan, u, v, w, out); break;
        default: sampleVolumeLevels<Texels::Float>(s, *texture, plan, u, v, w, out); break;
    }
}

}  // namespace

SWD3D_MULTIVERSION
void sampleCube(const SamplerView& s, const vf8* xIn, const vf8* yIn, const vf8* zIn, const vf8* lodBias,
                vf8 out[4]) {
    const vf8 x = *xIn, y = *yIn, z = *zIn;
    sampleCubeWith(s, x, y, z, lodBias,
                   [&](vi8 quadFace) SWD3D_INLINE_LAMBDA {
                       vf8 qu, qv;
                       cubeFaceCoordinates(quadFace, x, y, z, &qu, &qv);
                       return quadLevelsOfDetail(s, *s.texture, qu, qv);
                   },
                   out);
}

SWD3D_MULTIVERSION
void sampleVolume(const SamplerView& s, const vf8* uIn, const vf8* vIn, const vf8* wIn, const vf8* lodBias,
                  vf8 out[4]) {
    const vf8 u = *uIn, v = *vIn, w = *wIn;
    sampleVolumeWith(s, u, v, w, lodBias, [&] { return quadLevelsOfDetail3(s, *s.texture, u, v, w); }, out);
}

void sampleGeneralLookup(const SamplerView& s, const float* u, const float* v, float* out) {
    const vf8 uv = load8(u), vv = load8(v);
    sampleGeneral(s, &uv, &vv, nullptr, reinterpret_cast<vf8*>(out));
}

void sample2D(const SamplerView& s, const vf8* u, const vf8* v, const vf8* lodBias, vf8 out[4]) {
    if (s.sample && !lodBias)
        return s.sample(s, reinterpret_cast<const float*>(u), reinterpret_cast<const float*>(v),
                        reinterpret_cast<float*>(out));
    sampleGeneral(s, u, v, lodBias, out);
}

void sampleTexture2D(const SamplerView& sampler, const float* u, const float* v,
                     const float* lodBias, Lanes4* result) {
    vf8 out[4];
    vf8 bias = lodBias ? load8(lodBias) : splat(0.0f);
    vf8 uv = load8(u), vv = load8(v);
    sample2D(sampler, &uv, &vv, lodBias ? &bias : nullptr, out);
    for (int ch = 0; ch < 4; ++ch) store8(result->v[ch], out[ch]);
}

// ---- Explicit gradients (texldd) ---------------------------------------------
//
// The lookups above with each quad's level of detail computed from given
// gradients: coordinates are made up for a quad whose first pixel sits at
// the first lane's coordinates and whose right and lower neighbours lie one
// step of dx and dy away, and the implicit level of detail of that quad is
// taken. The coordinates looked up are the lanes' own.
namespace {

// Lanes of each quad: c, c + dx, c + dy, c + dx + dy, from the quad's first lane.
SWD3D_INLINE vf8 quadFromGradients(vf8 c, vf8 dx, vf8 dy) {
    const vf8 base = __builtin_shufflevector(c, c, 0, 0, 0, 0, 4, 4, 4, 4);
    const vf8 sx = __builtin_shufflevector(dx, dx, 0, 0, 0, 0, 4, 4, 4, 4);
    const vf8 sy = __builtin_shufflevector(dy, dy, 0, 0, 0, 0, 4, 4, 4, 4);
    const vf8 zero = splat(0.0f);
    const vi8 right = intLanesOf([](int i) { return (i & 1) ? -1 : 0; });
    const vi8 lower = intLanesOf([](int i) { return (i & 2) ? -1 : 0; });
    return base + select(right, sx, zero) + select(lower, sy, zero);
}

template <Texels K>
SWD3D_INLINE void sample2DGradientsWith(const SamplerView& s, int firstLevel, int lastLevel, vf8 u, vf8 v, vf8 qu,
                                        vf8 qv, vf8 out[4]) {
    const TextureView& texture = *s.texture;
    const Filtering filtering = filteringOf(s);
    const Addressing address = addressingOf(s);
    LevelPlan plan;
    planLevels(s, filtering, firstLevel, lastLevel, nullptr, [&] { return quadLevelsOfDetail(s, texture, qu, qv); },
               &plan);
    u = reduceCoordinate(u, address.u);
    v = reduceCoordinate(v, address.v);
    sampleLevels<K>(s, address, texture, plan.level0, plan.level1, plan.weight, plan.blend, filtering,
                    plan.linear, u, v, out);
}

}  // namespace

SWD3D_MULTIVERSION
void sampleGradients2D(const SamplerView& s, const vf8* u, const vf8* v, const vf8 dx[2], const vf8 dy[2],
                       vf8 out[4]) {
    int firstLevel = 0, lastLevel = 0;
    if (!levelRange(s, &firstLevel, &lastLevel)) return opaqueBlack(out);
    const vf8 qu = quadFromGradients(*u, dx[0], dy[0]), qv = quadFromGradients(*v, dx[1], dy[1]);
    switch (s.texture->format) {
        case D3DFMT_A8R8G8B8: return sample2DGradientsWith<Texels::Argb>(s, firstLevel, lastLevel, *u, *v, qu, qv, out);
        case D3DFMT_X8R8G8B8: return sample2DGradientsWith<Texels::Xrgb>(s, firstLevel, lastLevel, *u, *v, qu, qv, out);
        case D3DFMT_V8U8: return sample2DGradientsWith<Texels::V8U8>(s, firstLevel, lastLevel, *u, *v, qu, qv, out);
        default: return sample2DGradientsWith<Texels::Float>(s, firstLevel, lastLevel, *u, *v, qu, qv, out);
    }
}

SWD3D_MULTIVERSION
void sampleGradientsCube(const SamplerView& s, const vf8* xIn, const vf8* yIn, const vf8* zIn, const vf8 dx[3],
                         const vf8 dy[3], vf8 out[4]) {
    const vf8 x = *xIn, y = *yIn, z = *zIn;
    sampleCubeWith(s, x, y, z, nullptr,
                   [&](vi8 quadFace) SWD3D_INLINE_LAMBDA {
                       // The made-up quad projected onto the face of its first lane.
                       vf8 qu, qv;
                       cubeFaceCoordinates(quadFace, quadFromGradients(x, dx[0], dy[0]),
                                           quadFromGradients(y, dx[1], dy[1]), quadFromGradients(z, dx[2], dy[2]),
                                           &qu, &qv);
                       return quadLevelsOfDetail(s, *s.texture, qu, qv);
                   },
                   out);
}

SWD3D_MULTIVERSION
void sampleGradientsVolume(const SamplerView& s, const vf8* uIn, const vf8* vIn, const vf8* wIn, const vf8 dx[3],
                           const vf8 dy[3], vf8 out[4]) {
    const vf8 u = *uIn, v = *vIn, w = *wIn;
    const vf8 qu = quadFromGradients(u, dx[0], dy[0]), qv = quadFromGradients(v, dx[1], dy[1]),
              qw = quadFromGradients(w, dx[2], dy[2]);
    sampleVolumeWith(s, u, v, w, nullptr, [&] { return quadLevelsOfDetail3(s, *s.texture, qu, qv, qw); }, out);
}

}  // namespace swd3d

// The wrapped lookup: linear filtering of 8-bit textures that wrap on both
// axes and have power-of-two levels, the common case of every textured
// surface. prepareSampler has already checked the states and worked out the
// levels, so a call goes straight to the texels.
//
// The level of detail is the quad's, so each quad reads one level (two when
// trilinear filtering weights the next), and wrapping is a mask of the
// texel index. The steps and their order are the general lookup's, so the
// results are the same bit for bit; what differs is how texels are fetched:
// one load per lane and row brings both of the lane's texels in that row,
// but where a lane's pair wraps to the row's first texel or a level is one
// texel wide.
// The AVX2 version and the one for any x86-64 compute the same IEEE
// operations.
#include "sampler.h"

#include "sampler_texels.h"

#include <string.h>

namespace swd3d {
namespace {

using namespace texels;

// Texel loads: `rows` holds the level data of each of the two quads,
// `offsets` the byte offset of each lane's texels. Gathers cost by the
// element, and on the processors at hand more than single loads: each lane
// is one load, its offset taken from the vector two at a time.
typedef uint64_t vq4 __attribute__((vector_size(32)));

template <class T>
SWD3D_INLINE T loadAt(const uint8_t* const rows[2], int quad, uint64_t offset) {
    T t;
    memcpy(&t, rows[quad] + uint32_t(offset), sizeof t);
    return t;
}

// The 32 bits at each lane's offset.
SWD3D_INLINE vi8 loadTexels(const uint8_t* const rows[2], vi8 offsets) {
    const vq4 q = (vq4)offsets;
    auto at = [&](int quad, uint64_t offset) { return int32_t(loadAt<uint32_t>(rows, quad, offset)); };
    return vi8{at(0, q[0]), at(0, q[0] >> 32), at(0, q[1]), at(0, q[1] >> 32),
               at(1, q[2]), at(1, q[2] >> 32), at(1, q[3]), at(1, q[3] >> 32)};
}

// The 32 bits at each lane's offset and the 32 after them, as one 64-bit
// load: lanes 0, 1, 4, 5 in one vector and 2, 3, 6, 7 in the other, which
// places each 128-bit half's texels where one shuffle a vector sorts them
// into lane order.
SWD3D_INLINE void loadPairs(const uint8_t* const rows[2], vi8 offsets, vi8* left, vi8* right) {
    const vq4 q = (vq4)offsets;
    auto at = [&](int quad, uint64_t offset) { return loadAt<uint64_t>(rows, quad, offset); };
    const vf8 a = (vf8)vq4{at(0, q[0]), at(0, q[0] >> 32), at(1, q[2]), at(1, q[2] >> 32)};
    const vf8 b = (vf8)vq4{at(0, q[1]), at(0, q[1] >> 32), at(1, q[3]), at(1, q[3] >> 32)};
    *left = (vi8)__builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
    *right = (vi8)__builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}

// Floor and the tests of masks for any x86-64.
struct Baseline {
    static SWD3D_INLINE vf8 floor(vf8 x) { return vfloor(x); }
    static SWD3D_INLINE bool any(vi8 mask) { return anyLane(mask); }
    static SWD3D_INLINE bool zero(int x) { return x == 0; }
};

#if defined(__x86_64__)
// The same with AVX2 rounding and tests. They are written as assembly
// because the compiler's own forms must sit in a function compiled for AVX2
// themselves, and these are inlined through templates compiled for any
// target into the one function that is.
struct Avx2 {
    static SWD3D_INLINE vf8 floor(vf8 x) {
        vf8 r;
        __asm__("vroundps $9, %[x], %[r]" : [r] "=x"(r) : [x] "x"(x));
        return r;
    }
    static SWD3D_INLINE bool any(vi8 mask) {
        bool set;
        __asm__("vptest %[m], %[m]" : "=@ccnz"(set) : [m] "x"(mask));
        return set;
    }
    // A test the compiler cannot see into: where it holds, the compiler
    // cannot swap the values it compared for one another.
    static SWD3D_INLINE bool zero(int x) {
        bool set;
        __asm__("test %[x], %[x]" : "=@ccz"(set) : [x] "r"(x));
        return set;
    }
};
#endif

// Two V8U8 texels a word, each byte with -128 read as -127.
typedef int8_t vb32 __attribute__((vector_size(32)));
SWD3D_INLINE vi8 pairsV8U8(vi8 pairs) {
    const vb32 bytes = (vb32)pairs, lowest = (vb32)splati(int32_t(0x81818181u));
    return (vi8)(bytes > lowest ? bytes : lowest);
}

// Lanes of quad 0 take a, those of quad 1 take b.
SWD3D_INLINE vi8 perQuad(int a, int b) {
    return __builtin_shufflevector(splati(a), splati(b), 0, 1, 2, 3, 12, 13, 14, 15);
}

// A bilinear lookup in one level per quad, at coordinates already reduced
// into [0, 1]. False where a V8U8 level is one texel wide: its pair loads
// below need two texels in a row.
template <class Isa, Texels K>
SWD3D_INLINE bool bilinearWrapped(const TextureView& texture, const int level[2], vf8 u, vf8 v, vf8 out[4]) {
    const TextureLevel& a = texture.levels[level[0]];
    const TextureLevel& b = texture.levels[level[1]];
    const bool narrow = a.width < 2 || b.width < 2;
    if (K == Texels::V8U8 && narrow) return false;
    const uint8_t* const rows[2] = {a.data, b.data};
    const bool one = level[0] == level[1];
    const vi8 width = one ? splati(a.width) : perQuad(a.width, b.width);
    const vi8 height = one ? splati(a.height) : perQuad(a.height, b.height);
    const vi8 pitch = one ? splati(a.pitch) : perQuad(a.pitch, b.pitch);

    // The two texels around u * w - 0.5 on each axis.
    vf8 tu = u * toFloat(width), tv = v * toFloat(height);
    tu = tu - splat(0.5f);
    tv = tv - splat(0.5f);
    const vf8 fu = Isa::floor(tu), fv = Isa::floor(tv);
    const vf8 wu = tu - fu, wv = tv - fv;
    const vi8 maskU = width - splati(1), maskV = height - splati(1);
    const vi8 x = truncToInt(fu), y = truncToInt(fv);
    const vi8 x0 = x & maskU;
    const vi8 y0 = y & maskV;
    const vi8 row0 = y0 * pitch;

    // The texels of the upper row at row0 in `rows`, those of the lower one
    // at lowerRow in lowerRows.
    vi8 topLeft, topRight, bottomLeft, bottomRight;
    auto fetch = [&](const uint8_t* const lowerRows[2], vi8 lowerRow) __attribute__((always_inline)) {
        if (K == Texels::V8U8) {
            // One 32-bit load per row holds both texels, except where the
            // pair wraps from the last texel to the first: there the load
            // ends at the last texel, and the first is loaded on its own.
            const vi8 wraps = x0 == maskU;
            const vi8 start = selecti(wraps, x0 - splati(1), x0) * splati(2);
            // Each row's pair stays in one word, the left texel in its low
            // half and the right one in its high half; where the pair wraps,
            // the word is put together from the two loads.
            const vi8 top = loadTexels(rows, row0 + start), bottom = loadTexels(lowerRows, lowerRow + start);
            topLeft = top, bottomLeft = bottom;
            if (Isa::any(wraps)) {
                const vu8 topFirst = (vu8)loadTexels(rows, row0) << 16;
                const vu8 bottomFirst = (vu8)loadTexels(lowerRows, lowerRow) << 16;
                topLeft = selecti(wraps, (vi8)(((vu8)top >> 16) | topFirst), top);
                bottomLeft = selecti(wraps, (vi8)(((vu8)bottom >> 16) | bottomFirst), bottom);
            }
        } else if (narrow) {
            // A level one texel wide has no pairs: each texel on its own.
            const vi8 column0 = x0 * splati(4), column1 = ((x + splati(1)) & maskU) * splati(4);
            topLeft = loadTexels(rows, row0 + column0);
            topRight = loadTexels(rows, row0 + column1);
            bottomLeft = loadTexels(lowerRows, lowerRow + column0);
            bottomRight = loadTexels(lowerRows, lowerRow + column1);
        } else {
            // The same with one 64-bit load per row and lane.
            const vi8 wraps = x0 == maskU;
            const vi8 start = selecti(wraps, x0 - splati(1), x0) * splati(4);
            loadPairs(rows, row0 + start, &topLeft, &topRight);
            loadPairs(lowerRows, lowerRow + start, &bottomLeft, &bottomRight);
            if (Isa::any(wraps)) {
                topLeft = selecti(wraps, topRight, topLeft);
                bottomLeft = selecti(wraps, bottomRight, bottomLeft);
                topRight = selecti(wraps, loadTexels(rows, row0), topRight);
                bottomRight = selecti(wraps, loadTexels(lowerRows, lowerRow), bottomRight);
            }
        }
    };
    // Unless the lower row wraps to the first in some lane, it lies one
    // pitch below the upper row: its loads take the upper row's offsets
    // from bases a pitch further on, so that the offsets are taken out of
    // their vector once for both rows.
    const vi8 wrapsV = y0 == maskV;
    if (Isa::any(wrapsV)) {
        fetch(rows, ((y + splati(1)) & maskV) * pitch);
    } else {
        const uint8_t* const below[2] = {a.data + a.pitch, b.data + b.pitch};
        fetch(below, row0);
    }
    if constexpr (K == Texels::V8U8) {
        // Both rows' pairs, U and V of the left and right texels in their
        // four bytes: -128 reads as -127 in all four at once, then each
        // byte is brought down with its sign.
        const vi8 top = pairsV8U8(topLeft), bottom = pairsV8U8(bottomLeft);
        auto byte = [](vi8 pair, int index) __attribute__((always_inline)) {
            return toFloat((vi8)((vu8)pair << (24 - 8 * index)) >> 24);
        };
        out[0] = bilinearChannel(byte(top, 0), byte(top, 2), byte(bottom, 0), byte(bottom, 2), wu, wv);
        out[1] = bilinearChannel(byte(top, 1), byte(top, 3), byte(bottom, 1), byte(bottom, 3), wu, wv);
        out[2] = out[3] = splat(1.0f);
        return true;
    }
    // Channel by channel, so that only one channel's four texels are
    // unpacked at a time and all stay in registers.
    for (int ch = 0; ch < 4; ++ch) {
        out[ch] = ch < storedChannels(K)
                      ? bilinearChannel(channel<K>(topLeft, ch), channel<K>(topRight, ch),
                                        channel<K>(bottomLeft, ch), channel<K>(bottomRight, ch), wu, wv)
                      : splat(1.0f);
    }
    return true;
}

// A coordinate wrapped into [0, 1], NaN (and infinity) read as 0.
template <class Isa>
SWD3D_INLINE vf8 wrapCoordinate(vf8 u) {
    u = u - Isa::floor(u);
    return select(u == u, u, splat(0.0f));
}

// The level each format's last lookup on this thread read in both quads.
thread_local int predictedLevel[4];

template <class Isa, Texels K>
SWD3D_INLINE bool sampleWrapped(const SamplerView& s, vf8 u, vf8 v, vf8 out[4]) {
    const TextureView& texture = *s.texture;
    MipChoice choice = {vi4{} + s.firstLevel, vi4{} + s.firstLevel, vf4{}};
    int level0[2] = {s.firstLevel, s.firstLevel}, level1[2] = {s.firstLevel, s.firstLevel};
    if (s.mipFilter != D3DTEXF_NONE) {
        choice = chooseLevels(quadLevelsOfDetail(s, texture, u, v), s.mipFilter, s.firstLevel, s.lastLevel);
        // The level of detail takes long to work out, and the texel
        // addresses wait for it. Both quads mostly read the level the last
        // lookup of this format read: tested against that guess, the levels
        // depend on a branch the processor predicts rather than on the
        // computation, so that the texel loads start while it runs.
        const int guess = predictedLevel[int(K)];
        if (Isa::zero((choice.level0[0] ^ guess) | (choice.level0[1] ^ guess))) {
            // Every mip filter but point (and none) blends two levels.
            const int next = s.mipFilter != D3DTEXF_POINT && guess < s.lastLevel ? guess + 1 : guess;
            level0[0] = level0[1] = guess;
            level1[0] = level1[1] = next;
        } else {
            predictedLevel[int(K)] = choice.level0[0];
            level0[0] = choice.level0[0], level0[1] = choice.level0[1];
            level1[0] = choice.level1[0], level1[1] = choice.level1[1];
        }
    }
    u = wrapCoordinate<Isa>(u);
    v = wrapCoordinate<Isa>(v);
    if (!bilinearWrapped<Isa, K>(texture, level0, u, v, out)) return false;
    if (choice.weight[0] == 0.0f && choice.weight[1] == 0.0f) {
        scaleTexels<K>(out);
        return true;
    }
    vf8 next[4];
    if (!bilinearWrapped<Isa, K>(texture, level1, u, v, next)) return false;
    blendLevels<K>(out, next, __builtin_shufflevector(choice.weight, choice.weight, 0, 0, 0, 0, 1, 1, 1, 1));
    scaleTexels<K>(out);
    return true;
}

template <class Isa>
SWD3D_INLINE bool sampleWrappedWith(const SamplerView& s, const vf8* u, const vf8* v, vf8 out[4]) {
    switch (s.lookup) {
        case kWrappedArgb: return sampleWrapped<Isa, Texels::Argb>(s, *u, *v, out);
        case kWrappedXrgb: return sampleWrapped<Isa, Texels::Xrgb>(s, *u, *v, out);
        case kWrappedV8U8: return sampleWrapped<Isa, Texels::V8U8>(s, *u, *v, out);
        default: return false;
    }
}

template <class Isa, Texels K>
SWD3D_INLINE void wrappedOrGeneral(const SamplerView& s, const float* u, const float* v, float* out) {
    // Both read before anything is written: out may be where u and v are.
    const vf8 uv = load8(u), vv = load8(v);
    vf8* channels = reinterpret_cast<vf8*>(out);
    if (sampleWrapped<Isa, K>(s, uv, vv, channels)) return;
    sampleGeneral(s, &uv, &vv, nullptr, channels);
}

template <Texels K>
void wrappedBaseline(const SamplerView& s, const float* u, const float* v, float* out) {
    wrappedOrGeneral<Baseline, K>(s, u, v, out);
}

#if defined(__x86_64__)
template <Texels K>
__attribute__((target("avx2"))) void wrappedAvx2(const SamplerView& s, const float* u, const float* v, float* out) {
    wrappedOrGeneral<Avx2, K>(s, u, v, out);
}
#else
template <Texels K>
void wrappedAvx2(const SamplerView& s, const float* u, const float* v, float* out) {
    wrappedOrGeneral<Baseline, K>(s, u, v, out);
}
#endif

}  // namespace

SamplerLookup wrappedLookup(uint8_t lookup, bool avx2) {
    switch (lookup) {
        case kWrappedArgb: return avx2 ? wrappedAvx2<Texels::Argb> : wrappedBaseline<Texels::Argb>;
        case kWrappedXrgb: return avx2 ? wrappedAvx2<Texels::Xrgb> : wrappedBaseline<Texels::Xrgb>;
        case kWrappedV8U8: return avx2 ? wrappedAvx2<Texels::V8U8> : wrappedBaseline<Texels::V8U8>;
        default: return nullptr;
    }
}

bool sampleWrappedBaseline(const SamplerView& s, const vf8* u, const vf8* v, vf8 out[4]) {
    return sampleWrappedWith<Baseline>(s, u, v, out);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool sampleWrappedAvx2(const SamplerView& s, const vf8* u, const vf8* v,
                                                        vf8 out[4]) {
    return sampleWrappedWith<Avx2>(s, u, v, out);
}

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool sampleWrappedAvx2(const SamplerView& s, const vf8* u, const vf8* v, vf8 out[4]) {
    return sampleWrappedBaseline(s, u, v, out);
}

bool processorHasAvx2() { return false; }
#endif

}  // namespace swd3d

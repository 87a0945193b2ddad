// The stencil and depth tests with their updates, on a row of up to eight
// adjacent depth-stencil elements at once in vector lanes. The functions
// and operations can be fixed when the code is compiled, for the common
// cases, or taken from the state as the row runs. Defined here so that it
// inlines into each processor-specific version of its callers.
#ifndef VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H
#define VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H

#include <stdint.h>
#include <string.h>

#include "d3d9/src/shader_simd.h"
#include "d3d9/src/state.h"

namespace swd3d {

// Rows of depth-stencil elements travel as vi8: eight elements (depth in
// the upper 24 bits, stencil in the lower 8), or eight depths, or a lane
// mask (0 or -1). Every value fits in 31 bits, so signed lanes compare them
// correctly.
SWD3D_INLINE vi8 loadDepthRow(const uint32_t* p) { return *reinterpret_cast<const vi8u*>(p); }
SWD3D_INLINE void storeDepthRow(uint32_t* p, vi8 v) { *reinterpret_cast<vi8u*>(p) = v; }

// The lane mask of the low eight bits of `bits`: lane l is -1 when bit l is set.
SWD3D_INLINE vi8 laneMaskOf(uint32_t bits) {
    const vi8 select = {1, 2, 4, 8, 16, 32, 64, 128};
    return ((vi8{} + int32_t(bits)) & select) != 0;
}

// Bit l set where lane l of a lane mask is -1. The two halves' sign bits go
// through the baseline processor's instruction, which every version has.
SWD3D_INLINE uint32_t bitsOfLaneMask(vi8 mask) {
    typedef float Half __attribute__((vector_size(16)));
    Half halves[2];
    memcpy(halves, &mask, sizeof mask);
    return uint32_t(__builtin_ia32_movmskps(halves[0])) | uint32_t(__builtin_ia32_movmskps(halves[1])) << 4;
}

// A compare function or stencil path fixed at compile time, or kAny to take
// it from the state at run time.
constexpr int kAny = 0;

namespace detail {

// a FUNC b in every lane.
template <int kFunc>
SWD3D_INLINE vi8 compareRow(uint32_t func, vi8 a, vi8 b) {
    return compareBy(kFunc == kAny ? func : uint32_t(kFunc), a, b, vi8{}, vi8{} - 1);
}

// op applied to the stencil values s (0..255) in every lane.
SWD3D_INLINE vi8 stencilOperationRow(uint32_t op, vi8 s, int32_t ref) {
    switch (op) {
        case D3DSTENCILOP_ZERO: return vi8{};
        case D3DSTENCILOP_REPLACE: return vi8{} + ref;
        // A true comparison is -1: subtracting it adds one.
        case D3DSTENCILOP_INCRSAT: return s - (s != 255);
        case D3DSTENCILOP_DECRSAT: return s + (s != 0);
        case D3DSTENCILOP_INVERT: return s ^ 0xFF;
        case D3DSTENCILOP_INCR: return (s + 1) & 0xFF;
        case D3DSTENCILOP_DECR: return (s - 1) & 0xFF;
        default: return s;
    }
}

}  // namespace detail

// How a draw's stencil behaves on one winding, from the cheapest case up
// (numbered from 1, so a template argument can also be kAny).
enum class StencilPath : uint8_t {
    Off = 1,     // no test and no writes: every fragment passes it
    Test,        // a test, no writes
    DepthFail,   // no test (ALWAYS), only the depth-fail operation writes
    Full,        // any test and any operations
};

// A stencil operation as arithmetic on a stored value s (0 .. 255):
// clamp(((s & keep) ^ flip) + add, low, high), whose low eight bits are
// the operation's result. KEEP, INVERT and the increments keep s, ZERO and
// REPLACE drop it; REPLACE and INVERT flip in the reference or all ones;
// the saturating forms clamp to 0 .. 255 and the wrapping ones let the
// value reach -1 or 256, whose low bits are the wrapped value. Every
// operation is then the same five steps, with no choice as the rows run.
struct StencilOpArithmetic {
    int32_t keep = 0xFF, flip = 0, add = 0, low = 0, high = 255;
};

inline StencilOpArithmetic stencilOpArithmeticOf(uint32_t op, int32_t replacement) {
    StencilOpArithmetic a;
    switch (op) {
        case D3DSTENCILOP_ZERO: a.keep = 0; break;
        case D3DSTENCILOP_REPLACE: a.keep = 0; a.flip = replacement & 0xFF; break;
        case D3DSTENCILOP_INCRSAT: a.add = 1; break;
        case D3DSTENCILOP_DECRSAT: a.add = -1; break;
        case D3DSTENCILOP_INVERT: a.flip = 0xFF; break;
        case D3DSTENCILOP_INCR: a.add = 1; a.low = -1; a.high = 256; break;
        case D3DSTENCILOP_DECR: a.add = -1; a.low = -1; a.high = 256; break;
        default: break;  // KEEP
    }
    return a;
}

// A compare function as three lane masks: ref FUNC s passes where ref < s
// and `less` is set, where they are equal and `equal` is, or where ref > s
// and `greater` is. D3DCMP_NEVER .. D3DCMP_ALWAYS less one are exactly
// those three bits.
struct CompareArithmetic {
    int32_t less = -1, equal = -1, greater = -1;
};

inline CompareArithmetic compareArithmeticOf(uint32_t func) {
    const uint32_t bits = func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? func - 1 : 7;
    CompareArithmetic c;
    c.less = (bits & 1) ? -1 : 0;
    c.equal = (bits & 2) ? -1 : 0;
    c.greater = (bits & 4) ? -1 : 0;
    return c;
}

// The depth-stencil state of a draw on one winding, reduced to what the
// row tests need.
struct DepthStencilTest {
    uint8_t depthFunc = D3DCMP_ALWAYS;  // ALWAYS with the depth test off
    bool depthWrite = false;
    StencilPath stencilPath = StencilPath::Off;
    StencilSide side;
    int32_t reference = 0;  // the reference as the test reads it, through readMask
    int32_t readMask = 0xFF;
    int32_t replacement = 0;  // the whole reference, which REPLACE writes
    int32_t writeMask = 0;  // 0 when no operation can change the stencil
    // The side's function and operations as arithmetic, for the
    // specialised row test.
    CompareArithmetic compare;
    StencilOpArithmetic onFail, onDepthFail, onPass;
};

// How a draw's stencil behaves on one side, from its state.
inline StencilPath stencilPathOf(bool stencil, const StencilSide& s, bool writeMaskZero) {
    if (!stencil) return StencilPath::Off;
    const bool writes = !writeMaskZero && (s.failOp != D3DSTENCILOP_KEEP || s.depthFailOp != D3DSTENCILOP_KEEP ||
                                           s.passOp != D3DSTENCILOP_KEEP);
    if (!writes) return s.func == D3DCMP_ALWAYS ? StencilPath::Off : StencilPath::Test;
    if (s.func == D3DCMP_ALWAYS && s.failOp == D3DSTENCILOP_KEEP && s.passOp == D3DSTENCILOP_KEEP)
        return StencilPath::DepthFail;
    return StencilPath::Full;
}

// A draw's early test on one winding, worked out once when the draw is
// recorded rather than for every triangle in every tile.
struct EarlyDrawTest {
    DepthStencilTest test;
    bool runs = false;  // false: every fragment passes and nothing is written
    uint8_t shape = 0;  // which compiled version of the block test runs it
    // A block the bounds settle one way or the other changes nothing: when
    // every fragment fails a test that writes nothing on failure, or passes
    // one that writes nothing on a pass.
    bool inertOnFail = false, inertOnPass = false;
};

// The test of a draw for triangles of the given winding.
inline DepthStencilTest depthStencilTestOf(const OutputState& out, bool counterClockwise) {
    DepthStencilTest test;
    if (out.depthTest) {
        test.depthFunc = out.depthFunc;
        test.depthWrite = out.depthWrite;
    }
    if (!out.stencil) return test;
    test.side = counterClockwise ? out.back : out.front;
    const StencilSide& s = test.side;
    test.stencilPath = stencilPathOf(true, s, out.stencilWriteMask == 0);
    const bool writes = test.stencilPath == StencilPath::DepthFail || test.stencilPath == StencilPath::Full;
    test.reference = out.stencilRef & out.stencilMask;
    test.readMask = out.stencilMask;
    test.replacement = out.stencilRef;
    test.writeMask = writes ? out.stencilWriteMask : 0;
    test.compare = compareArithmeticOf(s.func);
    test.onFail = stencilOpArithmeticOf(s.failOp, out.stencilRef);
    test.onDepthFail = stencilOpArithmeticOf(s.depthFailOp, out.stencilRef);
    test.onPass = stencilOpArithmeticOf(s.passOp, out.stencilRef);
    return test;
}

// Tests a row of elements `stored` against the fragment depths z where
// `covered` is set, and returns the lanes that passed both tests; *result
// gets the elements with the stencil operations and the depth write
// applied in the covered lanes and unchanged in the rest. The template
// arguments fix the depth function, the depth write (0 or 1) and the
// stencil path and function, each kAny to follow the test at run time.
template <int kDepthFunc, int kDepthWrite, int kStencilPath, int kStencilFunc>
SWD3D_INLINE vi8 depthStencilRow(const DepthStencilTest& test, vi8 stored, vi8 z,
                                            vi8 covered, vi8* result) {
    const StencilPath path = kStencilPath == kAny ? test.stencilPath : StencilPath(kStencilPath);
    const bool depthWrite = kDepthWrite == kAny ? test.depthWrite : kDepthWrite == 1;
    const vi8 depthPass =
        detail::compareRow<kDepthFunc>(test.depthFunc, z, vi8(vu8(stored) >> 8));
    const vi8 stencil = stored & 0xFF;
    vi8 stencilPass = vi8{} - 1;
    if (path == StencilPath::Test || path == StencilPath::Full)
        stencilPass = detail::compareRow<kStencilFunc>(test.side.func, vi8{} + test.reference,
                                                       stencil & test.readMask);
    vi8 element = stored;
    if (path == StencilPath::DepthFail || path == StencilPath::Full) {
        vi8 changed = detail::stencilOperationRow(test.side.depthFailOp, stencil, test.replacement);
        if (path == StencilPath::Full) {
            const vi8 onPass = detail::stencilOperationRow(test.side.passOp, stencil, test.replacement);
            const vi8 onFail = detail::stencilOperationRow(test.side.failOp, stencil, test.replacement);
            changed = depthPass ? onPass : changed;
            changed = stencilPass ? changed : onFail;
        } else {
            changed = depthPass ? stencil : changed;
        }
        element = (element & ~test.writeMask) | (changed & test.writeMask);
    }
    const vi8 passed = stencilPass & depthPass & covered;
    if (depthWrite) element = passed ? (z << 8) | (element & 0xFF) : element;
    *result = covered ? element : stored;
    return passed;
}

namespace detail {

SWD3D_INLINE vi8 stencilArithmeticRow(const StencilOpArithmetic& a, vi8 s) {
    vi8 t = ((s & a.keep) ^ a.flip) + a.add;
    const vi8 low = vi8{} + a.low, high = vi8{} + a.high;
    t = t < low ? low : t;
    return t > high ? high : t;
}

}  // namespace detail

// depthStencilRow with the depth function, the depth write and the stencil
// path fixed, and the stencil function and operations taken as arithmetic
// (CompareArithmetic, StencilOpArithmetic): one version for every state,
// with no choice in the rows. Gives what depthStencilRow gives.
template <int kDepthFunc, bool kDepthWrite, int kStencilPath>
SWD3D_INLINE vi8 depthStencilRowFixed(const DepthStencilTest& test, vi8 stored, vi8 z,
                                                 vi8 covered, vi8* result) {
    static_assert(kDepthFunc != kAny && kStencilPath != kAny, "everything fixed");
    constexpr StencilPath path = StencilPath(kStencilPath);
    const vi8 depthPass = detail::compareRow<kDepthFunc>(0, z, vi8(vu8(stored) >> 8));
    const vi8 stencil = stored & 0xFF;
    vi8 stencilPass = vi8{} - 1;
    if constexpr (path == StencilPath::Test || path == StencilPath::Full) {
        const vi8 ref = vi8{} + test.reference, value = stencil & test.readMask;
        stencilPass = ((ref < value) & test.compare.less) | ((ref == value) & test.compare.equal) |
                      ((ref > value) & test.compare.greater);
    }
    vi8 element = stored;
    if constexpr (path == StencilPath::DepthFail || path == StencilPath::Full) {
        vi8 changed = detail::stencilArithmeticRow(test.onDepthFail, stencil);
        if constexpr (path == StencilPath::Full) {
            const vi8 onPass = detail::stencilArithmeticRow(test.onPass, stencil);
            const vi8 onFail = detail::stencilArithmeticRow(test.onFail, stencil);
            changed = depthPass ? onPass : changed;
            changed = stencilPass ? changed : onFail;
        } else {
            changed = depthPass ? stencil : changed;
        }
        // The write mask has no bit above the stencil's eight.
        element = (element & ~test.writeMask) | (changed & test.writeMask);
    }
    const vi8 passed = stencilPass & depthPass & covered;
    if constexpr (kDepthWrite) element = passed ? (z << 8) | (element & 0xFF) : element;
    *result = covered ? element : stored;
    return passed;
}

// Whether a test can change the stored elements.
inline bool depthStencilWrites(const DepthStencilTest& test) { return test.depthWrite || test.writeMask != 0; }

// Tests the N elements starting at `elements` (bit l of mask: element l is
// covered) against the fragment depths z, applies the stencil operations
// and the depth write, and returns the mask of fragments that passed both
// tests. With `whole`, all N elements lie inside the surface and may be
// read and rewritten even where not covered.
template <int N>
SWD3D_INLINE uint32_t depthStencilSpan(const OutputState& out, bool counterClockwise, uint32_t* elements,
                                             const uint32_t* z, uint32_t mask, bool whole) {
    static_assert(N <= 8, "a span is at most one row of eight elements");
    const DepthStencilTest test = depthStencilTestOf(out, counterClockwise);
    const vi8 covered = laneMaskOf(mask & ((1u << N) - 1));
    vi8 stored = {}, depths = {};
    for (int l = 0; l < N; ++l) {
        if (whole || ((mask >> l) & 1)) stored[l] = int32_t(elements[l]);
        depths[l] = int32_t(z[l]);
    }
    vi8 result;
    const uint32_t passed =
        bitsOfLaneMask(depthStencilRow<kAny, kAny, kAny, kAny>(test, stored, depths, covered, &result));
    if (depthStencilWrites(test))
        for (int l = 0; l < N; ++l)
            if ((mask >> l) & 1) elements[l] = uint32_t(result[l]);
    return passed;
}

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_DEPTH_STENCIL_H

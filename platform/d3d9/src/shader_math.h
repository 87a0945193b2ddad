// exp2, log2 and pow over eight float lanes. exp2 and log2 are computed in
// double precision by fixed polynomial sequences and rounded once to float:
// they match the C library's float functions to within an ulp. Powers with
// whole and half-whole exponents multiply in single precision, the others
// go through exp2 and log2. Powers of two and the usual special values come
// out exact, and, being fixed sequences of IEEE operations, the results are
// bit-identical on every target the machine runs on.
#ifndef VELMORA_PLATFORM_D3D9_SHADER_MATH_H
#define VELMORA_PLATFORM_D3D9_SHADER_MATH_H

#include <float.h>

#include "shader_simd.h"

namespace swd3d {

typedef double vd4 __attribute__((vector_size(32)));
typedef int64_t vl4 __attribute__((vector_size(32)));
typedef uint64_t vq4 __attribute__((vector_size(32)));

SWD3D_INLINE vd4 splatd(double x) { return vd4{x, x, x, x}; }
SWD3D_INLINE vd4 selectd(vl4 mask, vd4 a, vd4 b) { return (vd4)(((vl4)a & mask) | ((vl4)b & ~mask)); }

// Widens four float lanes, starting at `first`, to doubles and back.
SWD3D_INLINE vd4 widen(vf8 x, int first) {
    return vd4{x[first], x[first + 1], x[first + 2], x[first + 3]};
}
SWD3D_INLINE vf8 narrow(vd4 lo, vd4 hi) {
    return vf8{float(lo[0]), float(lo[1]), float(lo[2]), float(lo[3]),
               float(hi[0]), float(hi[1]), float(hi[2]), float(hi[3])};
}

// log2 of x >= 0 (from a float, so never denormal): the exponent, plus the
// logarithm of the mantissa taken into [sqrt(1/2), sqrt(2)) through the
// series ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716. 0 gives
// -inf, infinity itself and NaN stay as they are.
SWD3D_INLINE vd4 log2d(vd4 x) {
    const vq4 bits = (vq4)x;
    vd4 m = (vd4)((bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1023) << 52));
    // The biased exponent as a double: its bits below those of 2^52.
    vd4 e = (vd4)((bits >> 52) | (vq4)splatd(0x1p52)) - splatd(0x1p52 + 1023.0);
    const vl4 high = m > splatd(1.4142135623730951);
    m = selectd(high, m * splatd(0.5), m);
    e = selectd(high, e + splatd(1.0), e);
    const vd4 s = (m - splatd(1.0)) / (m + splatd(1.0));
    const vd4 s2 = s * s;
    vd4 p = splatd(1.0 / 19);
    p = p * s2 + splatd(1.0 / 17);
    p = p * s2 + splatd(1.0 / 15);
    p = p * s2 + splatd(1.0 / 13);
    p = p * s2 + splatd(1.0 / 11);
    p = p * s2 + splatd(1.0 / 9);
    p = p * s2 + splatd(1.0 / 7);
    p = p * s2 + splatd(1.0 / 5);
    p = p * s2 + splatd(1.0 / 3);
    p = p * s2 + splatd(1.0);
    vd4 result = e + s * p * splatd(2.0 / 0.6931471805599453);
    result = selectd(x == splatd(0.0), splatd(-__builtin_inf()), result);
    // Infinity and NaN (all exponent bits set) pass through.
    return selectd((x != x) | (x == splatd(__builtin_inf())), x, result);
}

// 2^x: x = n + f with n whole and |f| <= 1/2, 2^f by its Taylor series in
// f ln 2, and 2^n put into the exponent. Beyond +-200 every float result
// has overflowed or underflowed, so x is clamped there; NaN stays NaN.
SWD3D_INLINE vd4 exp2d(vd4 x) {
    vd4 y = selectd(x > splatd(200.0), splatd(200.0), x);
    y = selectd(y < splatd(-200.0), splatd(-200.0), y);
    y = selectd(y != y, splatd(0.0), y);
    // Adding 1.5 * 2^52 rounds to a whole number held in the low bits.
    const vd4 shifter = splatd(6755399441055744.0);
    const vd4 t = y + shifter;
    const vd4 n = t - shifter;
    const vd4 g = (y - n) * splatd(0.6931471805599453);
    vd4 p = splatd(1.0 / 39916800);
    p = p * g + splatd(1.0 / 3628800);
    p = p * g + splatd(1.0 / 362880);
    p = p * g + splatd(1.0 / 40320);
    p = p * g + splatd(1.0 / 5040);
    p = p * g + splatd(1.0 / 720);
    p = p * g + splatd(1.0 / 120);
    p = p * g + splatd(1.0 / 24);
    p = p * g + splatd(1.0 / 6);
    p = p * g + splatd(0.5);
    p = p * g + splatd(1.0);
    p = p * g + splatd(1.0);
    const vl4 whole = (vl4)t - (vl4)shifter;
    const vd4 scale = (vd4)((whole + 1023) << 52);
    return selectd(x != x, x, p * scale);
}

SWD3D_INLINE vf8 exp2v(vf8 x) { return narrow(exp2d(widen(x, 0)), exp2d(widen(x, 4))); }

// log2 of |x|; log of 0 gives -FLT_MAX as the instruction set defines.
SWD3D_INLINE vf8 log2v(vf8 x) {
    vf8 a = vabs(x);
    vf8 l = narrow(log2d(widen(a, 0)), log2d(widen(a, 4)));
    return select(a == splat(0.0f), splat(-FLT_MAX), l);
}

// x^n for whole n >= 0 by repeated squaring in single precision: the
// squares up to n's lowest set bit, which is the first factor as it is
// (1 * x is x exactly, NaN included), then one multiplication for each
// further set bit. n - 1 multiplications at most, so the result is within
// (n - 1) * 2^-24 of the exact power, relatively, and exact where every
// product is (powers of two within the range).
SWD3D_INLINE vf8 powWholev(vf8 x, unsigned n) {
    if (!n) return splat(1.0f);
    vf8 square = x;
    for (; !(n & 1); n >>= 1) square = square * square;
    vf8 result = square;
    for (n >>= 1; n; n >>= 1) {
        square = square * square;
        if (n & 1) result = result * square;
    }
    return result;
}

// base^(halves / 2) for base >= 0 (or NaN) and |halves| <= kMaxPowHalves,
// the machine's power for every exponent of a whole or half-whole value in
// that range: repeated squaring, a square root for an odd number of halves
// and a reciprocal for a negative exponent, all in single precision. With
// n = |halves| / 2 the result is within (n + 3) * 2^-24 of the exact power,
// relatively (for n <= 128 no coarser than the ps_2_0 minimum of a 16-bit
// mantissa), or within the spacing of the denormals below FLT_MIN. It gives
// powf's special values: an exponent of 0 gives 1 for every base, NaN stays
// NaN, 0 to a positive power is 0 and to a negative one +inf, and powers
// beyond the float range overflow to +inf or underflow to 0.
SWD3D_INLINE vf8 powHalvesv(vf8 base, int halves) {
    if (halves == 0) return splat(1.0f);
    const unsigned whole = unsigned(halves < 0 ? -halves : halves) / 2;
    vf8 power = powWholev(base, whole);
    if (halves & 1) power = power * vsqrt(base);
    if (halves > 0) return power;
    vf8 result = splat(1.0f) / power;
    // Where the positive power overflowed, its reciprocal may still be a
    // denormal: there the power of the reciprocal gives it.
    const vi8 overflowed = power == splat(__builtin_inff());
    if (anyLane(overflowed)) {
        const vf8 inverse = splat(1.0f) / base;
        vf8 small = powWholev(inverse, whole);
        if (halves & 1) small = small * vsqrt(inverse);
        result = select(overflowed, small, result);
    }
    return result;
}

// base^exponent for base >= 0 (or NaN), as powf: x^0 and 1^y are 1 whatever
// the other operand, 0 to a positive power is 0 and to a negative one +inf.
// Exponents of a whole or half-whole value up to kMaxPowHalves / 2 in
// magnitude take powHalvesv, lane by lane, so that a power is the same
// whichever path computes it; the others go through exp2 and log2 in
// double precision, within an ulp of powf.
SWD3D_INLINE vd4 powd(vd4 base, vd4 exponent) {
    vd4 p = exp2d(exponent * log2d(base));
    return selectd((exponent == splatd(0.0)) | (base == splatd(1.0)), splatd(1.0), p);
}
SWD3D_INLINE vf8 powv(vf8 base, vf8 exponent) {
    const vf8 halves = exponent * splat(2.0f);
    const vi8 byHalves = (vabs(halves) <= splat(float(kMaxPowHalves))) & (vfloor(halves) == halves);
    // Mostly every lane raises to the same such power.
    if (!anyLane(~byHalves | (halves != splat(halves[0])))) return powHalvesv(base, int(halves[0]));
    vf8 r = narrow(powd(widen(base, 0), widen(exponent, 0)), powd(widen(base, 4), widen(exponent, 4)));
    if (anyLane(byHalves))
        for (int i = 0; i < kLanes; ++i)
            if (byHalves[i]) r[i] = powHalvesv(splat(base[i]), int(halves[i]))[0];
    return r;
}

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SHADER_MATH_H

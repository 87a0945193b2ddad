// exp2, log2 and pow over eight float lanes, computed in double precision
// by fixed polynomial sequences and rounded once to float: the results match
// the C library's float functions to within an ulp, powers of two and the
// usual special values come out exact, and, being a fixed sequence of IEEE
// operations, they are bit-identical on every target the machine runs on.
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

// base^exponent for base >= 0 (or NaN), as powf: x^0 and 1^y are 1 whatever
// the other operand, 0 to a positive power is 0 and to a negative one +inf.
SWD3D_INLINE vd4 powd(vd4 base, vd4 exponent) {
    vd4 p = exp2d(exponent * log2d(base));
    return selectd((exponent == splatd(0.0)) | (base == splatd(1.0)), splatd(1.0), p);
}
SWD3D_INLINE vf8 powv(vf8 base, vf8 exponent) {
    return narrow(powd(widen(base, 0), widen(exponent, 0)), powd(widen(base, 4), widen(exponent, 4)));
}


// base^(halves / 2) for base >= 0 (or NaN) and |halves| <= kMaxPowHalves, by
// repeated squaring in double precision, a square root for an odd number of
// halves and a division for a negative exponent, rounded once to float. The
// few double roundings stay far below a float's, so the result is as exact
// as powv's or more, and it agrees with powf on the special values: an
// exponent of 0 gives 1 for every base, NaN stays NaN, 0 to a positive power
// is 0 and to a negative one +inf, and powers beyond the float range
// overflow to +inf or underflow to 0.
SWD3D_INLINE vf8 powHalvesv(vf8 base, int halves) {
    // Both halves of the lanes go through one loop over the exponent's bits.
    vd4 lo = widen(base, 0), hi = widen(base, 4);
    vd4 resultLo = splatd(1.0), resultHi = splatd(1.0);
    unsigned whole = unsigned(halves < 0 ? -halves : halves) / 2;
    // The squares up to the lowest set bit, which is the first factor of
    // the result as it is (1 * x is x exactly, NaN included).
    vd4 squareLo = lo, squareHi = hi;
    if (whole) {
        for (; !(whole & 1); whole >>= 1) {
            squareLo = squareLo * squareLo;
            squareHi = squareHi * squareHi;
        }
        resultLo = squareLo;
        resultHi = squareHi;
    }
    for (whole >>= 1; whole; whole >>= 1) {
        squareLo = squareLo * squareLo;
        squareHi = squareHi * squareHi;
        if (whole & 1) {
            resultLo = resultLo * squareLo;
            resultHi = resultHi * squareHi;
        }
    }
    if (halves & 1) {
        vd4 rootLo, rootHi;
        for (int i = 0; i < 4; ++i) {
            rootLo[i] = __builtin_sqrt(lo[i]);
            rootHi[i] = __builtin_sqrt(hi[i]);
        }
        resultLo = resultLo * rootLo;
        resultHi = resultHi * rootHi;
    }
    if (halves < 0) {
        resultLo = splatd(1.0) / resultLo;
        resultHi = splatd(1.0) / resultHi;
    }
    return narrow(resultLo, resultHi);
}

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SHADER_MATH_H

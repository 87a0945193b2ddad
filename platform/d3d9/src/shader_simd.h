// The device's one SIMD vocabulary: eight-lane float and integer vectors
// (vf8, vi8, vu8) for the shader machine, the sampler, the rasterizer and
// the pixel stage, and the macros that force helpers inline and compile hot
// entry points for each processor. They are written with the compiler's
// vector extensions so that the same source runs as two SSE halves on any
// x86-64 and as single AVX2 operations where the multiversioned entry points
// select that target at load time.
//
// Every routine here is an exact IEEE operation or a fixed sequence of them:
// the machine must give bit-identical results for the same program and inputs
// whichever pass runs it, so nothing here may be contracted into fused
// multiply-adds (the build compiles its users with contraction off).
#ifndef VELMORA_PLATFORM_D3D9_SHADER_SIMD_H
#define VELMORA_PLATFORM_D3D9_SHADER_SIMD_H

#include <stdint.h>

#include "shader_vm.h"

namespace swd3d {

typedef float vf8 __attribute__((vector_size(32)));
typedef int32_t vi8 __attribute__((vector_size(32)));
typedef uint32_t vu8 __attribute__((vector_size(32)));

static_assert(kLanes == 8, "the shader machine's vectors are eight lanes wide");

#define SWD3D_INLINE inline __attribute__((always_inline))
// The same for a lambda, written after its parameters. A vector passed or
// returned by value travels in a ymm register where AVX is on and in memory
// where it is not, so a function of the baseline target that a processor
// version calls with vectors misreads them. The helpers here never exist
// out of line, at any optimisation level; a lambda over vectors (an
// instruction's operation handed to the loop that applies it) would,
// unoptimised, be one such baseline function, which both versions call.
// Every lambda that takes or returns a vector carries this.
#define SWD3D_INLINE_LAMBDA __attribute__((always_inline))

// The hot entry points are compiled twice, for AVX2 and for baseline x86-64,
// and the loader picks one for the processor at hand. Everything they call
// in their own file is inlined into both versions, and both perform the same
// IEEE operations in the same order, so they give bit-identical results.
// Under ThreadSanitizer there is one baseline version: the loader runs the
// selector before the sanitizer's runtime is ready, and its instrumented
// code would crash. Off x86-64 there is one version too.
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define SWD3D_MULTIVERSION
#else
#define SWD3D_MULTIVERSION __attribute__((target_clones("avx2", "default")))
#endif

// Loads and stores through vector types of element alignment: they may
// address any float (or int) row, and unlike memcpy they alias only floats
// (ints), so the compiler keeps everything else in registers around them.
typedef float vf8u __attribute__((vector_size(32), aligned(4)));
typedef int32_t vi8u __attribute__((vector_size(32), aligned(4)));

SWD3D_INLINE vf8 load8(const float* p) { return *reinterpret_cast<const vf8u*>(p); }
SWD3D_INLINE void store8(float* p, vf8 v) { *reinterpret_cast<vf8u*>(p) = v; }
SWD3D_INLINE vi8 load8i(const int32_t* p) { return *reinterpret_cast<const vi8u*>(p); }
SWD3D_INLINE void store8i(int32_t* p, vi8 v) { *reinterpret_cast<vi8u*>(p) = v; }

// Vectors built lane by lane from scalars, without a round trip through
// memory (eight scalar stores read back as one vector stall the load).
template <class F>
SWD3D_INLINE vf8 lanesOf(F f) {
    return vf8{f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)};
}
template <class F>
SWD3D_INLINE vi8 intLanesOf(F f) {
    return vi8{f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)};
}

// Broadcasts written as a shuffle of the first element, which the compiler
// turns into one broadcast instruction (a list of eight equal elements it
// builds element by element). The float goes through its bits so that
// both broadcasts are the same instruction.
SWD3D_INLINE vi8 splati(int32_t x) {
    const vi8 first = {x};
    return __builtin_shufflevector(first, first, 0, 0, 0, 0, 0, 0, 0, 0);
}
SWD3D_INLINE vf8 splat(float x) { return (vf8)splati(__builtin_bit_cast(int32_t, x)); }

// Lane-wise selection: mask lanes are all ones (true) or all zeros.
SWD3D_INLINE vf8 select(vi8 mask, vf8 a, vf8 b) {
    vi8 ai = (vi8)a, bi = (vi8)b;
    return (vf8)((ai & mask) | (bi & ~mask));
}
SWD3D_INLINE vi8 selecti(vi8 mask, vi8 a, vi8 b) { return (a & mask) | (b & ~mask); }

// Whether any lane of a mask is set.
SWD3D_INLINE bool anyLane(vi8 mask) {
    vi8 half = mask | __builtin_shufflevector(mask, mask, 4, 5, 6, 7, 0, 1, 2, 3);
    return (half[0] | half[1] | half[2] | half[3]) != 0;
}

SWD3D_INLINE vf8 vabs(vf8 x) { return (vf8)((vi8)x & splati(0x7FFFFFFF)); }
SWD3D_INLINE vf8 vneg(vf8 x) { return (vf8)((vi8)x ^ splati(int32_t(0x80000000u))); }

// min and max as the shader instructions define them: the first operand when
// the comparison holds, otherwise the second. Written as vector conditionals,
// the ones with the processor's minimum and maximum semantics (the second
// operand on NaN or equal zeros) become those instructions.
SWD3D_INLINE vf8 vmin(vf8 a, vf8 b) { return a < b ? a : b; }
SWD3D_INLINE vf8 vmax(vf8 a, vf8 b) { return a >= b ? a : b; }

// Clamp to [0, 1]; NaN becomes 0.
SWD3D_INLINE vf8 saturate(vf8 x) {
    x = x > splat(0.0f) ? x : splat(0.0f);
    return x < splat(1.0f) ? x : splat(1.0f);
}

SWD3D_INLINE vi8 truncToInt(vf8 x) { return __builtin_convertvector(x, vi8); }
SWD3D_INLINE vf8 toFloat(vi8 x) { return __builtin_convertvector(x, vf8); }

// floor, exact for every float: values of magnitude 2^23 and more (and NaN,
// infinity) are already integral and pass through unchanged.
SWD3D_INLINE vf8 vfloor(vf8 x) {
    vi8 small = vabs(x) < splat(8388608.0f);
    vf8 safe = select(small, x, splat(0.0f));
    vf8 t = toFloat(truncToInt(safe));
    t = t - select(t > safe, splat(1.0f), splat(0.0f));
    return select(small, t, x);
}

// Square root lane by lane; with errno handling off this is one instruction.
SWD3D_INLINE vf8 vsqrt(vf8 x) {
    vf8 r;
    for (int i = 0; i < kLanes; ++i) r[i] = __builtin_sqrtf(x[i]);
    return r;
}

// Clamp integer lanes to [lo, hi].
SWD3D_INLINE vi8 clampi(vi8 x, vi8 lo, vi8 hi) {
    x = selecti(x < lo, lo, x);
    return selecti(x > hi, hi, x);
}

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SHADER_SIMD_H

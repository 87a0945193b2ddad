// Processor-specific versions of the rasterizer's hot loops: the entry
// points are compiled for AVX2 and for baseline x86-64, and the loader picks
// one at start-up. Their helpers are forced inline so each version gets its
// own copy. Both versions perform the same IEEE operations in the same
// order (no fused multiply-adds), so they give bit-identical results.
#ifndef VELMORA_PLATFORM_D3D9_CPU_DISPATCH_H
#define VELMORA_PLATFORM_D3D9_CPU_DISPATCH_H

// ThreadSanitizer's runtime is not ready when the loader runs the version
// selector, so sanitized builds keep the baseline version alone.
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define SWD3D_DISPATCH
#else
#define SWD3D_DISPATCH __attribute__((target_clones("avx2", "default")))
#endif

#define SWD3D_FORCE_INLINE inline __attribute__((always_inline))

#endif  // VELMORA_PLATFORM_D3D9_CPU_DISPATCH_H

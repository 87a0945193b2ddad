#include "geometry/Vector4.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#define VELMORA_VECTOR4_SSE 1
#include <emmintrin.h>
#endif

// On x86 each component-wise operation loads whole records (unaligned), does
// its packed arithmetic and stores the record back. Every lane computes the
// same single operations as the scalar formula, in the same order, so the two
// forms agree bit for bit; the scalar form is kept for other processors.

#if VELMORA_VECTOR4_SSE
namespace {

inline __m128 load(const Vector4& v) { return _mm_loadu_ps(&v.x); }

inline Vector4 store(__m128 value) {
    Vector4 result;
    _mm_storeu_ps(&result.x, value);
    return result;
}

}  // namespace
#endif

void Vector4::set(float newX, float newY, float newZ, float newW) {
    x = newX;
    y = newY;
    z = newZ;
    w = newW;
}

void Vector4::add(const Vector4& b) {
#if VELMORA_VECTOR4_SSE
    _mm_storeu_ps(&x, _mm_add_ps(load(*this), load(b)));
#else
    x += b.x;
    y += b.y;
    z += b.z;
    w += b.w;
#endif
}

Vector4 Vector4::scaled(float s) const {
#if VELMORA_VECTOR4_SSE
    return store(_mm_mul_ps(load(*this), _mm_set1_ps(s)));
#else
    return Vector4(x * s, y * s, z * s, w * s);
#endif
}

void Vector4::normalize(float length) {
    float sum = x * x + y * y + z * z + w * w;
    // A vector of squared length 0 has no direction; dividing would turn it
    // into infinities or NaNs.
    if (sum == 0.0f) return;
    float factor = length / std::sqrt(sum);
    x *= factor;
    y *= factor;
    z *= factor;
}

Vector4 subtract(const Vector4& a, const Vector4& b) {
#if VELMORA_VECTOR4_SSE
    return store(_mm_sub_ps(load(a), load(b)));
#else
    return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
#endif
}

float dot(const Vector4& a, const Vector4& b) {
#if VELMORA_VECTOR4_SSE
    // The three products at once, then summed x + y first and z last.
    __m128 products = _mm_mul_ps(load(a), load(b));
    __m128 sum = _mm_add_ss(products, _mm_shuffle_ps(products, products, _MM_SHUFFLE(1, 1, 1, 1)));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(products, products, _MM_SHUFFLE(2, 2, 2, 2)));
    return _mm_cvtss_f32(sum);
#else
    return a.x * b.x + a.y * b.y + a.z * b.z;
#endif
}

Vector4 cross(const Vector4& a, const Vector4& b) {
#if VELMORA_VECTOR4_SSE
    // Lanes (y, z, x) times (z, x, y) minus (z, x, y) times (y, z, x); the w
    // lane is cleared so that it is 0 even for infinite or NaN inputs.
    __m128 va = load(a);
    __m128 vb = load(b);
    __m128 aYzx = _mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 aZxy = _mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 bYzx = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 bZxy = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 difference = _mm_sub_ps(_mm_mul_ps(aYzx, bZxy), _mm_mul_ps(aZxy, bYzx));
    const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return store(_mm_and_ps(difference, xyzMask));
#else
    return Vector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
#endif
}

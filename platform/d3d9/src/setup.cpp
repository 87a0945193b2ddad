#include "d3d9/src/setup.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace swd3d {
namespace {

// A vertex after the perspective division and the viewport.
struct ScreenVertex {
    int64_t X, Y;      // fixed point
    float z, invW;
    const float* attributes;
};

bool lexicographicallyLess(const float* a, const float* b) {
    for (int c = 0; c < 4; ++c) {
        if (a[c] < b[c]) return true;
        if (a[c] > b[c]) return false;
    }
    return false;
}

bool samePosition(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// floorf as an integer, for values far inside the range of int64_t (the
// guard band keeps fixed-point coordinates within a few million). Without
// SSE4.1 floorf is a library call.
int64_t floorToInteger(float f) {
    const int64_t i = int64_t(f);
    return i - int64_t(float(i) > f);
}

ScreenVertex project(const SetupParams& params, const float* v) {
    ScreenVertex s;
    float invW = 1.0f / v[3];
    float sx = v[0] * invW * params.scaleX + params.offsetX;
    float sy = v[1] * invW * params.scaleY + params.offsetY;
    s.X = floorToInteger(sx * float(kSubpixelOne) + 0.5f);
    s.Y = floorToInteger(sy * float(kSubpixelOne) + 0.5f);
    s.z = v[2] * invW * params.scaleZ + params.offsetZ;
    s.invW = invW;
    s.attributes = v + 4;
    return s;
}

// The triangle's shape as the planes of its interpolated values need it,
// in pixels: the second and third vertices relative to the first, the
// inverse of twice the area, and the reference point relative to the first
// vertex.
struct PlaneBasis {
    double dx1, dy1, dx2, dy2, inverseDet, rx, ry;
};

// The plane through three values at the vertices, anchored at the reference
// point: value = c + gx dx + gy dy, with dx and dy the offsets from it.
//
// The gradients are worked out in double precision. For a long, thin
// triangle, such as a clipped shadow-volume side thousands of pixels long,
// the two products of each numerator nearly cancel, and in single precision
// their rounding alone would tilt the plane by many depth steps. Anchoring
// at a pixel inside the triangle's bounds, rather than at a vertex that may
// lie far outside the viewport, keeps every per-pixel evaluation short.
void plane(const PlaneBasis& b, float v0, float v1, float v2, float* c, float* gx, float* gy) {
    double d1 = double(v1) - double(v0), d2 = double(v2) - double(v0);
    double px = (d1 * b.dy2 - d2 * b.dy1) * b.inverseDet;
    double py = (d2 * b.dx1 - d1 * b.dx2) * b.inverseDet;
    *c = float(double(v0) + px * b.rx + py * b.ry);
    *gx = float(px);
    *gy = float(py);
}

// Asks for the cache line at p to be made writable here. The set-up's
// output was last read by other threads rasterizing it, and taking its lines
// back one store at a time would stall set-up on each.
inline void prefetchForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}

// Prefetches for writing the storage a few triangles past the end of the
// list, within what it holds (a list of no attributes holds none).
void prefetchOutput(const TriangleList& out, int attributeFloats) {
    const size_t count = out.triangles.size() + kSetupPrefetchTriangles;
    if (count < out.triangles.capacity()) {
        const char* t = reinterpret_cast<const char*>(out.triangles.data() + count);
        for (size_t line = 0; line < sizeof(Triangle); line += kCacheLine) prefetchForWrite(t + line);
        prefetchForWrite(t + sizeof(Triangle) - 1);
    }
    const size_t floats = size_t(3 * attributeFloats);
    const size_t end = out.attributes.size() + kSetupPrefetchTriangles * floats;
    if (floats != 0 && end + floats <= out.attributes.capacity()) {
        const char* a = reinterpret_cast<const char*>(out.attributes.data() + end);
        for (size_t line = 0; line < floats * sizeof(float); line += kCacheLine) prefetchForWrite(a + line);
        prefetchForWrite(a + floats * sizeof(float) - 1);
    }
}

void setupScreenTriangle(const SetupParams& params, const ScreenVertex* v0, const ScreenVertex* v1,
                         const ScreenVertex* v2, const float* flatColors, TriangleList& out) {
    prefetchOutput(out, params.attributeFloats);
    int64_t area = (v1->X - v0->X) * (v2->Y - v0->Y) - (v1->Y - v0->Y) * (v2->X - v0->X);
    if (area == 0) return;
    // On the y-down screen a positive area runs clockwise.
    bool clockwise = area > 0;
    if (params.cullMode == D3DCULL_CW && clockwise) return;
    if (params.cullMode == D3DCULL_CCW && !clockwise) return;
    if (!clockwise) {
        std::swap(v1, v2);
        area = -area;
    }
    const ScreenVertex* v[3] = {v0, v1, v2};

    Triangle t;
    t.bounds.x0 = int((std::min({v0->X, v1->X, v2->X}) + kSubpixelOne - 1) >> kSubpixelBits);
    t.bounds.y0 = int((std::min({v0->Y, v1->Y, v2->Y}) + kSubpixelOne - 1) >> kSubpixelBits);
    t.bounds.x1 = int((std::max({v0->X, v1->X, v2->X}) >> kSubpixelBits) + 1);
    t.bounds.y1 = int((std::max({v0->Y, v1->Y, v2->Y}) >> kSubpixelBits) + 1);
    t.bounds.x0 = std::max(t.bounds.x0, params.bounds.x0);
    t.bounds.y0 = std::max(t.bounds.y0, params.bounds.y0);
    t.bounds.x1 = std::min(t.bounds.x1, params.bounds.x1);
    t.bounds.y1 = std::min(t.bounds.y1, params.bounds.y1);
    if (t.bounds.empty()) return;

    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& a = *v[i];
        const ScreenVertex& b = *v[(i + 1) % 3];
        int64_t A = a.Y - b.Y;
        int64_t B = b.X - a.X;
        int64_t C = -(A * a.X + B * a.Y);
        // Top-left rule: with the inside on the right of a clockwise edge, a
        // left edge runs upwards (A > 0) and a top edge runs rightwards along
        // a row (A == 0, B > 0). Centres on other edges are left out.
        bool topLeft = A > 0 || (A == 0 && B > 0);
        t.edgeA[i] = A * kSubpixelOne;
        t.edgeB[i] = B * kSubpixelOne;
        t.edgeC[i] = topLeft ? C : C - 1;
    }
    t.draw = params.draw;
    t.counterClockwise = !clockwise;

    // The planes are anchored at the pixel in the middle of the bounds. Fixed
    // point coordinates and the area are exact in double precision.
    const int referenceX = (t.bounds.x0 + t.bounds.x1 - 1) / 2;
    const int referenceY = (t.bounds.y0 + t.bounds.y1 - 1) / 2;
    const double pixel = 1.0 / kSubpixelOne;
    PlaneBasis basis;
    basis.dx1 = double(v1->X - v0->X) * pixel;
    basis.dy1 = double(v1->Y - v0->Y) * pixel;
    basis.dx2 = double(v2->X - v0->X) * pixel;
    basis.dy2 = double(v2->Y - v0->Y) * pixel;
    basis.inverseDet = 1.0 / (double(area) * pixel * pixel);
    basis.rx = double(referenceX) - double(v0->X) * pixel;
    basis.ry = double(referenceY) - double(v0->Y) * pixel;
    t.x0 = float(referenceX);
    t.y0 = float(referenceY);
    plane(basis, v0->z, v1->z, v2->z, &t.z0, &t.dzdx, &t.dzdy);
    applyDepthBias(params, t);
    if (params.perspective) {
        plane(basis, v0->invW, v1->invW, v2->invW, &t.planeC[0], &t.planeX[0], &t.planeY[0]);
        plane(basis, 0.0f, v1->invW, 0.0f, &t.planeC[1], &t.planeX[1], &t.planeY[1]);
        plane(basis, 0.0f, 0.0f, v2->invW, &t.planeC[2], &t.planeX[2], &t.planeY[2]);
    } else {
        for (int k = 0; k < 3; ++k) t.planeC[k] = t.planeX[k] = t.planeY[k] = 0.0f;
    }

    t.attributes = 0;
    if (params.attributeFloats > 0) {
        // Stored as the first vertex's values and the differences to the
        // other two, the form the interpolation uses; attributes are whole
        // four-float registers.
        const int n = params.attributeFloats;
        float* attributes = out.allocateAttributes(3 * n, &t.attributes);
        for (int k = 0; k < n; k += 4) {
            const __m128 first = _mm_loadu_ps(v0->attributes + k);
            _mm_storeu_ps(attributes + k, first);
            _mm_storeu_ps(attributes + n + k, _mm_sub_ps(_mm_loadu_ps(v1->attributes + k), first));
            _mm_storeu_ps(attributes + 2 * n + k, _mm_sub_ps(_mm_loadu_ps(v2->attributes + k), first));
        }
        for (int k = 0; k < params.flatFloats; ++k) {
            attributes[k] = flatColors[k];
            attributes[n + k] = 0.0f;
            attributes[2 * n + k] = 0.0f;
        }
    }
    out.triangles.push_back(t);
}

// Four lanes of projectLanes: the same operations as project and the plane
// distances of clipTriangle, in the same order, four at a time.
void projectFour(const SetupParams& params, const float* x, const float* y, const float* z, const float* w,
                 uint32_t* codes, int64_t* X, int64_t* Y, float* sz, float* invW) {
    const __m128 vx = _mm_load_ps(x), vy = _mm_load_ps(y), vz = _mm_load_ps(z), vw = _mm_load_ps(w);
    const __m128 zero = _mm_setzero_ps();
    const __m128 guardX = _mm_set1_ps(params.volume.guardX), guardY = _mm_set1_ps(params.volume.guardY);
    const __m128 distances[kClipPlanes] = {
        vz,
        _mm_sub_ps(vw, vz),
        _mm_sub_ps(vw, _mm_set1_ps(kMinimumW)),
        _mm_sub_ps(_mm_mul_ps(guardX, vw), vx),
        _mm_add_ps(_mm_mul_ps(guardX, vw), vx),
        _mm_sub_ps(_mm_mul_ps(guardY, vw), vy),
        _mm_add_ps(_mm_mul_ps(guardY, vw), vy),
    };
    __m128i code = _mm_setzero_si128();
    for (int p = 0; p < kClipPlanes; ++p) {
        // Not >= 0, which NaN is not either.
        const __m128i outside = _mm_castps_si128(_mm_cmpnge_ps(distances[p], zero));
        code = _mm_or_si128(code, _mm_and_si128(outside, _mm_set1_epi32(1 << p)));
    }
    // A component is not finite when its exponent bits are all set.
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    __m128i infinite = _mm_setzero_si128();
    for (__m128 v : {vx, vy, vz, vw})
        infinite = _mm_or_si128(infinite, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent));
    code = _mm_or_si128(code, _mm_and_si128(infinite, _mm_set1_epi32(int(kNotFinite))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), code);

    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), vw);
    const __m128 sx = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(vx, inverse), _mm_set1_ps(params.scaleX)),
                                 _mm_set1_ps(params.offsetX));
    const __m128 sy = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(vy, inverse), _mm_set1_ps(params.scaleY)),
                                 _mm_set1_ps(params.offsetY));
    const __m128 depth = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(vz, inverse), _mm_set1_ps(params.scaleZ)),
                                    _mm_set1_ps(params.offsetZ));
    // floor(s * kSubpixelOne + 0.5) as truncation moved down where it went
    // up; inside the guard band the values fit 32 bits with room to spare.
    const __m128 one = _mm_set1_ps(float(kSubpixelOne)), half = _mm_set1_ps(0.5f);
    alignas(16) int32_t fixedX[4], fixedY[4];
    for (int axis = 0; axis < 2; ++axis) {
        const __m128 t = _mm_add_ps(_mm_mul_ps(axis == 0 ? sx : sy, one), half);
        const __m128i truncated = _mm_cvttps_epi32(t);
        const __m128i floored =
            _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), t)));
        _mm_store_si128(reinterpret_cast<__m128i*>(axis == 0 ? fixedX : fixedY), floored);
    }
    for (int i = 0; i < 4; ++i) {
        X[i] = fixedX[i];
        Y[i] = fixedY[i];
    }
    _mm_storeu_ps(sz, depth);
    _mm_storeu_ps(invW, inverse);
}

}  // namespace

void projectLanes(const SetupParams& params, const Lanes4& position, int lanes, ProjectedVertex* out) {
    for (int base = 0; base < lanes; base += 4) {
        alignas(16) uint32_t codes[4];
        alignas(16) int64_t X[4], Y[4];
        alignas(16) float z[4], invW[4];
        projectFour(params, position.v[0] + base, position.v[1] + base, position.v[2] + base,
                    position.v[3] + base, codes, X, Y, z, invW);
        const int count = std::min(4, lanes - base);
        for (int i = 0; i < count; ++i) out[base + i] = {X[i], Y[i], z[i], invW[i], codes[i]};
    }
}

ProjectedVertex projectVertex(const SetupParams& params, const float* v) {
    const ScreenVertex s = project(params, v);
    return {s.X, s.Y, s.z, s.invW, 0};
}

SetupParams setupParamsFor(const D3DVIEWPORT9& viewport, const PixelRect& bounds, DWORD cullMode,
                           uint32_t draw, int attributeFloats, int flatFloats) {
    SetupParams p;
    float halfWidth = float(viewport.Width) * 0.5f;
    float halfHeight = float(viewport.Height) * 0.5f;
    p.scaleX = halfWidth;
    // Pixel centres lie at integer coordinates and clip x = -1 falls on the
    // centre of the viewport's first pixel column (y = +1 on its first
    // row), so the target's outer corner is at (-0.5, -0.5).
    p.offsetX = float(viewport.X) + halfWidth;
    p.scaleY = -halfHeight;
    p.offsetY = float(viewport.Y) + halfHeight;
    p.scaleZ = viewport.MaxZ - viewport.MinZ;
    p.offsetZ = viewport.MinZ;
    p.volume.guardX = kGuardBandPixels / halfWidth;
    p.volume.guardY = kGuardBandPixels / halfHeight;
    p.bounds = bounds;
    p.cullMode = cullMode;
    p.draw = draw;
    p.attributeFloats = attributeFloats;
    p.flatFloats = flatFloats;
    return p;
}

void applyDepthBias(const SetupParams& params, Triangle& t) {
    // The bias moves the whole plane, so every stage that evaluates it
    // (early and late tests, the depth bounds of blocks) sees the same depth.
    if (params.depthBias == 0.0f && params.slopeScaleDepthBias == 0.0f) return;
    const float slope = std::max(fabsf(t.dzdx), fabsf(t.dzdy));
    const float biased = t.z0 + (params.depthBias + params.slopeScaleDepthBias * slope);
    if (std::isfinite(biased)) t.z0 = biased;
}

void setDepthBias(SetupParams* params, DWORD depthBiasBits, DWORD slopeScaleBits) {
    float bias, slope;
    memcpy(&bias, &depthBiasBits, sizeof bias);
    memcpy(&slope, &slopeScaleBits, sizeof slope);
    params->depthBias = std::isfinite(bias) ? bias : 0.0f;
    params->slopeScaleDepthBias = std::isfinite(slope) ? slope : 0.0f;
}

void setupTriangle(const SetupParams& params, const float* a, const float* b, const float* c,
                   const ProjectedVertex* pa, const ProjectedVertex* pb, const ProjectedVertex* pc,
                   TriangleList& out) {
    if ((pa->code | pb->code | pc->code) & kNotFinite) return;
    // Two corners in one place leave no area, clipped or not. Shadow volumes
    // are mostly such triangles: the sides of edges away from the silhouette.
    if (samePosition(a, b) || samePosition(b, c) || samePosition(a, c)) return;
    // Flat colours come from the first vertex as the application lists it.
    const float* flatColors = a + 4;
    // Start from the smallest position, keeping the winding, so a triangle
    // gives the same clipped pieces and planes whichever vertex it lists first.
    if (lexicographicallyLess(b, a) && !lexicographicallyLess(c, b)) {
        std::swap(a, b);
        std::swap(b, c);
        std::swap(pa, pb);
        std::swap(pb, pc);
    } else if (lexicographicallyLess(c, a) && lexicographicallyLess(c, b)) {
        std::swap(b, c);
        std::swap(a, b);
        std::swap(pb, pc);
        std::swap(pa, pb);
    }
    if (pa->code & pb->code & pc->code) return;
    int floats = 4 + params.attributeFloats;
    uint32_t crossing = pa->code | pb->code | pc->code;
    if (crossing == 0) {
        ScreenVertex s[3] = {{pa->X, pa->Y, pa->z, pa->invW, a + 4},
                             {pb->X, pb->Y, pb->z, pb->invW, b + 4},
                             {pc->X, pc->Y, pc->z, pc->invW, c + 4}};
        setupScreenTriangle(params, &s[0], &s[1], &s[2], flatColors, out);
        return;
    }
    ClipVertex polygon[kMaxClippedVertices];
    int count = clipTriangle(params.volume, crossing, a, b, c, floats, polygon);
    if (count < 3) return;
    ScreenVertex s[kMaxClippedVertices];
    for (int i = 0; i < count; ++i) s[i] = project(params, polygon[i].v);
    for (int i = 1; i + 1 < count; ++i) setupScreenTriangle(params, &s[0], &s[i], &s[i + 1], flatColors, out);
}

}  // namespace swd3d

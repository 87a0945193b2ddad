// The machine's own exp2, log2 and pow: special values exactly as the C
// library's float functions give them, every other result within an ulp of
// them over a sweep of arguments, and powers of whole and half-whole
// exponents within the error of their multiplications.
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "d3d9/src/shader_math.h"

namespace {

using swd3d::kLanes;
using swd3d::vf8;

const float kInf = INFINITY;
const float kNaN = NAN;

// Distance in representable floats; NaN matches NaN only.
int64_t ulps(float a, float b) {
    if (isnan(a) || isnan(b)) return isnan(a) && isnan(b) ? 0 : INT64_MAX;
    int32_t ia, ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    int64_t la = ia < 0 ? int64_t(INT32_MIN) - ia : ia, lb = ib < 0 ? int64_t(INT32_MIN) - ib : ib;
    return la > lb ? la - lb : lb - la;
}

vf8 lanes(float x) { return swd3d::splat(x); }

TEST(ShaderMath, SpecialValuesMatchTheLibrary) {
    struct Case {
        float base, exponent, expected;
    };
    const Case pows[] = {
        {2, 10, 1024},       {4, 0.5f, 2},     {0, 2, 0},        {0, -1, kInf},   {kNaN, 0, 1},
        {1, kNaN, 1},        {kInf, 2, kInf},  {kInf, -1, 0},    {0.5f, kInf, 0}, {2, kNaN, kNaN},
        {kNaN, 2, kNaN},     {2, -149, 0x1p-149f}, {2, 200, kInf}, {3, 0, 1},
    };
    for (const Case& c : pows) {
        SCOPED_TRACE(testing::Message() << "pow(" << c.base << ", " << c.exponent << ")");
        vf8 r = swd3d::powv(lanes(c.base), lanes(c.exponent));
        for (int i = 0; i < kLanes; ++i) EXPECT_EQ(ulps(r[i], c.expected), 0) << r[i];
    }
    const float exps[][2] = {{0, 1}, {-1, 0.5f}, {3, 8}, {128, kInf}, {-149, 0x1p-149f},
                             {-151, 0}, {kInf, kInf}, {-kInf, 0}, {kNaN, kNaN}};
    for (const auto& c : exps) {
        SCOPED_TRACE(testing::Message() << "exp2(" << c[0] << ")");
        EXPECT_EQ(ulps(swd3d::exp2v(lanes(c[0]))[0], c[1]), 0);
    }
    // log2 of |x|, with 0 giving -FLT_MAX; denormals are exact powers too.
    const float logs[][2] = {{8, 3}, {-0.25f, -2}, {1, 0}, {0, -FLT_MAX}, {-0.0f, -FLT_MAX},
                             {0x1p-149f, -149}, {kInf, kInf}, {kNaN, kNaN}};
    for (const auto& c : logs) {
        SCOPED_TRACE(testing::Message() << "log2(" << c[0] << ")");
        EXPECT_EQ(ulps(swd3d::log2v(lanes(c[0]))[0], c[1]), 0);
    }
}

TEST(ShaderMath, ResultsStayWithinAnUlpOfTheLibrary) {
    int64_t worstPow = 0, worstExp = 0, worstLog = 0;
    for (int k = 0; k < 4000; ++k) {
        // Bases over many binades, exponents as lighting uses them and wider.
        const float base = ldexpf(1.0f + float(k % 97) / 97.0f, k % 61 - 40);
        const float exponent = float(k % 83) * 0.37f - 6.0f;
        const float x = float(k) * 0.061f - 120.0f;
        vf8 p = swd3d::powv(lanes(base), lanes(exponent));
        vf8 e = swd3d::exp2v(lanes(x));
        vf8 l = swd3d::log2v(lanes(base));
        // Whole and half-whole exponents multiply (checked below).
        if (exponent * 2 != floorf(exponent * 2))
            worstPow = std::max(worstPow, ulps(p[k % kLanes], powf(base, exponent)));
        worstExp = std::max(worstExp, ulps(e[k % kLanes], exp2f(x)));
        worstLog = std::max(worstLog, ulps(l[k % kLanes], log2f(base)));
    }
    EXPECT_LE(worstPow, 1);
    EXPECT_LE(worstExp, 1);
    EXPECT_LE(worstLog, 1);
}

// Powers of whole and half-whole exponents by multiplication: the special
// values as powf gives them, and results within the error of a chain of
// single-precision multiplications: with n the exponent's whole part,
// (n + 3) * 2^-24 of the exact power (computed in double), relatively, or
// (2n + 3) denormal spacings where it lies below FLT_MIN. powv takes the
// same path for such exponents, in any mix of lanes.
TEST(ShaderMath, PowersByMultiplicationStayWithinTheirErrorBound) {
    struct Case {
        float base;
        int halves;
        float expected;
    };
    const Case cases[] = {
        {0, 48, 0},          {0, -6, kInf},      {0, 1, 0},           {0, -1, kInf},
        {kNaN, 0, 1},        {0, 0, 1},          {kInf, 0, 1},        {kNaN, 48, kNaN},
        {kInf, 48, kInf},    {kInf, -1, 0},      {1, 256, 1},         {1, -255, 1},
        {4, 1, 2},           {4, -1, 0.5f},      {2, -256, 0x1p-128f}, {2, -298, 0x1p-149f},
        {1e20f, 4, kInf},    {1e-30f, 4, 0},     {FLT_MAX, 256, kInf}, {0x1p-149f, 2, 0x1p-149f},
        {3, 10, 243},        {0x1p-20f, -14, kInf}, {0.5f, 256, 0x1p-128f}, {2, -300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pow(" << c.base << ", " << c.halves << " / 2)");
        vf8 r = swd3d::powHalvesv(lanes(c.base), c.halves);
        vf8 general = swd3d::powv(lanes(c.base), lanes(float(c.halves) / 2));
        for (int i = 0; i < kLanes; ++i) {
            EXPECT_EQ(ulps(r[i], c.expected), 0) << r[i];
            EXPECT_EQ(ulps(general[i], c.expected), 0) << general[i];
        }
    }
    int64_t inexact = 0;
    for (int k = 0; k < 6000; ++k) {
        const float base = ldexpf(1.0f + float(k % 89) / 89.0f, k % 23 - 11);
        const int halves = k % 101 - 50 + (k % 7 == 0 ? 150 : 0);
        const int n = (halves < 0 ? -halves : halves) / 2;
        const double exact = pow(double(base), halves / 2.0);
        const float r = swd3d::powHalvesv(lanes(base), halves)[k % kLanes];
        SCOPED_TRACE(testing::Message() << "pow(" << base << ", " << halves << " / 2)");
        if (exact > double(FLT_MAX)) {
            EXPECT_EQ(r, kInf);
        } else if (exact < double(FLT_MIN)) {
            EXPECT_LE(fabs(double(r) - exact), (2 * n + 3) * 0x1p-149);
        } else {
            EXPECT_LE(fabs(double(r) - exact), (n + 3) * 0x1p-24 * exact);
        }
        inexact += double(r) != exact;
        // powv, with this exponent in one lane among others.
        vf8 exponents = lanes(1.3f);
        exponents[k % kLanes] = float(halves) / 2;
        const float mixed = swd3d::powv(lanes(base), exponents)[k % kLanes];
        EXPECT_EQ(memcmp(&mixed, &r, 4), 0);
    }
    EXPECT_GT(inexact, 0);
}

}  // namespace

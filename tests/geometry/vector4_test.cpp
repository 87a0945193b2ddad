#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "geometry/Vector4.h"

namespace {

// True when the two floats have the same bit pattern (so -0 differs from 0).
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameBits(const Vector4& actual, float x, float y, float z, float w) {
    EXPECT_TRUE(sameBits(actual.x, x)) << actual.x << " vs " << x;
    EXPECT_TRUE(sameBits(actual.y, y)) << actual.y << " vs " << y;
    EXPECT_TRUE(sameBits(actual.z, z)) << actual.z << " vs " << z;
    EXPECT_TRUE(sameBits(actual.w, w)) << actual.w << " vs " << w;
}

// The packed operations must give the scalar formulas' results bit for bit,
// including the order of additions in dot and the products in cross. Values
// of mixed magnitude make a different order or a fused multiply-add show.
TEST(Vector4, PackedOperationsEqualTheScalarFormulasBitForBit) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    auto value = [&] { return std::ldexp(mantissa(random), exponent(random)); };
    for (int n = 0; n < 2000; ++n) {
        const Vector4 a(value(), value(), value(), value());
        const Vector4 b(value(), value(), value(), value());
        const float s = value();

        EXPECT_TRUE(sameBits(dot(a, b), a.x * b.x + a.y * b.y + a.z * b.z));
        expectSameBits(cross(a, b), a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
        expectSameBits(subtract(a, b), a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
        expectSameBits(a.scaled(s), a.x * s, a.y * s, a.z * s, a.w * s);
        Vector4 sum = a;
        sum.add(b);
        expectSameBits(sum, a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
    }
}

TEST(Vector4, DotIgnoresWAndCrossAlwaysHasWZero) {
    const Vector4 a(1, 1, 1, 5);
    EXPECT_EQ(dot(a, a), 3.0f);
    const float infinity = std::numeric_limits<float>::infinity();
    expectSameBits(cross(Vector4(1, 0, 0, infinity), Vector4(0, 1, 0, 7)), 0, 0, 1, 0);
}

TEST(Vector4, NormalizeCountsWInTheLengthButLeavesItUnscaled) {
    struct Case {
        Vector4 input;
        float length;
        Vector4 expected;
    };
    const Case cases[] = {
        {{3, 0, 4, 0}, 1.0f, {0.6f, 0, 0.8f, 0}},
        {{0, 3, 0, 4}, 1.0f, {0, 0.6f, 0, 4}},
        {{0, 0, 2, 0}, 5.0f, {0, 0, 5, 0}},
        // A zero vector has no direction and stays as it is rather than NaN.
        {{0, 0, 0, 0}, 1.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Vector4 v = c.input;
        v.normalize(c.length);
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_FLOAT_EQ(v.y, c.expected.y);
        EXPECT_FLOAT_EQ(v.z, c.expected.z);
        EXPECT_EQ(v.w, c.expected.w);
    }
}

// Records need no alignment beyond a float's: vectors that follow a single
// float in a 16-byte-aligned record are not 16-byte aligned.
TEST(Vector4, WorksOnUnalignedRecords) {
    struct alignas(16) Packed {
        float lead;
        Vector4 vectors[2];
    } packed;
    Vector4* a = &packed.vectors[0];
    Vector4* b = &packed.vectors[1];
    a->set(1, 2, 3, 4);
    b->set(4, 5, 6, 7);
    a->add(*b);
    expectSameBits(*a, 5, 7, 9, 11);
    expectSameBits(cross(*a, *b), 7 * 6 - 9 * 5, 9 * 4 - 5 * 6, 5 * 5 - 7 * 4, 0);
}

}  // namespace

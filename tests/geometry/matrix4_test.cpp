/*
 * Checks Matrix4 against hand-worked elements and against products written out in the test.
 * Elements are stored row by row, points are columns multiplied from the right, and translation
 * sits in the fourth column. Many tests fill a matrix with nonzero values before calling a setter,
 * so an element that the setter fails to write shows up. Comparisons are exact where the
 * arithmetic must agree and use a tolerance where rounding may differ.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/Matrix4.h"

namespace {

// A tolerance of 0 demands exact equality.
void expectRow(const Matrix4& m, int row, float a, float b, float c, float d, float tolerance = 1e-6f) {
    EXPECT_NEAR(m.m[4 * row + 0], a, tolerance) << "row " << row;
    EXPECT_NEAR(m.m[4 * row + 1], b, tolerance) << "row " << row;
    EXPECT_NEAR(m.m[4 * row + 2], c, tolerance) << "row " << row;
    EXPECT_NEAR(m.m[4 * row + 3], d, tolerance) << "row " << row;
}

// Compares by value, so -0 equals 0; a rotation by zero may therefore hold -0 where the identity
// has 0.
void expectSameMatrix(const Matrix4& a, const Matrix4& b) {
    for (int e = 0; e < 16; ++e) EXPECT_EQ(a.m[e], b.m[e]) << "element " << e;
}

Matrix4 filled(float start) {
    Matrix4 m;
    for (int e = 0; e < 16; ++e) m.m[e] = start + e;
    return m;
}

// Row 1 starts as 5, 6, 7, 8. Scaling by 3 gives 15, 18, 21 and leaves the translation at 8 + 20 =
// 28, so scale must not touch the fourth column even when called after translate.
TEST(Matrix4, TranslateAndScaleTouchOnlyTheirElements) {
    Matrix4 m = filled(1.0f);
    m.translate(10, 20, 30);
    m.scale(2, 3, 4);
    expectRow(m, 0, 2, 4, 6, 4 + 10);
    expectRow(m, 1, 15, 18, 21, 8 + 20);
    expectRow(m, 2, 36, 40, 44, 12 + 30);
    expectRow(m, 3, 13, 14, 15, 16);
}

TEST(Matrix4, RotationSignsAndComposition) {
    Matrix4 zero = filled(5.0f), identity;
    zero.setRotation(0, 0, 0);
    identity.setIdentity();
    expectSameMatrix(zero, identity);

    // X and Y carry −sin below the diagonal.
    Matrix4 x = filled(5.0f), y = filled(5.0f);
    x.setRotationX(0.5f);
    y.setRotationY(0.5f);
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    expectRow(x, 1, 0, c, s, 0);
    expectRow(x, 2, 0, -s, c, 0);
    expectRow(y, 0, c, 0, s, 0);
    expectRow(y, 2, -s, 0, c, 0);
    expectRow(y, 3, 0, 0, 0, 1);

    const float t = 0.8f;
    Matrix4 rotation, rx, ry;
    rotation.setRotation(t, t * 0.5f, 0);
    rx.setRotationX(t);
    ry.setRotationY(t * 0.5f);
    // With no Z turn the result must equal X times Y exactly, which means a point is turned by Y
    // first and then by X.
    expectSameMatrix(rotation, multiply(rx, ry));

    // Z carries −sin above the diagonal and acts last: the point (0, 0, 1)
    // turned by Y(π/2) goes to +x, which Z(π/2) turns to +y.
    Matrix4 zy;
    zy.setRotation(0, 1.5707964f, 1.5707964f);
    const Vector4 p = transformPoint(zy, Vector4(0, 0, 1, 1));
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);
    EXPECT_NEAR(p.z, 0, 1e-6f);
}

// The expected product is a full 4 x 4 multiplication with the bottom row replaced by (0, 0, 0,
// 1). The comparison allows a few units in the last place, as the order of additions may differ.
TEST(Matrix4, MultiplyTakesTheRightBottomRowAsAffine) {
    // A garbage bottom row in right must not matter, and left's translation
    // column adds in as the (0, 0, 0, 1) row would.
    Matrix4 left = filled(1.0f), right = filled(-3.0f), affine = right;
    right.m[12] = 99, right.m[13] = -7, right.m[14] = 42, right.m[15] = 0;
    affine.m[12] = 0, affine.m[13] = 0, affine.m[14] = 0, affine.m[15] = 1;
    Matrix4 expected;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += left.m[4 * r + k] * affine.m[4 * k + c];
            expected.m[4 * r + c] = sum;
        }
    const Matrix4 product = multiply(left, right);
    for (int e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(product.m[e], expected.m[e]) << "element " << e;

    // With a projection on the left, row 3 of the product is right's row 2.
    Matrix4 projection;
    projection.setPerspective(1.0f, 1.33f);
    const Matrix4 clip = multiply(projection, affine);
    // Exact, because the projection's bottom row (0, 0, 1, 0) merely picks out one row.
    expectRow(clip, 3, affine.m[8], affine.m[9], affine.m[10], affine.m[11], 0);
}

// For a pure translation the inverse just changes the sign, -4 to 4. With a rotation, the
// translation must also be turned back, which the round trip of a point checks.
TEST(Matrix4, RigidInverseUndoesRotationAndTranslation) {
    Matrix4 moved;
    moved.setIdentity();
    moved.translate(0, 0, -4);
    EXPECT_EQ(moved.rigidInverse().m[11], 4.0f);

    Matrix4 world;
    // setRotation overwrites the translation column, so translate has to come after it.
    world.setRotation(0.3f, -1.1f, 2.0f);
    world.translate(1.5f, -2, 0.25f);
    const Matrix4 inverse = world.rigidInverse();
    const Vector4 point(0.7f, -3, 2, 1);
    const Vector4 back = transformPoint(inverse, transformPoint(world, point));
    EXPECT_NEAR(back.x, point.x, 1e-5f);
    EXPECT_NEAR(back.y, point.y, 1e-5f);
    EXPECT_NEAR(back.z, point.z, 1e-5f);
    expectRow(inverse, 3, 0, 0, 0, 1, 0);
}

// The bottom row copies z into w, so depth is (scale * z + offset) / z. With near 0.1 and far 50,
// scale is 50 / 49.9 = 1.002004 and offset is -0.1 times that: z = 0.1 gives 0, and z = 50 gives
// about 50 / 50 = 1.
TEST(Matrix4, PerspectiveMapsNearAndFarToDepthZeroAndOne) {
    Matrix4 p = filled(9.0f);
    p.setPerspective(1.0f, 1.33f);
    expectRow(p, 0, 1, 0, 0, 0, 0);
    expectRow(p, 1, 0, 1.33f, 0, 0, 0);
    expectRow(p, 3, 0, 0, 1, 0, 0);
    const float depthScale = p.m[10], depthOffset = p.m[11];
    EXPECT_EQ(depthScale, 1.002004f);
    EXPECT_EQ(depthOffset, -0.1002004f);
    EXPECT_NEAR((depthScale * 0.1f + depthOffset) / 0.1f, 0.0f, 1e-6f);
    EXPECT_NEAR((depthScale * 50.0f + depthOffset) / 50.0f, 1.0f, 1e-6f);
}

// The rows are the side, up and forward axes, each ending in minus its dot product with the eye.
// Forward is (0, 1, 0) and the eye (0, -5, 0), so the last term is 5, the depth of the target.
TEST(Matrix4, LookAtFromBelowLooksAlongPlusY) {
    Matrix4 view = filled(9.0f);
    view.setLookAt(Vector4(0, -5, 0, 1), Vector4(0, 0, 0, 1), 1.0f);
    expectRow(view, 0, 1, 0, 0, 0);
    expectRow(view, 1, 0, 0, -1, 0);
    expectRow(view, 2, 0, 1, 0, 5);
    expectRow(view, 3, 0, 0, 0, 1, 0);

    // axisScale scales the side and up rows with their translation terms.
    Matrix4 scaled;
    const Vector4 eye(3, -4, 2, 1);
    view.setLookAt(eye, Vector4(0, 0, 0, 1), 1.0f);
    scaled.setLookAt(eye, Vector4(0, 0, 0, 1), 2.0f);
    for (int e = 0; e < 8; ++e) EXPECT_FLOAT_EQ(scaled.m[e], 2.0f * view.m[e]) << "element " << e;
    // The forward row stays unscaled, so depth does not change with axisScale.
    for (int e = 8; e < 16; ++e) EXPECT_FLOAT_EQ(scaled.m[e], view.m[e]) << "element " << e;
}

// A full product with w = 0 would drop the translation, and the bottom row 13, 14, 15, 16 would
// give w = 102 for the first point. Instead, both inputs yield (18, 46, 74) with w set to 1.
TEST(Matrix4, TransformPointIgnoresTheInputW) {
    Matrix4 m = filled(1.0f);
    const Vector4 withW = transformPoint(m, Vector4(1, 2, 3, 1));
    const Vector4 withoutW = transformPoint(m, Vector4(1, 2, 3, 0));
    EXPECT_EQ(withW.x, 1 * 1 + 2 * 2 + 3 * 3 + 4);
    EXPECT_EQ(withW.y, 5 * 1 + 6 * 2 + 7 * 3 + 8);
    EXPECT_EQ(withW.z, 9 * 1 + 10 * 2 + 11 * 3 + 12);
    EXPECT_EQ(withW.w, 1.0f);
    EXPECT_EQ(withoutW.x, withW.x);
    EXPECT_EQ(withoutW.y, withW.y);
    EXPECT_EQ(withoutW.z, withW.z);
    EXPECT_EQ(withoutW.w, 1.0f);
}

}  // namespace

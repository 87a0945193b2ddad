/*
 * Builds and combines the affine and projection matrices that carry a point from object space to
 * clip space. The setters overwrite all sixteen elements, while translate and scale edit what is
 * already there, so a rotation has to be set before them. Products and inverses are returned as
 * new matrices, which lets a result be assigned back to one of its operands.
 */
#include "geometry/Matrix4.h"

#include <cmath>

namespace {

// The projection's depth row: Q = 50 / 49.9 for the far plane 50 and −Q·n
// for the near plane n = 0.1, as the float values the system is built on.
constexpr float kDepthScale = 1.002004f;     // 0x3F8041AB
constexpr float kDepthOffset = -0.1002004f;  // 0xBDCD35DE

void setRows(Matrix4& matrix, float m0, float m1, float m2, float m3, float m4, float m5, float m6,
             float m7, float m8, float m9, float m10, float m11, float m12, float m13, float m14,
             float m15) {
    float* m = matrix.m;
    m[0] = m0, m[1] = m1, m[2] = m2, m[3] = m3;
    m[4] = m4, m[5] = m5, m[6] = m6, m[7] = m7;
    m[8] = m8, m[9] = m9, m[10] = m10, m[11] = m11;
    m[12] = m12, m[13] = m13, m[14] = m14, m[15] = m15;
}

}  // namespace

void Matrix4::setIdentity() {
    setRows(*this, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Adding to the last column moves the point after the existing rotation, so the offset is in the
// outer space's axes, not the rotated ones.
void Matrix4::translate(float x, float y, float z) {
    m[3] += x;
    m[7] += y;
    m[11] += z;
}

// Because column 3 is skipped, an offset added earlier keeps its length: translate by 3 and then
// scale by 3 leaves the offset at 3, not 9.
void Matrix4::scale(float sx, float sy, float sz) {
    m[0] *= sx, m[1] *= sx, m[2] *= sx;
    m[4] *= sy, m[5] *= sy, m[6] *= sy;
    m[8] *= sz, m[9] *= sz, m[10] *= sz;
}

// A positive quarter turn takes +z to +y and +y to −z.
void Matrix4::setRotationX(float angle) {
    float c = std::cos(angle);
    float s = std::sin(angle);
    setRows(*this, 1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

// A positive quarter turn takes +z to +x and +x to −z.
void Matrix4::setRotationY(float angle) {
    float c = std::cos(angle);
    float s = std::sin(angle);
    setRows(*this, c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1);
}

void Matrix4::setRotation(float angleX, float angleY, float angleZ) {
    Matrix4 x, y, z;
    x.setRotationX(angleX);
    y.setRotationY(angleY);
    float cz = std::cos(angleZ);
    float sz = std::sin(angleZ);
    setRows(z, cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    *this = multiply(z, multiply(x, y));
}

// Holds only while the rotation part is orthonormal: after scale(2, 2, 2) the transpose times the
// original would give 4 on the diagonal instead of 1.
Matrix4 Matrix4::rigidInverse() const {
    // Rows of the result are the columns of the rotation part; each
    // translation term is minus the dot product of that column with t.
    float tx = m[3], ty = m[7], tz = m[11];
    Matrix4 r;
    setRows(r,
            m[0], m[4], m[8], -(m[0] * tx + m[4] * ty + m[8] * tz),
            m[1], m[5], m[9], -(m[1] * tx + m[5] * ty + m[9] * tz),
            m[2], m[6], m[10], -(m[2] * tx + m[6] * ty + m[10] * tz),
            0, 0, 0, 1);
    return r;
}

// The bottom row copies view z into w for the later divide. At z = 50 the depth row gives about
// 50.1 − 0.1 = 50, and 50 / 50 = 1; at z = 0.1 it gives 0.
void Matrix4::setPerspective(float xScale, float aspect) {
    setRows(*this,
            xScale, 0, 0, 0,
            0, xScale * aspect, 0, 0,
            0, 0, kDepthScale, kDepthOffset,
            0, 0, 1, 0);
}

void Matrix4::setLookAt(const Vector4& eye, const Vector4& target, float axisScale) {
    Vector4 forward = subtract(target, eye);
    forward.normalize(1.0f);
    // The world z axis crossed with the unnormalised viewing direction.
    Vector4 side(eye.y - target.y, target.x - eye.x, 0.0f, 0.0f);
    // This vector is zero when eye and target differ only in z, so the view direction must not be
    // vertical.
    side.normalize(1.0f);
    Vector4 up = cross(side, forward);
    up.normalize(1.0f);
    // Ends up opposite to side: looking along +y, side is −x, up is −z and right is +x.
    Vector4 right = cross(up, forward);
    right.normalize(1.0f);
    right = right.scaled(axisScale);
    up = up.scaled(axisScale);
    // The dot products use the already scaled axes, so the eye still maps to the origin.
    setRows(*this,
            right.x, right.y, right.z, -dot(right, eye),
            up.x, up.y, up.z, -dot(up, eye),
            forward.x, forward.y, forward.z, -dot(forward, eye),
            0, 0, 0, 1);
}

Matrix4 multiply(const Matrix4& left, const Matrix4& right) {
    const float* a = left.m;
    const float* b = right.m;
    Matrix4 result;
    float* r = result.m;
    for (int row = 0; row < 4; ++row) {
        const float* l = a + 4 * row;
        float* out = r + 4 * row;
        out[0] = l[0] * b[0] + l[1] * b[4] + l[2] * b[8];
        out[1] = l[0] * b[1] + l[1] * b[5] + l[2] * b[9];
        out[2] = l[0] * b[2] + l[1] * b[6] + l[2] * b[10];
        // The lone l[3] stands for right's implied bottom row, so a projection may only be the
        // left operand.
        out[3] = l[0] * b[3] + l[1] * b[7] + l[2] * b[11] + l[3];
    }
    return result;
}

// No divide by w takes place, so this suits affine matrices and not a projection.
Vector4 transformPoint(const Matrix4& matrix, const Vector4& point) {
    const float* m = matrix.m;
    return Vector4(m[0] * point.x + m[1] * point.y + m[2] * point.z + m[3],
                   m[4] * point.x + m[5] * point.y + m[6] * point.z + m[7],
                   m[8] * point.x + m[9] * point.y + m[10] * point.z + m[11],
                   1.0f);
}

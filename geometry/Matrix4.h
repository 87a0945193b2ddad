// A 4 × 4 matrix of 32-bit floats stored row after row: element (r, c) is
// m[4·r + c]. Vectors are columns multiplied on the right (p' = M · p), so an
// affine matrix keeps its translation in elements 3, 7 and 11, and in A · B
// the matrix B acts first. The device receives the sixteen floats exactly in
// this order, four per constant register.
#ifndef VELMORA_GEOMETRY_MATRIX4_H
#define VELMORA_GEOMETRY_MATRIX4_H

#include "geometry/Vector4.h"

struct Matrix4 {
    float m[16] = {};

    // Elements 0, 5, 10 and 15 are 1, all others 0.
    void setIdentity();

    // Adds x, y and z to elements 3, 7 and 11; nothing else changes.
    void translate(float x, float y, float z);

    // Multiplies row 0 of the rotation part by sx, row 1 by sy, row 2 by sz;
    // the translation column and the bottom row are unchanged.
    void scale(float sx, float sy, float sz);

    // Rotations by an angle in radians; each writes all sixteen elements.
    // X: rows (1,0,0,0), (0,c,s,0), (0,−s,c,0); Y: rows (c,0,s,0), (0,1,0,0),
    // (−s,0,c,0); the bottom row is (0,0,0,1).
    void setRotationX(float angle);
    void setRotationY(float angle);

    // Z · X · Y for the three angles: applied to a point, the rotation about
    // y acts first, then x, then z. The Z matrix has rows (c,−s,0,0),
    // (s,c,0,0), (0,0,1,0), (0,0,0,1).
    void setRotation(float angleX, float angleY, float angleZ);

    // The inverse of a rotation-plus-translation matrix: the transposed
    // rotation, the translation −Rᵀ·t and the bottom row (0,0,0,1).
    Matrix4 rigidInverse() const;

    // The projection that maps view space (looking down +z) to Direct3D clip
    // space with depth 0 at z = 0.1 and 1 at z = 50.
    void setPerspective(float xScale, float aspect);

    // The left-handed view matrix from eye towards target whose screen-up is
    // the world's −z as seen from the eye; axisScale multiplies the side and
    // up rows, translation terms included.
    void setLookAt(const Vector4& eye, const Vector4& target, float axisScale);

    // The address of element 0, for handing the sixteen floats to the device.
    float* data() { return m; }
    const float* data() const { return m; }
};

// left · right, where right must be affine: its bottom row is not read and
// taken as (0,0,0,1). All four rows of left are used.
Matrix4 multiply(const Matrix4& left, const Matrix4& right);

// matrix · (point.x, point.y, point.z, 1) with w = 1; neither the point's w
// nor the matrix's bottom row is read.
Vector4 transformPoint(const Matrix4& matrix, const Vector4& point);

#endif  // VELMORA_GEOMETRY_MATRIX4_H

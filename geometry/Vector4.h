// Four 32-bit floats: points (w = 1), directions (w = 0), colours and texture
// coordinates. The component-wise operations are four-wide SIMD on x86 and
// give exactly the results of the scalar formulas written beside them.
#ifndef VELMORA_GEOMETRY_VECTOR4_H
#define VELMORA_GEOMETRY_VECTOR4_H

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    Vector4() = default;
    Vector4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    void set(float newX, float newY, float newZ, float newW);

    // this := this + b, all four components.
    void add(const Vector4& b);

    // A new vector with all four components multiplied by s.
    Vector4 scaled(float s) const;

    // Multiplies x, y and z by length / sqrt(x² + y² + z² + w²); w keeps its
    // value. A vector of squared length 0 (all zero, or so short that the
    // squares underflow) has no direction and is left unchanged.
    void normalize(float length);

    // The address of x, for handing the four floats to the device.
    float* data() { return &x; }
    const float* data() const { return &x; }
};

// a − b, all four components.
Vector4 subtract(const Vector4& a, const Vector4& b);

// a.x·b.x + a.y·b.y + a.z·b.z, added left to right; w takes no part.
float dot(const Vector4& a, const Vector4& b);

// (a.y·b.z − a.z·b.y, a.z·b.x − a.x·b.z, a.x·b.y − a.y·b.x, 0).
Vector4 cross(const Vector4& a, const Vector4& b);

#endif  // VELMORA_GEOMETRY_VECTOR4_H

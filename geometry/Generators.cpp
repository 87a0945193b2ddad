#include "geometry/Generators.h"

#include <cmath>
#include <cstdint>

#include "geometry/Mesh.h"

namespace {

// The float constants the geometry is built from. A fraction i/n is always
// formed as i × (1/n), and a product of three factors left to right.
constexpr float kTwoPi = 6.2831855f;        // 0x40C90FDB
constexpr float kPi = 3.1415927f;           // 0x40490FDB
constexpr float kHalfPi = 1.5707964f;       // 0x3FC90FDB
constexpr float kOneOver32 = 0.03125f;
constexpr float kOneOver64 = 0.015625f;
constexpr float kOneOver19 = 0.0526315793f;  // 0x3D579436

constexpr int kRings = 32;
constexpr int kSegments = 64;
constexpr int kTorusTexCoordColumns = kSegments + 1;

constexpr int kBoxFaces = 6;
constexpr int kGridSide = 20;
constexpr int kFacePositions = kGridSide * kGridSide;

uint16_t index16(int value) { return static_cast<uint16_t>(value); }

}  // namespace

void generateTorus(Mesh& mesh, float majorRadius, float minorRadius, float textureRepeat) {
    const float R = majorRadius;
    const float r = minorRadius;
    const float k = textureRepeat;
    const int positionCount = kRings * kSegments;

    mesh.positionCount = positionCount;
    mesh.positions = new Vector4[positionCount];
    mesh.normals = new Vector4[positionCount];
    mesh.texCoords = new Vector4[(kRings + 1) * kTorusTexCoordColumns];
    mesh.triangles = new Triangle[2 * kRings * kSegments];
    mesh.triangleCount = 0;

    // Ring i is a circle around the z axis at angle θ around the tube (ring 0
    // at z = +r); segment s sits at angle φ around the axis, from +y towards +x.
    for (int i = 0; i < kRings; ++i) {
        const float theta = i * kOneOver32 * kTwoPi;
        const float ringRadius = R + r * std::sin(theta);
        const float z = r * std::cos(theta);
        const float v = i * kOneOver32 * k;
        for (int s = 0; s < kSegments; ++s) {
            const float phi = s * kOneOver64 * kTwoPi;
            const float sinPhi = std::sin(phi);
            const float cosPhi = std::cos(phi);
            const int n = kSegments * i + s;
            mesh.positions[n] = Vector4(sinPhi * ringRadius, cosPhi * ringRadius, z, 1.0f);
            mesh.texCoords[kTorusTexCoordColumns * i + s] = Vector4(s * kOneOver64 * k * 2.0f, v, 0.0f, 0.0f);
            // From the tube's centre line out to the position.
            Vector4 normal = subtract(mesh.positions[n], Vector4(R * sinPhi, R * cosPhi, 0.0f, 1.0f));
            normal.w = 0.0f;
            normal.normalize(1.0f);
            mesh.normals[n] = normal;
        }
        // The seam column duplicates u = 2k so the texture need not wrap.
        mesh.texCoords[kTorusTexCoordColumns * i + kSegments] = Vector4(k * 2.0f, v, 0.0f, 0.0f);
    }
    // The seam row duplicates v = k.
    for (int s = 0; s <= kSegments; ++s) {
        mesh.texCoords[kTorusTexCoordColumns * kRings + s] = Vector4(s * kOneOver64 * k * 2.0f, k, 0.0f, 0.0f);
    }

    // Each quad joins segments l − 1 and l of rings i and i + 1; the last
    // ring closes on ring 0 and segment 0 on segment 63. Texture coordinates
    // come from the quad's own column and the next.
    for (int i = 0; i < kRings; ++i) {
        const int g = kSegments * i;
        const int h = (i == kRings - 1) ? 0 : kSegments * (i + 1);
        const int rowBelow = kTorusTexCoordColumns * i;
        const int rowAbove = kTorusTexCoordColumns * (i + 1);
        for (int l = 0; l < kSegments; ++l) {
            const int p = (l == 0) ? kSegments - 1 : l - 1;
            const uint16_t a = index16(h + p), b = index16(h + l), c = index16(g + l), d = index16(g + p);
            mesh.addQuad(a, b, c, d, a, b, c, d, index16(rowAbove + l), index16(rowAbove + l + 1),
                         index16(rowBelow + l + 1), index16(rowBelow + l));
        }
    }
    mesh.finish();
}

void generateBox(Mesh& mesh, float size, float textureRepeat) {
    const float a = size;
    const float k = textureRepeat;

    mesh.positions = new Vector4[kBoxFaces * kFacePositions];
    mesh.normals = new Vector4[kBoxFaces];
    mesh.texCoords = new Vector4[kBoxFaces * kFacePositions];
    // Room for two triangles per position, of which the grid uses 4,332.
    mesh.triangles = new Triangle[2 * kBoxFaces * kFacePositions];
    mesh.positionCount = 0;

    // Each face is the square z = 0, −1 … 1, turned and moved into its plane,
    // then scaled by a; a negative a mirrors it and so turns it inward.
    for (int f = 0; f < kBoxFaces; ++f) {
        Matrix4 face;
        face.setIdentity();
        switch (f) {
            case 0: face.translate(0, 0, a); break;
            case 1: face.setRotationY(kHalfPi); face.translate(a, 0, 0); break;
            case 2: face.setRotationY(kPi); face.translate(0, 0, -a); break;
            case 3: face.setRotationY(-kHalfPi); face.translate(-a, 0, 0); break;
            case 4: face.setRotationX(kHalfPi); face.translate(0, a, 0); break;
            case 5: face.setRotationX(-kHalfPi); face.translate(0, -a, 0); break;
        }
        face.scale(a, a, a);
        for (int j = 0; j < kGridSide; ++j) {
            for (int c = 0; c < kGridSide; ++c) {
                const Vector4 gridPoint(c * kOneOver19 * 2.0f - 1.0f, j * kOneOver19 * 2.0f - 1.0f, 0.0f, 1.0f);
                mesh.positions[mesh.positionCount] = transformPoint(face, gridPoint);
                mesh.texCoords[mesh.positionCount] = Vector4(c * kOneOver19 * k, j * kOneOver19 * k, 0.0f, 0.0f);
                ++mesh.positionCount;
            }
        }
    }

    mesh.normals[0] = Vector4(0, 0, 1, 1);
    mesh.normals[1] = Vector4(1, 0, 0, 1);
    mesh.normals[2] = Vector4(0, 0, -1, 1);
    mesh.normals[3] = Vector4(-1, 0, 0, 1);
    mesh.normals[4] = Vector4(0, 1, 0, 1);
    mesh.normals[5] = Vector4(0, -1, 0, 1);

    mesh.triangleCount = 0;
    for (int f = 0; f < kBoxFaces; ++f) {
        const uint16_t n = index16(f);
        for (int j = 0; j < kGridSide - 1; ++j) {
            for (int c = 0; c < kGridSide - 1; ++c) {
                const int q = kFacePositions * f + kGridSide * j + c;
                const uint16_t p0 = index16(q + kGridSide), p1 = index16(q + kGridSide + 1),
                               p2 = index16(q + 1), p3 = index16(q);
                mesh.addQuad(p0, p1, p2, p3, n, n, n, n, p0, p1, p2, p3);
            }
        }
    }
    mesh.finish();
}

// The indexed triangle mesh: corners index separate arrays of positions,
// normals and texture coordinates. A generator fills the arrays and adds the
// triangles quad by quad, then `finish` derives the face normals, tangents
// and the edges shared by two triangles. The scene rewrites the matrices
// every frame.
#ifndef VELMORA_GEOMETRY_MESH_H
#define VELMORA_GEOMETRY_MESH_H

#include <cstdint>

#include "geometry/Matrix4.h"
#include "geometry/Vector4.h"

struct Camera;

struct TriangleCorner {
    uint16_t positionIndex;  // into positions
    uint16_t normalIndex;    // into normals and tangents
    uint16_t texCoordIndex;  // into texCoords
};

// Seen from the side its face normal points to, a triangle's corners 0, 1, 2
// run counter-clockwise on screen.
struct Triangle {
    TriangleCorner corners[3];
};

// An edge shared by two triangles. Going from vertex0 to vertex1 follows the
// corner order 0 → 1 → 2 → 0 of triangle0, and triangle0 < triangle1.
struct Edge {
    uint16_t vertex0;
    uint16_t vertex1;
    uint16_t triangle0;
    uint16_t triangle1;
};

// The mesh owns every array it points to and frees them when it is
// destroyed; it is therefore not copyable. Meshes of the running program
// live until the process ends.
struct Mesh {
    // Object to world; set by the application.
    Matrix4 world;
    // Written by updateMatrices every frame.
    Matrix4 inverseWorld;
    Matrix4 worldViewProjection;
    Vector4 objectEye;

    int triangleCount = 0;
    int positionCount = 0;
    int edgeCount = 0;

    // Points in object space, w = 1; positionCount entries.
    Vector4* positions = nullptr;
    // Vertex normals, addressed by a corner's normalIndex.
    Vector4* normals = nullptr;
    // Unit tangent per normal index (positionCount entries): entry k belongs
    // to the corners whose normalIndex is k. It points along increasing u.
    Vector4* tangents = nullptr;
    // u in x, v in y.
    Vector4* texCoords = nullptr;
    // The triangles in creation order; sized by the generator.
    Triangle* triangles = nullptr;
    // Unit normal of each triangle, w = 0; triangleCount entries.
    Vector4* faceNormals = nullptr;
    // Every edge shared by two triangles, once; edgeCount entries.
    Edge* edges = nullptr;

    // For every position the triangles that use it, one list after the
    // other (3 · triangleCount entries); working data of findEdges.
    int* incidentTriangles = nullptr;
    // Length of each position's list; positionCount entries.
    int* incidentCounts = nullptr;
    // Where each position's list begins in incidentTriangles.
    int** incidentStarts = nullptr;

    Mesh() = default;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh();

    // Appends the triangles (quad corners 1, 2, 3) and (1, 3, 4); the k-th
    // index of each group of four makes quad corner k. The caller has sized
    // triangles for it.
    void addQuad(uint16_t position1, uint16_t position2, uint16_t position3, uint16_t position4,
                 uint16_t normal1, uint16_t normal2, uint16_t normal3, uint16_t normal4,
                 uint16_t texCoord1, uint16_t texCoord2, uint16_t texCoord3, uint16_t texCoord4);

    void computeFaceNormals();
    void computeTangents();
    void findEdges();

    // computeFaceNormals, computeTangents, then findEdges.
    void finish();

    // inverseWorld := rigid inverse of world; worldViewProjection :=
    // projection · view · world; objectEye := the camera's eye in object
    // space.
    void updateMatrices(const Matrix4& view, const Matrix4& projection, const Camera& camera);
};

#endif  // VELMORA_GEOMETRY_MESH_H

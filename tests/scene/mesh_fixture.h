// Small hand-made meshes for the scene tests.
#ifndef VELMORA_TESTS_SCENE_MESH_FIXTURE_H
#define VELMORA_TESTS_SCENE_MESH_FIXTURE_H

#include <stdint.h>

#include <array>
#include <utility>
#include <vector>

#include "geometry/Mesh.h"

// Fills mesh with the given positions (w = 1) and triangles of position
// indices (normal and texture indices 0), then derives the face normals and
// the shared edges.
inline void makeMesh(Mesh& mesh, const std::vector<std::array<float, 3>>& points,
                     const std::vector<std::array<uint16_t, 3>>& triangles) {
    mesh.positionCount = static_cast<int>(points.size());
    mesh.positions = new Vector4[points.size()];
    for (size_t i = 0; i < points.size(); ++i)
        mesh.positions[i] = Vector4(points[i][0], points[i][1], points[i][2], 1.0f);
    mesh.normals = new Vector4[1]{Vector4(0.0f, 0.0f, 1.0f, 0.0f)};
    mesh.texCoords = new Vector4[1];
    mesh.triangleCount = static_cast<int>(triangles.size());
    mesh.triangles = new Triangle[triangles.size()];
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) mesh.triangles[t].corners[k] = {triangles[t][k], 0, 0};
    mesh.computeFaceNormals();
    mesh.findEdges();
}

// A closed convex mesh whose triangles are wound so that every face normal
// points away from the centre, as the generators' outward faces do.
inline void makeConvexMesh(Mesh& mesh, const std::vector<std::array<float, 3>>& points,
                           std::vector<std::array<uint16_t, 3>> triangles) {
    Vector4 centre;
    for (const auto& p : points) centre.add(Vector4(p[0], p[1], p[2], 0.0f).scaled(1.0f / points.size()));
    makeMesh(mesh, points, triangles);
    for (int t = 0; t < mesh.triangleCount; ++t) {
        Vector4 outward = subtract(mesh.positions[triangles[t][0]], centre);
        if (dot(mesh.faceNormals[t], outward) < 0.0f) std::swap(triangles[t][1], triangles[t][2]);
    }
    delete[] mesh.positions;
    delete[] mesh.normals;
    delete[] mesh.texCoords;
    delete[] mesh.triangles;
    makeMesh(mesh, points, triangles);
}

// A closed tetrahedron with outward faces.
inline void makeTetrahedron(Mesh& mesh) {
    makeConvexMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                   {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// A closed cube of eight shared corners and outward faces.
inline void makeCube(Mesh& mesh, float x, float y, float z, float half) {
    std::vector<std::array<float, 3>> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({x + (i & 1 ? half : -half), y + (i & 2 ? half : -half),
                           z + (i & 4 ? half : -half)});
    makeConvexMesh(mesh, corners,
                   {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                    {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}});
}

#endif  // VELMORA_TESTS_SCENE_MESH_FIXTURE_H

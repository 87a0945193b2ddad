// Small hand-made meshes for the scene tests.
#ifndef VELMORA_TESTS_SCENE_MESH_FIXTURE_H
#define VELMORA_TESTS_SCENE_MESH_FIXTURE_H

#include <stdint.h>

#include <array>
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

// A closed tetrahedron whose faces look outward.
inline void makeTetrahedron(Mesh& mesh) {
    makeMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
             {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

#endif  // VELMORA_TESTS_SCENE_MESH_FIXTURE_H

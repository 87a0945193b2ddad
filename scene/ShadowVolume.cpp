#include "scene/ShadowVolume.h"

#include "geometry/Mesh.h"

namespace {

// The corner of triangle whose position index is position. The edges of a
// finished mesh always name a corner of both their triangles; corner 0
// stands in for a malformed edge, so that indices stay inside the copy.
int cornerOf(const Triangle& triangle, uint16_t position) {
    for (int k = 0; k < 3; ++k)
        if (triangle.corners[k].positionIndex == position) return k;
    return 0;
}

}  // namespace

ShadowVolume buildShadowVolume(const Mesh& mesh) {
    ShadowVolume volume;
    volume.vertices.reserve(3 * mesh.triangleCount);
    volume.indices.reserve(3 * mesh.triangleCount + 6 * mesh.edgeCount);
    // The number of each triangle's first vertex copy, or −1 while it has
    // none; one lookup per edge neighbour instead of a search.
    std::vector<int> firstVertex(mesh.triangleCount, -1);

    auto copyTriangle = [&](int t) {
        if (firstVertex[t] != -1) return;
        int n = static_cast<int>(volume.vertices.size());
        firstVertex[t] = n;
        for (const TriangleCorner& corner : mesh.triangles[t].corners)
            volume.vertices.push_back({mesh.positions[corner.positionIndex], mesh.faceNormals[t]});
        // The triangle itself, in its own winding.
        for (int k = 0; k < 3; ++k) volume.indices.push_back(static_cast<uint16_t>(n + k));
    };

    for (int e = 0; e < mesh.edgeCount; ++e) {
        const Edge& edge = mesh.edges[e];
        copyTriangle(edge.triangle0);
        copyTriangle(edge.triangle1);
        const Triangle& a = mesh.triangles[edge.triangle0];
        const Triangle& b = mesh.triangles[edge.triangle1];
        int a0 = firstVertex[edge.triangle0] + cornerOf(a, edge.vertex0);
        int a1 = firstVertex[edge.triangle0] + cornerOf(a, edge.vertex1);
        int b0 = firstVertex[edge.triangle1] + cornerOf(b, edge.vertex0);
        int b1 = firstVertex[edge.triangle1] + cornerOf(b, edge.vertex1);
        // Each quad triangle runs along the edge against the direction of
        // the neighbour it touches, so the opened quad continues the
        // winding of both neighbours.
        for (int index : {a0, b0, a1, b0, b1, a1})
            volume.indices.push_back(static_cast<uint16_t>(index));
    }
    return volume;
}

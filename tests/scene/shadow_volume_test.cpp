// The volume geometry built at registration: triangle copies with their face
// normals and the zero-area quads on shared edges.
#include "scene/ShadowVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "geometry/Generators.h"
#include "mesh_fixture.h"

namespace {

// Each directed edge between two different mesh positions, counted over
// the volume's triangles. A closed, consistently wound volume has every
// edge exactly as often as its reverse; edges between copies of one
// position have no length and are left out.
std::map<std::pair<int, int>, int> positionEdges(const Mesh& mesh, const ShadowVolume& volume) {
    std::map<std::tuple<float, float, float>, int> positionIndex;
    for (int i = 0; i < mesh.positionCount; ++i)
        positionIndex[{mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z}] = i;
    auto positionOf = [&](uint16_t vertex) {
        const Vector4& p = volume.vertices[vertex].position;
        auto found = positionIndex.find({p.x, p.y, p.z});
        return found == positionIndex.end() ? -1 : found->second;
    };
    std::map<std::pair<int, int>, int> edges;
    for (size_t i = 0; i < volume.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            int from = positionOf(volume.indices[i + k]);
            int to = positionOf(volume.indices[i + (k + 1) % 3]);
            if (from != to) ++edges[{from, to}];
        }
    }
    return edges;
}

void expectClosed(const Mesh& mesh, const ShadowVolume& volume) {
    std::map<std::pair<int, int>, int> edges = positionEdges(mesh, volume);
    for (const auto& [edge, count] : edges) {
        ASSERT_NE(edge.first, -1);
        auto reverse = edges.find({edge.second, edge.first});
        ASSERT_NE(reverse, edges.end())
            << edge.first << " -> " << edge.second << " has no reverse";
        EXPECT_EQ(count, reverse->second) << edge.first << " -> " << edge.second;
    }
}

TEST(ShadowVolume, TwoTrianglesSharingAnEdgeGiveTheirCopiesAndOneQuad) {
    // Triangle 0 is (p0, p1, p2), triangle 1 is (p2, p1, p3); they share the
    // edge p1 -> p2, which runs in triangle 0's winding.
    Mesh mesh;
    makeMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}}, {{0, 1, 2}, {2, 1, 3}});
    ASSERT_EQ(mesh.edgeCount, 1);
    ASSERT_EQ(mesh.edges[0].vertex0, 1);
    ASSERT_EQ(mesh.edges[0].vertex1, 2);

    ShadowVolume volume = buildShadowVolume(mesh);

    const std::vector<uint16_t> expected = {0, 1, 2, 3, 4, 5, 1, 4, 2, 4, 3, 2};
    EXPECT_EQ(volume.indices, expected);
    ASSERT_EQ(volume.vertices.size(), 6u);
    const int positionOfVertex[6] = {0, 1, 2, 2, 1, 3};
    for (int v = 0; v < 6; ++v) {
        const Vector4& p = mesh.positions[positionOfVertex[v]];
        const Vector4& n = mesh.faceNormals[v / 3];
        EXPECT_EQ(volume.vertices[v].position.x, p.x) << v;
        EXPECT_EQ(volume.vertices[v].position.y, p.y) << v;
        EXPECT_EQ(volume.vertices[v].position.z, p.z) << v;
        EXPECT_EQ(volume.vertices[v].position.w, 1.0f) << v;
        EXPECT_EQ(volume.vertices[v].normal.x, n.x) << v;
        EXPECT_EQ(volume.vertices[v].normal.y, n.y) << v;
        EXPECT_EQ(volume.vertices[v].normal.z, n.z) << v;
    }
}

TEST(ShadowVolume, ClosedTetrahedronCopiesEveryTriangleOnceAndStaysClosed) {
    Mesh mesh;
    makeTetrahedron(mesh);
    ASSERT_EQ(mesh.edgeCount, 6);

    ShadowVolume volume = buildShadowVolume(mesh);

    EXPECT_EQ(volume.vertices.size(), 12u);
    EXPECT_EQ(volume.indices.size(), 48u);
    // However many edges name a triangle, it has one copy: all twelve
    // vertices are in use and none beyond them.
    std::vector<int> uses(12, 0);
    for (uint16_t index : volume.indices) {
        ASSERT_LT(index, 12);
        ++uses[index];
    }
    for (int v = 0; v < 12; ++v) EXPECT_GT(uses[v], 0) << v;
    expectClosed(mesh, volume);
}

TEST(ShadowVolume, CopiesAreNumberedInTheOrderTheirFirstEdgeIsMet) {
    Mesh mesh;
    makeTetrahedron(mesh);
    ShadowVolume volume = buildShadowVolume(mesh);
    // The triangle that owns vertex copy 3 · c is the c-th triangle named by
    // the edge list, counting each triangle at its first mention.
    std::vector<int> order;
    for (int e = 0; e < mesh.edgeCount; ++e)
        for (int t : {mesh.edges[e].triangle0, mesh.edges[e].triangle1})
            if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
    ASSERT_EQ(order.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 3; ++k) {
            const Vector4& expected = mesh.positions[mesh.triangles[order[c]].corners[k].positionIndex];
            EXPECT_EQ(volume.vertices[3 * c + k].position.x, expected.x);
            EXPECT_EQ(volume.vertices[3 * c + k].position.y, expected.y);
            EXPECT_EQ(volume.vertices[3 * c + k].position.z, expected.z);
        }
    }
}

TEST(ShadowVolume, TriangleSharingNoEdgeIsLeftOutAndTheCountsShrink) {
    // Two triangles sharing an edge and a third one apart from them.
    Mesh mesh;
    makeMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
             {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}});
    ASSERT_EQ(mesh.edgeCount, 1);

    ShadowVolume volume = buildShadowVolume(mesh);

    EXPECT_EQ(volume.vertices.size(), 6u);
    EXPECT_EQ(volume.indices.size(), 12u);
    for (uint16_t index : volume.indices) EXPECT_LT(index, 6);
}

TEST(ShadowVolume, MeshWithoutSharedEdgesGivesAnEmptyVolume) {
    Mesh mesh;
    makeMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    ShadowVolume volume = buildShadowVolume(mesh);
    EXPECT_TRUE(volume.vertices.empty());
    EXPECT_TRUE(volume.indices.empty());
}

TEST(ShadowVolume, ClosedCubeGivesAClosedVolume) {
    Mesh cube;
    makeCube(cube, 0, 0, 0, 1);
    ASSERT_EQ(cube.edgeCount, 18);
    ShadowVolume volume = buildShadowVolume(cube);
    EXPECT_EQ(volume.vertices.size(), 36u);
    EXPECT_EQ(volume.indices.size(), 36u + 6 * 18);
    expectClosed(cube, volume);
}

TEST(ShadowVolume, TorusOfTheDemonstrationIsClosedWithTheLoggedCounts) {
    Mesh torus;
    generateTorus(torus, 1.3f, 0.5f, 2.0f);
    ShadowVolume volume = buildShadowVolume(torus);
    EXPECT_EQ(volume.vertices.size(), 12288u);
    EXPECT_EQ(volume.indices.size(), 49152u);
    expectClosed(torus, volume);
}

}  // namespace

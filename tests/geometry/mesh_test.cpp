#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/Mesh.h"
#include "geometry/SceneTypes.h"

namespace {

// A small mesh built from a list of triangles given by position indices, with
// positions on a circle (so every triangle has area) and normals and texture
// coordinates indexed like the positions.
void buildMesh(Mesh& mesh, int positionCount, const std::vector<std::vector<int>>& triangles) {
    mesh.positionCount = positionCount;
    mesh.positions = new Vector4[positionCount];
    mesh.normals = new Vector4[positionCount];
    mesh.texCoords = new Vector4[positionCount];
    for (int p = 0; p < positionCount; ++p) {
        const float angle = 0.5f + p;
        mesh.positions[p] = Vector4(std::cos(angle), std::sin(angle), 0.1f * p, 1.0f);
        mesh.texCoords[p] = Vector4(std::cos(angle), std::sin(2 * angle), 0, 0);
    }
    mesh.triangles = new Triangle[triangles.size()];
    for (const std::vector<int>& t : triangles) {
        Triangle& record = mesh.triangles[mesh.triangleCount++];
        for (int c = 0; c < 3; ++c) {
            const uint16_t p = static_cast<uint16_t>(t[c]);
            record.corners[c] = TriangleCorner{p, p, p};
        }
    }
}

TEST(Mesh, AddQuadMakesTwoTrianglesSharingOneEdge) {
    Mesh mesh;
    mesh.positionCount = 4;
    mesh.positions = new Vector4[4]{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    // Normal and texture-coordinate indices differ from the position ones to
    // show that each reaches its own field.
    mesh.normals = new Vector4[14];
    mesh.texCoords = new Vector4[24];
    for (int k = 0; k < 4; ++k) mesh.texCoords[20 + k] = Vector4(mesh.positions[k].x, mesh.positions[k].y, 0, 0);
    mesh.triangles = new Triangle[2];
    mesh.addQuad(0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23);
    mesh.finish();

    ASSERT_EQ(mesh.triangleCount, 2);
    const int expected[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; ++t) {
        for (int c = 0; c < 3; ++c) {
            const TriangleCorner& corner = mesh.triangles[t].corners[c];
            EXPECT_EQ(corner.positionIndex, expected[t][c]);
            EXPECT_EQ(corner.normalIndex, 10 + expected[t][c]);
            EXPECT_EQ(corner.texCoordIndex, 20 + expected[t][c]);
        }
    }
    ASSERT_EQ(mesh.edgeCount, 1);
    EXPECT_EQ(mesh.edges[0].vertex0, 2);
    EXPECT_EQ(mesh.edges[0].vertex1, 0);
    EXPECT_EQ(mesh.edges[0].triangle0, 0);
    EXPECT_EQ(mesh.edges[0].triangle1, 1);
}

TEST(Mesh, FaceNormalFollowsTheCornerOrder) {
    Mesh mesh;
    buildMesh(mesh, 3, {{0, 1, 2}, {0, 2, 1}});
    mesh.positions[0] = Vector4(0, 0, 0, 1);
    mesh.positions[1] = Vector4(0, 1, 0, 1);
    mesh.positions[2] = Vector4(1, 0, 0, 1);
    mesh.computeFaceNormals();
    const Vector4& front = mesh.faceNormals[0];
    const Vector4& back = mesh.faceNormals[1];
    EXPECT_EQ(front.x, 0.0f);
    EXPECT_EQ(front.y, 0.0f);
    EXPECT_EQ(front.z, 1.0f);
    EXPECT_EQ(front.w, 0.0f);
    EXPECT_EQ(back.z, -1.0f);
}

// A unit square in the xy plane, as two triangles, whose u runs along +x or,
// mirrored, along −x; every tangent entry that a corner names is unit length
// and points along increasing u.
TEST(Mesh, TangentsPointAlongIncreasingU) {
    for (const float direction : {1.0f, -1.0f}) {
        Mesh mesh;
        buildMesh(mesh, 4, {{0, 1, 2}, {0, 2, 3}});
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int p = 0; p < 4; ++p) {
            mesh.positions[p] = Vector4(corners[p][0], corners[p][1], 0, 1);
            mesh.texCoords[p] = Vector4(direction * corners[p][0], corners[p][1], 0, 0);
        }
        mesh.computeTangents();
        for (int p = 0; p < 4; ++p) {
            EXPECT_NEAR(mesh.tangents[p].x, direction, 1e-6f) << "entry " << p;
            EXPECT_NEAR(mesh.tangents[p].y, 0.0f, 1e-6f) << "entry " << p;
            EXPECT_EQ(mesh.tangents[p].w, 0.0f);
        }
    }
}

// Each triangle contributes a unit vector, so a large triangle does not
// outweigh a small one at a shared normal index.
TEST(Mesh, TangentsWeighEveryTriangleEqually) {
    Mesh mesh;
    buildMesh(mesh, 6, {{0, 1, 2}, {3, 4, 5}});
    // A big triangle with u along +x, a tiny one with u along +y.
    const Vector4 positions[6] = {{0, 0, 0, 1}, {100, 0, 0, 1}, {0, 100, 0, 1},
                                  {0, 0, 0, 1}, {0, 0.01f, 0, 1}, {-0.01f, 0, 0, 1}};
    const Vector4 texCoords[6] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
                                  {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    for (int p = 0; p < 6; ++p) {
        mesh.positions[p] = positions[p];
        mesh.texCoords[p] = texCoords[p];
    }
    // Both triangles name normal 0 at their first corner.
    mesh.triangles[1].corners[0].normalIndex = 0;
    mesh.computeTangents();
    EXPECT_NEAR(mesh.tangents[0].x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(mesh.tangents[0].y, std::sqrt(0.5f), 1e-6f);
}

TEST(Mesh, OnlyTrianglesSharingExactlyTwoPositionsMakeAnEdge) {
    struct Case {
        const char* name;
        int positionCount;
        std::vector<std::vector<int>> triangles;
        int edgeCount;
    };
    const Case cases[] = {
        {"one shared position", 5, {{0, 1, 2}, {2, 3, 4}}, 0},
        {"identical triangles", 3, {{0, 1, 2}, {0, 1, 2}}, 0},
        {"opposite windings of one triangle", 3, {{0, 1, 2}, {0, 2, 1}}, 0},
        {"closed tetrahedron", 4, {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}, 6},
        // Degenerate input never occurs in the system's meshes, but it must
        // stay within the edge list and record no edge from one position.
        {"repeated position", 4, {{0, 0, 1}, {0, 1, 2}, {0, 0, 3}}, 0},
        {"all corners at one position", 2, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, 0},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        buildMesh(mesh, c.positionCount, c.triangles);
        mesh.findEdges();
        EXPECT_EQ(mesh.edgeCount, c.edgeCount) << c.name;
    }
}

// Every edge runs vertex0 → vertex1 with triangle0's corner order and
// against triangle1's in a consistently wound mesh; triangle0 < triangle1 and
// edges come in order of triangle0.
TEST(Mesh, EdgesFollowTheFirstTrianglesCornerOrder) {
    Mesh mesh;
    buildMesh(mesh, 4, {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}});
    mesh.findEdges();
    ASSERT_EQ(mesh.edgeCount, 6);
    auto follows = [&](int t, int from, int to) {
        const TriangleCorner* corners = mesh.triangles[t].corners;
        for (int c = 0; c < 3; ++c)
            if (corners[c].positionIndex == from && corners[(c + 1) % 3].positionIndex == to) return true;
        return false;
    };
    for (int e = 0; e < mesh.edgeCount; ++e) {
        const Edge& edge = mesh.edges[e];
        EXPECT_LT(edge.triangle0, edge.triangle1);
        EXPECT_TRUE(follows(edge.triangle0, edge.vertex0, edge.vertex1)) << "edge " << e;
        EXPECT_TRUE(follows(edge.triangle1, edge.vertex1, edge.vertex0)) << "edge " << e;
        if (e > 0) {
            EXPECT_LE(mesh.edges[e - 1].triangle0, edge.triangle0);
        }
    }
}

// Many triangles around one shared edge pair up in more combinations than
// the working list of 3 × triangleCount edges holds; the search stops there.
TEST(Mesh, EdgeCountNeverExceedsThreePerTriangle) {
    std::vector<std::vector<int>> fan;
    for (int t = 0; t < 12; ++t) fan.push_back({0, 1, 2 + t});
    Mesh mesh;
    buildMesh(mesh, 14, fan);
    mesh.findEdges();
    EXPECT_EQ(mesh.edgeCount, 3 * 12);
    for (int e = 0; e < mesh.edgeCount; ++e) {
        EXPECT_EQ(mesh.edges[e].vertex0, 0);
        EXPECT_EQ(mesh.edges[e].vertex1, 1);
    }
}

TEST(Mesh, UpdateMatricesWritesTheThreePerFrameFields) {
    Mesh mesh;
    mesh.world.setRotation(0.4f, 0.2f, 0);
    mesh.world.translate(0, 0, 0.5f);
    Matrix4 view, projection;
    view.setLookAt(Vector4(0, 5, -1, 1), Vector4(0, 0, 0, 1), 1.0f);
    projection.setPerspective(1.0f, 1.33f);
    Camera camera;
    camera.eye = Vector4(0, 5, -1, 1);
    mesh.updateMatrices(view, projection, camera);

    const Matrix4 expected = multiply(projection, multiply(view, mesh.world));
    for (int e = 0; e < 16; ++e) {
        EXPECT_EQ(mesh.worldViewProjection.m[e], expected.m[e]);
        EXPECT_EQ(mesh.inverseWorld.m[e], mesh.world.rigidInverse().m[e]);
    }
    const Vector4 eyeInWorld = transformPoint(mesh.world, mesh.objectEye);
    EXPECT_NEAR(eyeInWorld.x, 0, 1e-5f);
    EXPECT_NEAR(eyeInWorld.y, 5, 1e-5f);
    EXPECT_NEAR(eyeInWorld.z, -1, 1e-5f);
    EXPECT_EQ(mesh.objectEye.w, 1.0f);
}

}  // namespace

/*
 * Checks the index layout, winding, normals, tangents and texture coordinates that the torus and
 * box generators write into a Mesh. One torus is generated up front and only read by its group of
 * tests, while each box test builds its own mesh. Chosen elements are compared with exact indices
 * and coordinates, and loops over the triangles then tie face normals to stored normals. The
 * expected numbers rest on the grid sizes and the traversal order, so changing either changes them
 * too.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "geometry/Generators.h"
#include "geometry/Mesh.h"

namespace {

void expectNear(const Vector4& v, float x, float y, float z, float w, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}

void expectPositions(const Triangle& triangle, int p0, int p1, int p2) {
    EXPECT_EQ(triangle.corners[0].positionIndex, p0);
    EXPECT_EQ(triangle.corners[1].positionIndex, p1);
    EXPECT_EQ(triangle.corners[2].positionIndex, p2);
}

// In a closed, consistently wound mesh every triangle side is shared with
// exactly one other triangle, running the other way there.
void expectClosedAndConsistent(const Mesh& mesh) {
    // Sides are keyed by position index because positions are shared across the texture seam,
    // where texture-coordinate indices differ.
    std::set<std::pair<int, int>> directed;
    for (int t = 0; t < mesh.triangleCount; ++t)
        for (int c = 0; c < 3; ++c)
            directed.insert({mesh.triangles[t].corners[c].positionIndex,
                             mesh.triangles[t].corners[(c + 1) % 3].positionIndex});
    // The set merges equal entries, so a size below three per triangle means two triangles run
    // along one side in the same direction.
    ASSERT_EQ(static_cast<int>(directed.size()), 3 * mesh.triangleCount) << "a side repeats";
    for (const auto& side : directed)
        EXPECT_EQ(directed.count({side.second, side.first}), 1u) << side.first << " -> " << side.second;
}

class Torus : public ::testing::Test {
protected:
    // Runs once before the first test of the group, so the tests share one mesh and must not
    // modify it.
    static void SetUpTestSuite() {
        torus = new Mesh;
        generateTorus(*torus, 1.3f, 0.5f, 2.0f);
    }
    static void TearDownTestSuite() { delete torus; }
    static Mesh* torus;
};
Mesh* Torus::torus = nullptr;

// 64 segments by 32 rings give 2048 positions and as many quads, hence 4096 triangles. Each edge
// of a closed mesh belongs to two triangles: 3 * 4096 / 2 = 6144.
TEST_F(Torus, Counts) {
    EXPECT_EQ(torus->positionCount, 2048);
    EXPECT_EQ(torus->triangleCount, 4096);
    EXPECT_EQ(torus->edgeCount, 6144);
    expectClosedAndConsistent(*torus);
}

// Positions are numbered ring * 64 + segment. Ring 8 of 32 is a quarter turn of the tube, which
// puts the point at 1.3 + 0.5 = 1.8 on +y. Texture coordinates use rows of 65, with one more row
// and column than the positions, so that u and v can reach their end values at the seam.
TEST_F(Torus, PositionsNormalsAndTextureCoordinates) {
    expectNear(torus->positions[0], 0, 1.3f, 0.5f, 1);
    expectNear(torus->positions[64 * 8], 0, 1.8f, 0, 1);
    expectNear(torus->normals[64 * 8], 0, 1, 0, 0);
    // Segment 16 lies a quarter turn on, towards +x.
    expectNear(torus->positions[16], 1.3f, 0, 0.5f, 1);

    expectNear(torus->texCoords[64], 4, 0, 0, 0);
    expectNear(torus->texCoords[65 * 32], 0, 2, 0, 0);
    expectNear(torus->texCoords[2144], 4, 2, 0, 0);
    // Row 3, column 5: u = 5/64 * 4 = 0.3125 and v = 3/32 * 2 = 0.1875.
    expectNear(torus->texCoords[65 * 3 + 5], 5 * 0.015625f * 2 * 2, 3 * 0.03125f * 2, 0, 0);
}

// The quad starts in ring 31 (2046 = 31 * 64 + 62) and its other side wraps to ring 0, positions
// 62 and 63. Texture indices do not wrap: 2143 = 32 * 65 + 63 lies in the additional row 32.
TEST_F(Torus, LastQuadClosesTheTubeAndTheRing) {
    const Triangle& first = torus->triangles[4094];
    const Triangle& second = torus->triangles[4095];
    expectPositions(first, 62, 63, 2047);
    expectPositions(second, 62, 2047, 2046);
    EXPECT_EQ(first.corners[0].texCoordIndex, 2143);
    EXPECT_EQ(first.corners[1].texCoordIndex, 2144);
    EXPECT_EQ(first.corners[2].texCoordIndex, 2079);
    EXPECT_EQ(second.corners[2].texCoordIndex, 2078);
    EXPECT_EQ(first.corners[1].normalIndex, 63);
}

TEST_F(Torus, FaceNormalsPointOutward) {
    for (int t = 0; t < torus->triangleCount; ++t) {
        const Vector4& stored = torus->normals[torus->triangles[t].corners[0].normalIndex];
        // The stored normal belongs to a vertex of the curved surface and tilts slightly from the
        // flat triangle, so the bound is below 1.
        EXPECT_GT(dot(torus->faceNormals[t], stored), 0.9f) << "triangle " << t;
        EXPECT_EQ(torus->faceNormals[t].w, 0.0f);
    }
}

TEST_F(Torus, TangentsRunAroundTheAxisTowardsIncreasingU) {
    // At segment 0 (on +y), u grows towards +x.
    for (int ring : {0, 8, 16}) {
        const Vector4& tangent = torus->tangents[64 * ring];
        EXPECT_GT(tangent.x, 0.99f) << "ring " << ring;
        EXPECT_NEAR(dot(tangent, tangent), 1.0f, 1e-5f);
    }
}

// Each face is a grid of 20 by 20 positions of its own, so 6 * 400 = 2400, with 2 * 19 * 19 = 722
// triangles. Of its 1121 grid and diagonal lines, 76 lie on the border and have one triangle,
// leaving 1045 edges, or 6270 for six faces.
TEST(Box, InwardBoxWithSizeMinusSix) {
    Mesh box;
    generateBox(box, -6.0f, 2.0f);
    EXPECT_EQ(box.positionCount, 2400);
    EXPECT_EQ(box.triangleCount, 4332);
    EXPECT_EQ(box.edgeCount, 6270);

    expectNear(box.positions[0], 6, 6, -6, 1);
    expectNear(box.positions[399], -6, -6, -6, 1);
    expectNear(box.texCoords[399], 2, 2, 0, 0);
    expectPositions(box.triangles[0], 20, 21, 1);
    expectPositions(box.triangles[1], 20, 1, 0);
    for (int t = 0; t < 2 * 19 * 19; ++t) expectNear(box.faceNormals[t], 0, 0, 1, 0);

    // Each face's stored normal, w = 1, agrees with its face normals and
    // points inward; the tangent entry of the face lies in its plane.
    for (int t = 0; t < box.triangleCount; ++t) {
        const int face = t / (2 * 19 * 19);
        const TriangleCorner& corner = box.triangles[t].corners[0];
        ASSERT_EQ(corner.normalIndex, face);
        const Vector4& normal = box.normals[face];
        EXPECT_EQ(normal.w, 1.0f);
        EXPECT_NEAR(dot(box.faceNormals[t], normal), 1.0f, 1e-5f) << "triangle " << t;
        // dot leaves w out, so the 1 in both vectors does not disturb the sign.
        EXPECT_LT(dot(normal, box.positions[corner.positionIndex]), 0.0f);
    }
    for (int face = 0; face < 6; ++face) {
        EXPECT_NEAR(dot(box.tangents[face], box.normals[face]), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(box.tangents[face], box.tangents[face]), 1.0f, 1e-5f);
    }

    // No edge crosses from one face to another.
    for (int e = 0; e < box.edgeCount; ++e)
        EXPECT_EQ(box.edges[e].triangle0 / 722, box.edges[e].triangle1 / 722);
}

// Negating the size negates the positions but not the cross product of two sides, so the winding
// normals keep their direction while the faces change places. That is why the same normals point
// outward here and inward for -6.
TEST(Box, OutwardBoxWithSizePlusSix) {
    Mesh box;
    generateBox(box, 6.0f, 2.0f);
    EXPECT_EQ(box.edgeCount, 6270);
    expectNear(box.positions[0], -6, -6, 6, 1);
    for (int t = 0; t < box.triangleCount; ++t) {
        const int face = t / (2 * 19 * 19);
        EXPECT_NEAR(dot(box.faceNormals[t], box.normals[face]), 1.0f, 1e-5f) << "triangle " << t;
        EXPECT_GT(dot(box.normals[face], box.positions[box.triangles[t].corners[0].positionIndex]), 0.0f);
    }
}

}  // namespace

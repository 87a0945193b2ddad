#include "geometry/Mesh.h"

#include <vector>

#include "geometry/SceneTypes.h"

Mesh::~Mesh() {
    delete[] positions;
    delete[] normals;
    delete[] tangents;
    delete[] texCoords;
    delete[] triangles;
    delete[] faceNormals;
    delete[] edges;
    delete[] incidentTriangles;
    delete[] incidentCounts;
    delete[] incidentStarts;
}

void Mesh::addQuad(uint16_t position1, uint16_t position2, uint16_t position3, uint16_t position4,
                   uint16_t normal1, uint16_t normal2, uint16_t normal3, uint16_t normal4,
                   uint16_t texCoord1, uint16_t texCoord2, uint16_t texCoord3, uint16_t texCoord4) {
    const TriangleCorner corner1 = {position1, normal1, texCoord1};
    const TriangleCorner corner2 = {position2, normal2, texCoord2};
    const TriangleCorner corner3 = {position3, normal3, texCoord3};
    const TriangleCorner corner4 = {position4, normal4, texCoord4};
    triangles[triangleCount++] = Triangle{{corner1, corner2, corner3}};
    triangles[triangleCount++] = Triangle{{corner1, corner3, corner4}};
}

void Mesh::computeFaceNormals() {
    delete[] faceNormals;
    faceNormals = new Vector4[triangleCount];
    for (int t = 0; t < triangleCount; ++t) {
        const TriangleCorner* corners = triangles[t].corners;
        const Vector4& p0 = positions[corners[0].positionIndex];
        const Vector4& p1 = positions[corners[1].positionIndex];
        const Vector4& p2 = positions[corners[2].positionIndex];
        faceNormals[t] = cross(subtract(p1, p0), subtract(p1, p2));
        faceNormals[t].normalize(1.0f);
    }
}

void Mesh::computeTangents() {
    delete[] tangents;
    tangents = new Vector4[positionCount];  // all four components zero
    for (int t = 0; t < triangleCount; ++t) {
        const TriangleCorner* corners = triangles[t].corners;
        const Vector4& p0 = positions[corners[0].positionIndex];
        const Vector4 d1 = subtract(positions[corners[1].positionIndex], p0);
        const Vector4 d2 = subtract(positions[corners[2].positionIndex], p0);
        const Vector4& t0 = texCoords[corners[0].texCoordIndex];
        const Vector4 s1 = subtract(texCoords[corners[1].texCoordIndex], t0);
        const Vector4 s2 = subtract(texCoords[corners[2].texCoordIndex], t0);

        // A unit vector along increasing u: every triangle counts the same,
        // whatever its size.
        const float r = 1.0f / (s1.x * s2.y - s1.y * s2.x);
        Vector4 tangent = subtract(d1.scaled(s2.y), d2.scaled(s1.y)).scaled(r);
        tangent.normalize(1.0f);
        for (const TriangleCorner& corner : triangles[t].corners) {
            // The array has positionCount entries; a normal index beyond it
            // has no tangent entry to add to.
            if (corner.normalIndex < positionCount) tangents[corner.normalIndex].add(tangent);
        }
    }
    for (int k = 0; k < positionCount; ++k) tangents[k].normalize(1.0f);
}

void Mesh::findEdges() {
    delete[] incidentCounts;
    delete[] incidentStarts;
    delete[] incidentTriangles;
    delete[] edges;

    // For every position, the triangles whose corners name it, in increasing
    // triangle order, as consecutive lists in incidentTriangles. A corner that
    // names no existing position joins no list.
    incidentCounts = new int[positionCount]();
    incidentStarts = new int*[positionCount];
    incidentTriangles = new int[3 * triangleCount];
    for (int t = 0; t < triangleCount; ++t) {
        for (const TriangleCorner& corner : triangles[t].corners) {
            if (corner.positionIndex < positionCount) ++incidentCounts[corner.positionIndex];
        }
    }
    int* next = incidentTriangles;
    for (int p = 0; p < positionCount; ++p) {
        incidentStarts[p] = next;
        next += incidentCounts[p];
        incidentCounts[p] = 0;
    }
    for (int t = 0; t < triangleCount; ++t) {
        for (const TriangleCorner& corner : triangles[t].corners) {
            const int p = corner.positionIndex;
            if (p < positionCount) incidentStarts[p][incidentCounts[p]++] = t;
        }
    }

    // Each triangle i is compared with the triangles that share one of its
    // positions. A pair is only ever recorded while its smaller triangle is
    // processed: a partner j < i was either paired then or shares a number of
    // positions other than two, so it is skipped. visitedBy[j] == i marks a j
    // already compared during the processing of i, which sees j once per
    // shared position. Together these give the one edge per pair, in the
    // order of i, its corners and the lists, that pairing sets would give.
    const int capacity = 3 * triangleCount;
    std::vector<Edge> found;
    found.reserve(capacity);
    std::vector<int> visitedBy(triangleCount, -1);
    for (int i = 0; i < triangleCount; ++i) {
        const TriangleCorner* cornersOfI = triangles[i].corners;
        for (const TriangleCorner& corner : triangles[i].corners) {
            const int p = corner.positionIndex;
            if (p >= positionCount) continue;
            for (int n = 0; n < incidentCounts[p]; ++n) {
                const int j = incidentStarts[p][n];
                if (j <= i || visitedBy[j] == i) continue;
                visitedBy[j] = i;

                // The matches between i and j in the order found; two proper
                // triangles have at most three, and only the first two are
                // needed to make an edge.
                int matchCount = 0;
                int matchPosition[2] = {0, 0};
                int matchCorner[2] = {0, 0};
                for (int a = 0; a < 3; ++a) {
                    for (const TriangleCorner& other : triangles[j].corners) {
                        if (other.positionIndex != cornersOfI[a].positionIndex) continue;
                        if (matchCount < 2) {
                            matchPosition[matchCount] = other.positionIndex;
                            matchCorner[matchCount] = a;
                        }
                        ++matchCount;
                    }
                }
                // Exactly two matches at two different positions make an edge;
                // a repeated position index can give two matches at one.
                if (matchCount != 2 || matchPosition[0] == matchPosition[1]) continue;
                if (static_cast<int>(found.size()) == capacity) continue;

                // vertex0 → vertex1 must follow i's corner order.
                int vertex0 = matchPosition[0];
                int vertex1 = matchPosition[1];
                if (matchCorner[0] == (matchCorner[1] + 1) % 3) {
                    vertex0 = matchPosition[1];
                    vertex1 = matchPosition[0];
                }
                found.push_back(Edge{static_cast<uint16_t>(vertex0), static_cast<uint16_t>(vertex1),
                                     static_cast<uint16_t>(i), static_cast<uint16_t>(j)});
            }
        }
    }

    edgeCount = static_cast<int>(found.size());
    edges = new Edge[edgeCount];
    for (int e = 0; e < edgeCount; ++e) edges[e] = found[e];
}

void Mesh::finish() {
    computeFaceNormals();
    computeTangents();
    findEdges();
}

void Mesh::updateMatrices(const Matrix4& view, const Matrix4& projection, const Camera& camera) {
    inverseWorld = world.rigidInverse();
    worldViewProjection = multiply(projection, multiply(view, world));
    objectEye = transformPoint(inverseWorld, camera.eye);
}

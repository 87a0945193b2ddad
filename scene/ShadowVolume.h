// The shadow volume geometry of a mesh, built once on the processor: every
// triangle split off with three vertices of its own that carry its face
// normal, and a zero-area quad along every edge that two triangles share,
// joining the edge's copy in one neighbour to its copy in the other. The
// shadow pass's vertex program later moves the triangles that face away
// from a light, which opens the quads along the silhouette into side walls.
#ifndef VELMORA_SCENE_SHADOWVOLUME_H
#define VELMORA_SCENE_SHADOWVOLUME_H

#include <stdint.h>

#include <vector>

#include "geometry/Vector4.h"

struct Mesh;

// 32 bytes: the position as stored in the mesh, and the face normal of the
// triangle this copy belongs to.
struct VolumeVertex {
    Vector4 position;
    Vector4 normal;
};

struct ShadowVolume {
    std::vector<VolumeVertex> vertices;
    // A triangle list: in edge order, the first copy of each neighbour, then
    // the edge's quad.
    std::vector<uint16_t> indices;
};

// Triangles are copied in the order their first edge names them; a triangle
// that shares no edge is not copied, so the arrays hold only what the edges
// reach (3 · T vertices and 3 · T + 6 · E indices for a closed mesh).
ShadowVolume buildShadowVolume(const Mesh& mesh);

#endif  // VELMORA_SCENE_SHADOWVOLUME_H

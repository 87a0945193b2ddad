// The two meshes of the demonstration, made procedurally and finished.
#ifndef VELMORA_GEOMETRY_GENERATORS_H
#define VELMORA_GEOMETRY_GENERATORS_H

struct Mesh;

// A torus about the z axis with 32 rings around the tube and 64 segments
// around the axis: 2,048 positions and normals, 2,145 texture coordinates
// (33 rows of 65, the seams duplicated), 4,096 triangles and 6,144 edges.
// Its faces look outward. mesh must be empty.
void generateTorus(Mesh& mesh, float majorRadius, float minorRadius, float textureRepeat);

// A box centred on the origin with half-width |size|: six faces of 20 × 20
// positions each, sharing none, with 6 normals, 4,332 triangles and 6,270
// edges. A positive size faces outward, a negative one inward. mesh must be
// empty.
void generateBox(Mesh& mesh, float size, float textureRepeat);

#endif  // VELMORA_GEOMETRY_GENERATORS_H

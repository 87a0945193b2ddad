// One mesh registered with one technique, and the device buffers that the
// technique built for it in its own vertex layout.
#ifndef VELMORA_SHADING_DRAWITEM_H
#define VELMORA_SHADING_DRAWITEM_H

#include <d3d9.h>

struct Mesh;

struct DrawBatch {
    IDirect3DVertexBuffer9* vertexBuffer;
    // 16-bit indices; only the indexed techniques (depth, shadow) fill it.
    IDirect3DIndexBuffer9* indexBuffer;
    // Vertices in vertexBuffer; only the indexed techniques fill it, as the
    // vertex count of their indexed draw.
    int vertexCount;
    // Triangles the batch draws.
    int primitiveCount;
};

struct DrawItem {
    // The batch starts with no buffers and no triangles; the technique's
    // addMesh fills it.
    explicit DrawItem(Mesh* mesh) : batch(new DrawBatch()), mesh(mesh) {}

    DrawBatch* batch;
    // Not owned: drawPass reads the mesh's per-frame matrices through it.
    Mesh* mesh;
};

#endif  // VELMORA_SHADING_DRAWITEM_H

// What the two surface shaders' lighting passes have in common: the states
// that make a pass add one light's contribution on the unshadowed nearest
// surfaces, the sampler set-up, and the per-light and per-mesh constants.
#ifndef VELMORA_SHADING_LIGHTINGPASS_H
#define VELMORA_SHADING_LIGHTINGPASS_H

#include <d3d9.h>

#include <vector>

#include "shading/DrawItem.h"
#include "shading/List.h"

struct Light;
struct Mesh;

// One vertex per triangle corner, in triangle and corner order: position
// x, y, z, texture coordinates u, v and normal x, y, z (8 floats), followed
// with withTangent by the tangent x, y, z (11 floats). The tangent is taken
// at the corner's normal index, like the normal.
std::vector<float> cornerVertices(const Mesh& mesh, bool withTangent);

// Linear minification and magnification, the given mip filter, wrapping in
// u and v.
void setLightingSampler(IDirect3DDevice9* device, DWORD sampler, D3DTEXTUREFILTERTYPE mipFilter);

// All colour channels written; only where the stencil equals 128; no depth
// writes; clockwise triangles culled; less-or-equal depth test.
void setLightingStates(IDirect3DDevice9* device);

// With the declaration and programs already set: turns additive blending
// on, sets the light's colour in c5 and c6, and draws every item of the list
// as a plain triangle list of the given vertex stride with the per-mesh
// constants c0–c3 (worldViewProjection), c4 (the light in object space and
// 1 / range²) and c7 (the eye in object space).
void drawLitItems(IDirect3DDevice9* device, List<DrawItem>& items, const Light& light,
                  UINT stride);

#endif  // VELMORA_SHADING_LIGHTINGPASS_H

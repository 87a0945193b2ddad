// Triangle set-up: canonical vertex order, clipping, perspective division
// and the viewport, culling by screen winding, fixed-point edge functions
// with the top-left fill convention and the depth and perspective planes,
// into a triangle list that the draw queue then bins into tiles.
#ifndef VELMORA_PLATFORM_D3D9_SETUP_H
#define VELMORA_PLATFORM_D3D9_SETUP_H

#include <stdint.h>

#include "d3d9.h"
#include "d3d9/src/clip.h"
#include "d3d9/src/frame.h"
#include "d3d9/src/shader_vm.h"

namespace swd3d {

struct SetupParams {
    // Viewport transform: screen = ndc * scale + offset (y flipped), with
    // pixel centres at integer coordinates.
    float scaleX, offsetX, scaleY, offsetY, scaleZ, offsetZ;
    ClipVolume volume;
    PixelRect bounds;      // pixels the draw may touch
    DWORD cullMode;        // D3DCULL
    uint32_t draw;         // the draw's DrawState
    int attributeFloats;   // floats of attributes after each clip position
    // With D3DSHADE_FLAT, the leading attribute floats that are colours:
    // they take the value of the triangle's first vertex everywhere.
    int flatFloats;
    // D3DFILL of the draw's triangles, and D3DRS_LASTPIXEL for its lines.
    DWORD fillMode = D3DFILL_SOLID;
    bool lastPixel = true;
    // Points: the side of their squares in pixels (D3DRS_POINTSIZE) and
    // the range it and a program's oPts are held to; with vertexPointSize
    // each vertex carries its oPts in the four floats after its attributes.
    // With point sprites, bit a set for each attribute that is a texture
    // coordinate, whose x and y run from 0 to 1 across the square.
    float pointSize = 1.0f, pointSizeMin = 1.0f, pointSizeMax = 1.0f;
    bool vertexPointSize = false;
    uint32_t spriteAttributes = 0;
    // Depth bias, in depth units: each triangle's depth is moved by
    // depthBias + slopeScaleDepthBias * max(|dz/dx|, |dz/dy|) before it is
    // tested and written (and clamped to [0, 1] where it is quantised).
    float depthBias = 0.0f, slopeScaleDepthBias = 0.0f;
    // Whether the triangles need their planes of 1/w and of the weights:
    // only a draw that runs its pixel program reads them (its inputs and
    // vertex fog). Without, they are left zero.
    bool perspective = true;
};

// Takes D3DRS_DEPTHBIAS and D3DRS_SLOPESCALEDEPTHBIAS (floats by their
// bits); a value that is not finite counts as no bias.
void setDepthBias(SetupParams* params, DWORD depthBiasBits, DWORD slopeScaleBits);

// Moves a primitive's depth plane (triangle, line or point) by the draw's
// depth bias; called once its plane is known.
void applyDepthBias(const SetupParams& params, Triangle& t);

// Bit of a projected vertex's code that marks a position not finite.
constexpr uint32_t kNotFinite = 1u << kClipPlanes;

// What set-up needs of a shaded vertex whatever triangle uses it, worked
// out once per vertex: which clip planes it lies outside, and its screen
// position, which is meaningful only when it lies inside all of them.
struct ProjectedVertex {
    int64_t X, Y;  // fixed point
    float z, invW;
    // Bit p set when the position lies outside plane p (see clipTriangle),
    // plus kNotFinite; NaN lies outside every plane.
    uint32_t code;
};

// Derives the set-up parameters of a draw from its viewport.
SetupParams setupParamsFor(const D3DVIEWPORT9& viewport, const PixelRect& bounds, DWORD cullMode,
                           uint32_t draw, int attributeFloats, int flatFloats);

// The screen position of a clip position inside the clip planes, as
// projectLanes computes it (the code left 0).
ProjectedVertex projectVertex(const SetupParams& params, const float* v);

// Projects lanes 0 .. lanes - 1 of a vertex program's clip positions.
void projectLanes(const SetupParams& params, const Lanes4& position, int lanes, ProjectedVertex* out);

// Takes one triangle of shaded vertices (clip position then attributes),
// with their projections, through clipping and set-up, appending what is
// left of it to out.
void setupTriangle(const SetupParams& params, const float* a, const float* b, const float* c,
                   const ProjectedVertex* pa, const ProjectedVertex* pb, const ProjectedVertex* pc,
                   TriangleList& out);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SETUP_H

// Render and sampler states: storage with the platform's documented
// defaults, and the per-draw record of what the pixel stage needs.
#ifndef VELMORA_PLATFORM_D3D9_STATE_H
#define VELMORA_PLATFORM_D3D9_STATE_H

#include <stdint.h>

#include "d3d9.h"
#include "d3d9/src/limits.h"

namespace swd3d {

// Render states indexed by their D3DRENDERSTATETYPE value.
struct RenderStates {
    DWORD value[kLastRenderState + 1];
};

// Fills every render state with its documented initial value. ZENABLE starts
// TRUE only when the device was created with an automatic depth-stencil.
void setDefaultRenderStates(RenderStates* states, bool autoDepthStencil);

struct SamplerStates {
    DWORD value[kLastSamplerState + 1];
};

void setDefaultSamplerStates(SamplerStates* states);

// One side's stencil behaviour: the function and the three operations.
struct StencilSide {
    uint8_t func = D3DCMP_ALWAYS;
    uint8_t failOp = D3DSTENCILOP_KEEP;
    uint8_t depthFailOp = D3DSTENCILOP_KEEP;
    uint8_t passOp = D3DSTENCILOP_KEEP;
};

// The fixed-function output state of one draw, taken from the render states
// when the draw is recorded: depth, stencil, alpha test, blending and
// colour writes, already reduced to what actually takes effect.
struct OutputState {
    bool depthTest = false;
    bool depthWrite = false;
    uint8_t depthFunc = D3DCMP_ALWAYS;

    bool stencil = false;
    StencilSide front;  // clockwise triangles (and all when not two-sided)
    StencilSide back;   // counter-clockwise triangles
    uint8_t stencilRef = 0;
    uint8_t stencilMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;

    bool alphaTest = false;
    uint8_t alphaFunc = D3DCMP_ALWAYS;
    uint8_t alphaRef = 0;

    bool blend = false;
    uint8_t srcBlend = D3DBLEND_ONE;
    uint8_t destBlend = D3DBLEND_ZERO;
    uint8_t blendOp = D3DBLENDOP_ADD;
    bool separateAlpha = false;
    uint8_t srcBlendAlpha = D3DBLEND_ONE;
    uint8_t destBlendAlpha = D3DBLEND_ZERO;
    uint8_t blendOpAlpha = D3DBLENDOP_ADD;
    D3DCOLOR blendFactor = 0xFFFFFFFF;

    uint8_t colorWriteMask = 0xF;  // D3DCOLORWRITEENABLE bits
};

// Reduces the render states to the output state of a draw. hasDepth tells
// whether a depth-stencil surface is bound: without one there is no depth
// or stencil test at all.
OutputState outputStateFrom(const RenderStates& states, bool hasDepth);

// Evaluates a D3DCMPFUNC as "a FUNC b", on numbers or on vectors of them
// lane by lane; never and always are what NEVER and ALWAYS give in the
// result's type. Forced inline, so every processor-specific caller gets its
// own copy.
template <typename Value, typename Result>
inline __attribute__((always_inline)) Result compareBy(uint32_t func, Value a, Value b, Result never,
                                                       Result always) {
    switch (func) {
        case D3DCMP_NEVER: return never;
        case D3DCMP_LESS: return a < b;
        case D3DCMP_EQUAL: return a == b;
        case D3DCMP_LESSEQUAL: return a <= b;
        case D3DCMP_GREATER: return a > b;
        case D3DCMP_NOTEQUAL: return a != b;
        case D3DCMP_GREATEREQUAL: return a >= b;
        default: return always;
    }
}

inline bool compare(uint32_t func, uint32_t a, uint32_t b) { return compareBy(func, a, b, false, true); }

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_STATE_H

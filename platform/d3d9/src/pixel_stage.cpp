#include "d3d9/src/pixel_stage.h"

#include <string.h>

#include <algorithm>

#include "d3d9/src/resources.h"

namespace swd3d {
namespace {

constexpr int kQuads = kLanes / 4;

uint8_t stencilOperation(uint32_t op, uint8_t value, uint8_t ref) {
    switch (op) {
        case D3DSTENCILOP_ZERO: return 0;
        case D3DSTENCILOP_REPLACE: return ref;
        case D3DSTENCILOP_INCRSAT: return value == 255 ? 255 : uint8_t(value + 1);
        case D3DSTENCILOP_DECRSAT: return value == 0 ? 0 : uint8_t(value - 1);
        case D3DSTENCILOP_INVERT: return uint8_t(~value);
        case D3DSTENCILOP_INCR: return uint8_t(value + 1);
        case D3DSTENCILOP_DECR: return uint8_t(value - 1);
        default: return value;
    }
}

// Runs the stencil and depth tests of the covered lanes, applies the
// stencil operation and the depth write, and returns the lanes that passed.
uint32_t depthStencil(const OutputState& out, bool counterClockwise, Surface& depth, const int* px,
                      const int* py, const uint32_t* z, uint32_t mask) {
    const StencilSide& side = counterClockwise ? out.back : out.front;
    const uint8_t ref = out.stencilRef;
    const uint8_t readMask = out.stencilMask;
    const uint8_t writeMask = out.stencilWriteMask;
    uint32_t passed = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!((mask >> lane) & 1)) continue;
        uint32_t* element = reinterpret_cast<uint32_t*>(depth.row(py[lane])) + px[lane];
        uint32_t stored = *element;
        uint32_t storedDepth = stored >> 8;
        uint8_t storedStencil = uint8_t(stored);
        bool stencilPass = !out.stencil || compare(side.func, ref & readMask, storedStencil & readMask);
        bool depthPass = false;
        uint32_t op = side.failOp;
        if (stencilPass) {
            depthPass = !out.depthTest || compare(out.depthFunc, z[lane], storedDepth);
            op = depthPass ? side.passOp : side.depthFailOp;
        }
        uint32_t result = stored;
        if (out.stencil && op != D3DSTENCILOP_KEEP) {
            uint8_t changed = stencilOperation(op, storedStencil, ref);
            uint8_t stencil = uint8_t((storedStencil & ~writeMask) | (changed & writeMask));
            result = (result & ~0xFFu) | stencil;
        }
        if (depthPass && out.depthWrite) result = (z[lane] << 8) | (result & 0xFFu);
        if (result != stored) *element = result;
        if (stencilPass && depthPass) passed |= 1u << lane;
    }
    return passed;
}

// The blend factor for one channel (0..2 colour, 3 alpha).
float blendFactor(uint32_t blend, const float* src, const float* dst, const float* constant, int c) {
    switch (blend) {
        case D3DBLEND_ZERO: return 0.0f;
        case D3DBLEND_ONE: return 1.0f;
        case D3DBLEND_SRCCOLOR: return src[c];
        case D3DBLEND_INVSRCCOLOR: return 1.0f - src[c];
        case D3DBLEND_SRCALPHA: return src[3];
        case D3DBLEND_INVSRCALPHA: return 1.0f - src[3];
        case D3DBLEND_DESTALPHA: return dst[3];
        case D3DBLEND_INVDESTALPHA: return 1.0f - dst[3];
        case D3DBLEND_DESTCOLOR: return dst[c];
        case D3DBLEND_INVDESTCOLOR: return 1.0f - dst[c];
        case D3DBLEND_SRCALPHASAT: return c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
        case D3DBLEND_BLENDFACTOR: return constant[c];
        case D3DBLEND_INVBLENDFACTOR: return 1.0f - constant[c];
        default: return 1.0f;
    }
}

float blendOperation(uint32_t op, float s, float d) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return s - d;
        case D3DBLENDOP_REVSUBTRACT: return d - s;
        case D3DBLENDOP_MIN: return std::min(s, d);
        case D3DBLENDOP_MAX: return std::max(s, d);
        default: return s + d;
    }
}

void blend(const OutputState& out, const float* src, const float* dst, float* result) {
    float constant[4] = {((out.blendFactor >> 16) & 0xFF) / 255.0f, ((out.blendFactor >> 8) & 0xFF) / 255.0f,
                         (out.blendFactor & 0xFF) / 255.0f, (out.blendFactor >> 24) / 255.0f};
    for (int c = 0; c < 4; ++c) {
        uint32_t srcBlend = c == 3 ? out.srcBlendAlpha : out.srcBlend;
        uint32_t destBlend = c == 3 ? out.destBlendAlpha : out.destBlend;
        uint32_t op = c == 3 ? out.blendOpAlpha : out.blendOp;
        // MIN and MAX ignore the factors.
        if (op == D3DBLENDOP_MIN || op == D3DBLENDOP_MAX) {
            result[c] = blendOperation(op, src[c], dst[c]);
            continue;
        }
        float s = src[c] * blendFactor(srcBlend, src, dst, constant, c);
        float d = dst[c] * blendFactor(destBlend, src, dst, constant, c);
        result[c] = blendOperation(op, s, d);
    }
}

float saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

uint8_t toUnorm8(float v) { return uint8_t(saturate(v) * 255.0f + 0.5f); }

// Writes the program's colour to the target for the lanes in mask.
void writeColor(const OutputState& out, Surface& target, const int* px, const int* py,
                const Lanes4& color, uint32_t mask) {
    const uint8_t writeMask = out.colorWriteMask;
    const bool floatTarget = target.kind() == SurfaceKind::ColorFloat;
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!((mask >> lane) & 1)) continue;
        float src[4];
        for (int c = 0; c < 4; ++c) src[c] = color.v[c][lane];
        if (floatTarget) {
            float* p = reinterpret_cast<float*>(target.row(py[lane])) + 4 * px[lane];
            float result[4];
            if (out.blend)
                blend(out, src, p, result);
            else
                memcpy(result, src, sizeof result);
            for (int c = 0; c < 4; ++c)
                if ((writeMask >> c) & 1) p[c] = result[c];
        } else {
            // 8-bit targets see the program's colour clamped to [0, 1].
            uint8_t* p = target.row(py[lane]) + 4 * px[lane];
            for (int c = 0; c < 4; ++c) src[c] = saturate(src[c]);
            float result[4];
            if (out.blend) {
                float dst[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
                blend(out, src, dst, result);
            } else {
                memcpy(result, src, sizeof result);
            }
            // Bytes are B, G, R, A; the write mask bits are R, G, B, A.
            if (writeMask & D3DCOLORWRITEENABLE_RED) p[2] = toUnorm8(result[0]);
            if (writeMask & D3DCOLORWRITEENABLE_GREEN) p[1] = toUnorm8(result[1]);
            if (writeMask & D3DCOLORWRITEENABLE_BLUE) p[0] = toUnorm8(result[2]);
            if (writeMask & D3DCOLORWRITEENABLE_ALPHA) p[3] = toUnorm8(result[3]);
        }
    }
}

void interpolate(const Frame& frame, const Triangle& t, const DrawState& state, const float* fx,
                 const float* fy, PixelInputs* inputs) {
    float f1[kLanes], f2[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        float dx = fx[lane] - t.x0, dy = fy[lane] - t.y0;
        float q = t.planeC[0] + t.planeX[0] * dx + t.planeY[0] * dy;
        float w = 1.0f / q;
        f1[lane] = (t.planeC[1] + t.planeX[1] * dx + t.planeY[1] * dy) * w;
        f2[lane] = (t.planeC[2] + t.planeX[2] * dx + t.planeY[2] * dy) * w;
    }
    const int floats = 4 * state.attributeCount;
    const float* a0 = frame.attributes(t.attributes);
    const float* a1 = a0 + floats;
    const float* a2 = a1 + floats;
    for (int a = 0; a < state.attributeCount; ++a) {
        int slot = state.attributeSlot[a];
        Lanes4& reg = slot < 2 ? inputs->color[slot] : inputs->texcoord[slot - 2];
        for (int c = 0; c < 4; ++c) {
            float base = a0[4 * a + c];
            float d1 = a1[4 * a + c] - base;
            float d2 = a2[4 * a + c] - base;
            for (int lane = 0; lane < kLanes; ++lane) reg.v[c][lane] = base + f1[lane] * d1 + f2[lane] * d2;
        }
    }
}

bool alphaPasses(const OutputState& out, float alpha) {
    return compare(out.alphaFunc, toUnorm8(alpha), out.alphaRef);
}

}  // namespace

void shadeBatch(const Frame& frame, const Triangle& t, const QuadBatch& batch) {
    const DrawState& state = frame.drawState(t.draw);
    const OutputState& out = state.output;
    int px[kLanes], py[kLanes];
    float fx[kLanes], fy[kLanes];
    for (int q = 0; q < kQuads; ++q)
        for (int i = 0; i < 4; ++i) {
            int lane = 4 * q + i;
            px[lane] = batch.x[q] + (i & 1);
            py[lane] = batch.y[q] + (i >> 1);
            fx[lane] = float(px[lane]);
            fy[lane] = float(py[lane]);
        }
    uint32_t mask = batch.coverage;
    Surface* depth = frame.depth();
    const bool depthStage = depth != nullptr && (out.depthTest || out.stencil);
    uint32_t z[kLanes] = {};
    if (depthStage) {
        // Depth comes from the triangle's own plane at absolute pixel
        // coordinates, so every tile and thread computes the same value.
        const int bits = depth->depthBits();
        for (int lane = 0; lane < kLanes; ++lane) {
            float value = t.z0 + t.dzdx * (fx[lane] - t.x0) + t.dzdy * (fy[lane] - t.y0);
            z[lane] = quantizeDepth(saturate(value), bits);
        }
        if (state.earlyDepth) {
            mask = depthStencil(out, t.counterClockwise, *depth, px, py, z, mask);
            if (mask == 0) return;
        }
    }
    if (!state.runProgram) return;

    PixelInputs inputs;
    interpolate(frame, t, state, fx, fy, &inputs);
    PixelOutputs outputs;
    memset(&outputs.color[0], 0, sizeof outputs.color[0]);
    outputs.killed = 0;
    runPixelProgram(*state.pixelProgram, frame.constants(state.constantBlock),
                    frame.samplers(state.samplerBlock), inputs, &outputs, mask);
    mask &= ~outputs.killed;
    if (out.alphaTest)
        for (int lane = 0; lane < kLanes; ++lane)
            if (((mask >> lane) & 1) && !alphaPasses(out, outputs.color[0].v[3][lane])) mask &= ~(1u << lane);
    if (depthStage && !state.earlyDepth) {
        if (pixelProgramInfo(*state.pixelProgram).writesDepth)
            for (int lane = 0; lane < kLanes; ++lane)
                z[lane] = quantizeDepth(saturate(outputs.depth[lane]), depth->depthBits());
        mask = depthStencil(out, t.counterClockwise, *depth, px, py, z, mask);
    }
    if (mask == 0 || out.colorWriteMask == 0 || frame.color() == nullptr) return;
    writeColor(out, *frame.color(), px, py, outputs.color[0], mask);
}

void clearRect(const Frame& frame, const ClearCommand& clear, const PixelRect& r) {
    if ((clear.flags & D3DCLEAR_TARGET) && frame.color() != nullptr) {
        Surface& target = *frame.color();
        if (target.kind() == SurfaceKind::ColorFloat) {
            float c[4] = {((clear.color >> 16) & 0xFF) / 255.0f, ((clear.color >> 8) & 0xFF) / 255.0f,
                          (clear.color & 0xFF) / 255.0f, (clear.color >> 24) / 255.0f};
            for (int y = r.y0; y < r.y1; ++y) {
                float* row = reinterpret_cast<float*>(target.row(y));
                for (int x = r.x0; x < r.x1; ++x) memcpy(row + 4 * x, c, sizeof c);
            }
        } else {
            for (int y = r.y0; y < r.y1; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(target.row(y));
                std::fill(row + r.x0, row + r.x1, uint32_t(clear.color));
            }
        }
    }
    const DWORD depthFlags = clear.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    if (depthFlags != 0 && frame.depth() != nullptr) {
        Surface& depth = *frame.depth();
        uint32_t keep = (depthFlags & D3DCLEAR_ZBUFFER ? 0u : 0xFFFFFF00u) |
                        (depthFlags & D3DCLEAR_STENCIL ? 0u : 0xFFu);
        uint32_t value = (depthFlags & D3DCLEAR_ZBUFFER ? clear.depth << 8 : 0u) |
                         (depthFlags & D3DCLEAR_STENCIL ? clear.stencil : 0u);
        for (int y = r.y0; y < r.y1; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(depth.row(y));
            if (keep == 0)
                std::fill(row + r.x0, row + r.x1, value);
            else
                for (int x = r.x0; x < r.x1; ++x) row[x] = (row[x] & keep) | value;
        }
    }
}

}  // namespace swd3d

#include "d3d9/src/pixel_stage.h"

#include <string.h>

#include <algorithm>

#include "d3d9/src/cpu_dispatch.h"
#include "d3d9/src/depth_stencil.h"
#include "d3d9/src/resources.h"

namespace swd3d {
namespace {

constexpr int kQuads = kLanes / 4;

// Runs depth and stencil on a batch: a row of four elements at a time when
// the two quads sit side by side, else a row of one quad (two elements).
SWD3D_FORCE_INLINE uint32_t depthStencil(const OutputState& out, bool counterClockwise, Surface& depth,
                                         const QuadBatch& batch, const uint32_t* z, uint32_t mask) {
    uint32_t passed = 0;
    if (batch.x[1] == batch.x[0] + 2 && batch.y[1] == batch.y[0]) {
        const bool whole = batch.x[0] + 4 <= depth.width() && batch.y[0] + 2 <= depth.height();
        for (int dy = 0; dy < 2; ++dy) {
            // Lanes 2dy, 2dy + 1 of the first quad and 4 + 2dy, 5 + 2dy of the second.
            const uint32_t rowZ[4] = {z[2 * dy], z[2 * dy + 1], z[4 + 2 * dy], z[5 + 2 * dy]};
            uint32_t rowMask = ((mask >> (2 * dy)) & 3) | (((mask >> (4 + 2 * dy)) & 3) << 2);
            if (rowMask == 0) continue;
            uint32_t* elements = reinterpret_cast<uint32_t*>(depth.row(batch.y[0] + dy)) + batch.x[0];
            uint32_t rowPassed = depthStencilSpan<4>(out, counterClockwise, elements, rowZ, rowMask, whole);
            passed |= ((rowPassed & 3) << (2 * dy)) | (((rowPassed >> 2) & 3) << (4 + 2 * dy));
        }
        return passed;
    }
    for (int q = 0; q < kQuads; ++q) {
        const bool whole = batch.x[q] + 2 <= depth.width() && batch.y[q] + 2 <= depth.height();
        for (int dy = 0; dy < 2; ++dy) {
            const int lane = 4 * q + 2 * dy;
            uint32_t rowMask = (mask >> lane) & 3;
            if (rowMask == 0) continue;
            uint32_t* elements = reinterpret_cast<uint32_t*>(depth.row(batch.y[q] + dy)) + batch.x[q];
            passed |= depthStencilSpan<2>(out, counterClockwise, elements, z + lane, rowMask, whole) << lane;
        }
    }
    return passed;
}

// The blend factor of one channel (0..2 colour, 3 alpha) for every lane.
SWD3D_FORCE_INLINE void blendFactor(uint32_t blend, const float (*src)[kLanes], const float (*dst)[kLanes], float constant,
                 int c, float* factor) {
    switch (blend) {
        case D3DBLEND_ZERO:
            for (int l = 0; l < kLanes; ++l) factor[l] = 0.0f;
            break;
        case D3DBLEND_SRCCOLOR:
            for (int l = 0; l < kLanes; ++l) factor[l] = src[c][l];
            break;
        case D3DBLEND_INVSRCCOLOR:
            for (int l = 0; l < kLanes; ++l) factor[l] = 1.0f - src[c][l];
            break;
        case D3DBLEND_SRCALPHA:
            for (int l = 0; l < kLanes; ++l) factor[l] = src[3][l];
            break;
        case D3DBLEND_INVSRCALPHA:
            for (int l = 0; l < kLanes; ++l) factor[l] = 1.0f - src[3][l];
            break;
        case D3DBLEND_DESTALPHA:
            for (int l = 0; l < kLanes; ++l) factor[l] = dst[3][l];
            break;
        case D3DBLEND_INVDESTALPHA:
            for (int l = 0; l < kLanes; ++l) factor[l] = 1.0f - dst[3][l];
            break;
        case D3DBLEND_DESTCOLOR:
            for (int l = 0; l < kLanes; ++l) factor[l] = dst[c][l];
            break;
        case D3DBLEND_INVDESTCOLOR:
            for (int l = 0; l < kLanes; ++l) factor[l] = 1.0f - dst[c][l];
            break;
        case D3DBLEND_SRCALPHASAT:
            for (int l = 0; l < kLanes; ++l) factor[l] = c == 3 ? 1.0f : std::min(src[3][l], 1.0f - dst[3][l]);
            break;
        case D3DBLEND_BLENDFACTOR:
            for (int l = 0; l < kLanes; ++l) factor[l] = constant;
            break;
        case D3DBLEND_INVBLENDFACTOR:
            for (int l = 0; l < kLanes; ++l) factor[l] = 1.0f - constant;
            break;
        default:  // D3DBLEND_ONE
            for (int l = 0; l < kLanes; ++l) factor[l] = 1.0f;
            break;
    }
}

// Blends a register of source colours with the destination, in place in src.
SWD3D_FORCE_INLINE void blend(const OutputState& out, float (*src)[kLanes], const float (*dst)[kLanes]) {
    const float constant[4] = {((out.blendFactor >> 16) & 0xFF) / 255.0f, ((out.blendFactor >> 8) & 0xFF) / 255.0f,
                               (out.blendFactor & 0xFF) / 255.0f, (out.blendFactor >> 24) / 255.0f};
    float result[4][kLanes];
    for (int c = 0; c < 4; ++c) {
        const uint32_t op = c == 3 ? out.blendOpAlpha : out.blendOp;
        float* r = result[c];
        // MIN and MAX ignore the factors.
        if (op == D3DBLENDOP_MIN) {
            for (int l = 0; l < kLanes; ++l) r[l] = std::min(src[c][l], dst[c][l]);
            continue;
        }
        if (op == D3DBLENDOP_MAX) {
            for (int l = 0; l < kLanes; ++l) r[l] = std::max(src[c][l], dst[c][l]);
            continue;
        }
        float fs[kLanes], fd[kLanes];
        blendFactor(c == 3 ? out.srcBlendAlpha : out.srcBlend, src, dst, constant[c], c, fs);
        blendFactor(c == 3 ? out.destBlendAlpha : out.destBlend, src, dst, constant[c], c, fd);
        switch (op) {
            case D3DBLENDOP_SUBTRACT:
                for (int l = 0; l < kLanes; ++l) r[l] = src[c][l] * fs[l] - dst[c][l] * fd[l];
                break;
            case D3DBLENDOP_REVSUBTRACT:
                for (int l = 0; l < kLanes; ++l) r[l] = dst[c][l] * fd[l] - src[c][l] * fs[l];
                break;
            default:
                for (int l = 0; l < kLanes; ++l) r[l] = src[c][l] * fs[l] + dst[c][l] * fd[l];
                break;
        }
    }
    memcpy(src, result, sizeof result);
}

SWD3D_FORCE_INLINE uint8_t toUnorm8(float v) { return uint8_t(int32_t(saturate(v) * 255.0f + 0.5f)); }

// Writes the program's colour to the target for the lanes in mask.
SWD3D_FORCE_INLINE void writeColor(const OutputState& out, Surface& target, const int* px, const int* py,
                const Lanes4& color, uint32_t mask) {
    const uint8_t writeMask = out.colorWriteMask;
    float src[4][kLanes];
    float dst[4][kLanes];
    if (target.kind() == SurfaceKind::ColorFloat) {
        memcpy(src, color.v, sizeof src);
        if (out.blend) {
            // Lanes outside the mask may lie outside the target: never read them.
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < kLanes; ++l) dst[c][l] = 0.0f;
            for (int l = 0; l < kLanes; ++l) {
                if (!((mask >> l) & 1)) continue;
                const float* p = reinterpret_cast<const float*>(target.row(py[l])) + 4 * px[l];
                for (int c = 0; c < 4; ++c) dst[c][l] = p[c];
            }
            blend(out, src, dst);
        }
        for (int l = 0; l < kLanes; ++l) {
            if (!((mask >> l) & 1)) continue;
            float* p = reinterpret_cast<float*>(target.row(py[l])) + 4 * px[l];
            for (int c = 0; c < 4; ++c)
                if ((writeMask >> c) & 1) p[c] = src[c][l];
        }
        return;
    }
    // 8-bit targets see the program's colour clamped to [0, 1]. A pixel is
    // one DWORD, A8R8G8B8; channel c of the registers is R, G, B, A.
    static constexpr int kShift[4] = {16, 8, 0, 24};
    uint32_t channels = 0;
    for (int c = 0; c < 4; ++c)
        if ((writeMask >> c) & 1) channels |= 0xFFu << kShift[c];
    uint32_t* pixels[kLanes];
    uint32_t old[kLanes];
    const bool readBack = out.blend || channels != 0xFFFFFFFFu;
    for (int l = 0; l < kLanes; ++l) {
        // Lanes outside the mask may lie outside the target: never touch them.
        bool covered = (mask >> l) & 1;
        pixels[l] = covered ? reinterpret_cast<uint32_t*>(target.row(py[l])) + px[l] : nullptr;
        old[l] = readBack && covered ? *pixels[l] : 0;
    }
    for (int c = 0; c < 4; ++c) saturateLanes(color.v[c], src[c]);
    if (out.blend) {
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < kLanes; ++l) dst[c][l] = float((old[l] >> kShift[c]) & 0xFF) * (1.0f / 255.0f);
        blend(out, src, dst);
    }
    uint32_t result[kLanes];
    packUnorm8(src, kShift, result);
    for (int l = 0; l < kLanes; ++l) result[l] = (result[l] & channels) | (old[l] & ~channels);
    for (int l = 0; l < kLanes; ++l)
        if (pixels[l] != nullptr) *pixels[l] = result[l];
}

// Interpolates, with perspective, the components of the inputs that the
// program reads; the machine never looks at the others, so they stay unset.
SWD3D_FORCE_INLINE void interpolate(const Frame& frame, const Triangle& t, const DrawState& state,
                                    const PixelProgramInfo& info, const float* fx, const float* fy,
                                    PixelInputs* inputs) {
    uint8_t reads[kAttributeSlots];
    uint8_t anyRead = 0;
    for (int a = 0; a < state.attributeCount; ++a) {
        int slot = state.attributeSlot[a];
        reads[a] = slot < 2 ? info.colorReads[slot] : info.texcoordReads[slot - 2];
        anyRead |= reads[a];
    }
    if (!anyRead) return;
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
    const float* delta1 = a0 + floats;
    const float* delta2 = delta1 + floats;
    for (int a = 0; a < state.attributeCount; ++a) {
        int slot = state.attributeSlot[a];
        Lanes4& reg = slot < 2 ? inputs->color[slot] : inputs->texcoord[slot - 2];
        for (int c = 0; c < 4; ++c) {
            if (!((reads[a] >> c) & 1)) continue;
            float base = a0[4 * a + c];
            float d1 = delta1[4 * a + c];
            float d2 = delta2[4 * a + c];
            for (int lane = 0; lane < kLanes; ++lane) reg.v[c][lane] = base + f1[lane] * d1 + f2[lane] * d2;
        }
    }
}

SWD3D_FORCE_INLINE bool alphaPasses(const OutputState& out, float alpha) {
    return compare(out.alphaFunc, toUnorm8(alpha), out.alphaRef);
}

}  // namespace

SWD3D_DISPATCH void shadeBatch(const Frame& frame, const Triangle& t, const QuadBatch& batch) {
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
    // Early depth and stencil ran quad by quad as the quads were found.
    const bool lateDepth = !state.earlyDepth && depth != nullptr && (out.depthTest || out.stencil);

    const PixelProgramInfo& info = pixelProgramInfo(*state.pixelProgram);
    PixelInputs inputs;
    interpolate(frame, t, state, info, fx, fy, &inputs);
    PixelOutputs outputs;
    // A program that never writes oC0 leaves black.
    if (!(info.colorOutputs & 1)) memset(&outputs.color[0], 0, sizeof outputs.color[0]);
    outputs.killed = 0;
    runPixelProgram(*state.pixelProgram, frame.constants(state.constantBlock),
                    frame.samplers(state.samplerBlock), inputs, &outputs, mask);
    mask &= ~outputs.killed;
    if (out.alphaTest)
        for (int lane = 0; lane < kLanes; ++lane)
            if (((mask >> lane) & 1) && !alphaPasses(out, outputs.color[0].v[3][lane])) mask &= ~(1u << lane);
    if (lateDepth && mask != 0) {
        // Depth comes from the triangle's own plane at absolute pixel
        // coordinates (or from the program), so every tile and thread
        // computes the same value.
        float value[kLanes];
        if (info.writesDepth) {
            memcpy(value, outputs.depth, sizeof value);
        } else {
            for (int lane = 0; lane < kLanes; ++lane)
                value[lane] = t.z0 + t.dzdx * (fx[lane] - t.x0) + t.dzdy * (fy[lane] - t.y0);
        }
        uint32_t z[kLanes];
        quantizeDepths(value, depth->depthBits(), z);
        mask = depthStencil(out, t.counterClockwise, *depth, batch, z, mask);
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

// The output stage owns what happens to a batch of quads after the pixel
// program: the alpha test, depth and stencil when they run late, blending,
// the colour write mask and the write to an 8-bit or float target; and
// clears. It keeps no state: each call takes the tile context and the
// draw's state. The batch routines are inline, so that each processor
// version of the pixel stage compiles its own copy.
#ifndef VELMORA_PLATFORM_D3D9_OUTPUT_STAGE_H
#define VELMORA_PLATFORM_D3D9_OUTPUT_STAGE_H

#include <stdint.h>
#include <string.h>

#include "d3d9/src/depth_stencil.h"
#include "d3d9/src/pixel_stage.h"
#include "d3d9/src/resources.h"
#include "d3d9/src/shader_simd.h"
#include "d3d9/src/tile_context.h"

namespace swd3d {

// ---- Tests after the program -------------------------------------------------

// a FUNC b in every lane.
SWD3D_INLINE vi8 compareLanes(uint32_t func, vi8 a, vi8 b) {
    return compareBy(func, a, b, splati(0), splati(-1));
}

// The colour's 8-bit form: clamped to [0, 1] (NaN to 0), scaled to 0 .. 255
// and rounded. Floats from zero up order as their bits do, so the upper
// clamp is an integer minimum, which the processor has as one instruction.
SWD3D_INLINE vi8 toUnorm8(vf8 v) {
    const vi8 bits = (vi8)(v > splat(0.0f) ? v : splat(0.0f)), one = (vi8)splat(1.0f);
    const vf8 clamped = (vf8)(bits < one ? bits : one);
    return truncToInt(clamped * splat(255.0f) + splat(0.5f));
}

// The lanes whose alpha, as an 8-bit value, passes the alpha test.
SWD3D_INLINE uint32_t alphaPasses(const OutputState& out, const float* alpha) {
    return maskBits(compareLanes(out.alphaFunc, toUnorm8(load8(alpha)), splati(out.alphaRef)));
}

// Runs depth and stencil on a batch: a row of four elements at a time when
// the two quads sit side by side, else a row of one quad (two elements).
SWD3D_INLINE uint32_t depthStencil(const OutputState& out, bool counterClockwise, Surface& depth,
                                         const QuadBatch& batch, const uint32_t* z, uint32_t mask) {
    uint32_t passed = 0;
    if (sideBySide(batch)) {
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
    for (int q = 0; q < kBatchQuads; ++q) {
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

// ---- Blending ---------------------------------------------------------------------

// The blend factor of channel c (0..2 colour, 3 alpha). Comparisons keep
// std::min's choice, the first operand unless the second is less.
SWD3D_INLINE vf8 blendFactor(uint32_t factor, const vf8* src, const vf8* dst, float constant, int c) {
    const vf8 one = splat(1.0f);
    switch (factor) {
        case D3DBLEND_ZERO: return splat(0.0f);
        case D3DBLEND_SRCCOLOR: return src[c];
        case D3DBLEND_INVSRCCOLOR: return one - src[c];
        case D3DBLEND_SRCALPHA: return src[3];
        case D3DBLEND_INVSRCALPHA: return one - src[3];
        case D3DBLEND_DESTALPHA: return dst[3];
        case D3DBLEND_INVDESTALPHA: return one - dst[3];
        case D3DBLEND_DESTCOLOR: return dst[c];
        case D3DBLEND_INVDESTCOLOR: return one - dst[c];
        case D3DBLEND_SRCALPHASAT: {
            if (c == 3) return one;
            const vf8 room = one - dst[3];
            return room < src[3] ? room : src[3];
        }
        case D3DBLEND_BLENDFACTOR: return splat(constant);
        case D3DBLEND_INVBLENDFACTOR: return splat(1.0f - constant);
        default: return one;  // D3DBLEND_ONE
    }
}

// Channel c of the blend of source and destination by an operation and two
// factors.
SWD3D_INLINE vf8 blendChannel(uint32_t op, uint32_t srcFactor, uint32_t destFactor, const vf8* src, const vf8* dst,
                              float constant, int c) {
    const vf8 s = src[c], d = dst[c];
    // MIN and MAX ignore the factors.
    if (op == D3DBLENDOP_MIN) return d < s ? d : s;
    if (op == D3DBLENDOP_MAX) return s < d ? d : s;
    const vf8 fs = blendFactor(srcFactor, src, dst, constant, c);
    const vf8 fd = blendFactor(destFactor, src, dst, constant, c);
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return s * fs - d * fd;
        case D3DBLENDOP_REVSUBTRACT: return d * fd - s * fs;
        default: return s * fs + d * fd;
    }
}

// Blends four channels of source colour with the destination, in place in
// src, reading the operations and factors from the state: the definition.
SWD3D_INLINE void blend(const OutputState& out, vf8* src, const vf8* dst) {
    const float constant[4] = {((out.blendFactor >> 16) & 0xFF) / 255.0f, ((out.blendFactor >> 8) & 0xFF) / 255.0f,
                               (out.blendFactor & 0xFF) / 255.0f, (out.blendFactor >> 24) / 255.0f};
    vf8 result[4];
    for (int c = 0; c < 3; ++c) result[c] = blendChannel(out.blendOp, out.srcBlend, out.destBlend, src, dst, constant[c], c);
    result[3] = blendChannel(out.blendOpAlpha, out.srcBlendAlpha, out.destBlendAlpha, src, dst, constant[3], 3);
    for (int c = 0; c < 4; ++c) src[c] = result[c];
}

// The same blend for one operation and pair of factors on every channel,
// chosen when compiled; the factors never name the blend constant.
template <uint32_t Op, uint32_t SrcFactor, uint32_t DestFactor>
SWD3D_INLINE void blendFixed(vf8* src, const vf8* dst) {
    static_assert(SrcFactor != D3DBLEND_BLENDFACTOR && SrcFactor != D3DBLEND_INVBLENDFACTOR &&
                      DestFactor != D3DBLEND_BLENDFACTOR && DestFactor != D3DBLEND_INVBLENDFACTOR,
                  "the constant is the draw's");
    vf8 result[4];
    for (int c = 0; c < 4; ++c) result[c] = blendChannel(Op, SrcFactor, DestFactor, src, dst, 0.0f, c);
    for (int c = 0; c < 4; ++c) src[c] = result[c];
}

// The general blend by a plan worked out for the draw (planBlend). The
// channels must be finite and not negative, as 8-bit ones are: then 0 x
// is 0, 1 x is x and 1 + -x is 1 - x, so each factor is the general one's.
SWD3D_INLINE void blendPlanned(const BlendPlan& plan, vf8* src, const vf8* dst) {
    vf8 operands[BlendPlan::kOperands];
    operands[BlendPlan::SrcAlpha] = src[3];
    operands[BlendPlan::DestAlpha] = dst[3];
    if (plan.saturated) {
        const vf8 room = splat(1.0f) - dst[3];
        operands[BlendPlan::Saturated] = room < src[3] ? room : src[3];
    }
    vf8 result[4];
    for (int c = 0; c < 4; ++c) {
        const BlendPlan::Channel& p = plan.channels[c];
        const vf8 s = src[c], d = dst[c];
        if (p.kind == BlendPlan::Min) {
            result[c] = d < s ? d : s;
            continue;
        }
        if (p.kind == BlendPlan::Max) {
            result[c] = s < d ? d : s;
            continue;
        }
        operands[BlendPlan::Src] = s;
        operands[BlendPlan::Dest] = d;
        const vf8 fs = splat(p.src.add) + splat(p.src.multiply) * operands[p.src.operand];
        const vf8 fd = splat(p.dest.add) + splat(p.dest.multiply) * operands[p.dest.operand];
        const vi8 sfs = (vi8)(s * fs) ^ splati(int32_t(p.srcSign)), dfd = (vi8)(d * fd) ^ splati(int32_t(p.destSign));
        result[c] = (vf8)sfs + (vf8)dfd;
    }
    for (int c = 0; c < 4; ++c) src[c] = result[c];
}

// Whether every channel the write mask lets through blends by op, srcFactor
// and destFactor: alpha's own choice counts only when alpha is written.
SWD3D_INLINE bool blendsBy(const OutputState& out, uint32_t op, uint32_t srcFactor, uint32_t destFactor) {
    const bool color = out.blendOp == op && out.srcBlend == srcFactor && out.destBlend == destFactor;
    const bool alpha = out.blendOpAlpha == op && out.srcBlendAlpha == srcFactor && out.destBlendAlpha == destFactor;
    return color && (alpha || !((out.colorWriteMask >> 3) & 1));
}

// ONE, ONE, ADD for colour and alpha alike: the sum of source and destination.
SWD3D_INLINE bool additive(const OutputState& out) {
    return out.srcBlend == D3DBLEND_ONE && out.destBlend == D3DBLEND_ONE && out.blendOp == D3DBLENDOP_ADD &&
           out.srcBlendAlpha == D3DBLEND_ONE && out.destBlendAlpha == D3DBLEND_ONE &&
           out.blendOpAlpha == D3DBLENDOP_ADD;
}

// ---- Float targets --------------------------------------------------------------

// Writes the program's colour, unclamped, to an A32B32G32R32F target for
// the lanes in mask. Lanes outside the mask may lie outside the target:
// they are never read or written.
SWD3D_INLINE void writeFloatColor(const OutputState& out, Surface& target, const QuadBatch& batch,
                                        const Lanes4& color, uint32_t mask) {
    vf8 src[4];
    for (int c = 0; c < 4; ++c) src[c] = load8(color.v[c]);
    float* pixels[kLanes];
    for (int l = 0; l < kLanes; ++l)
        pixels[l] = (mask >> l) & 1
                        ? reinterpret_cast<float*>(target.row(laneY(batch, l))) + 4 * laneX(batch, l)
                        : nullptr;
    if (out.blend) {
        vf8 dst[4] = {};
        for (int l = 0; l < kLanes; ++l)
            if (pixels[l] != nullptr)
                for (int c = 0; c < 4; ++c) dst[c][l] = pixels[l][c];
        blend(out, src, dst);
    }
    for (int l = 0; l < kLanes; ++l) {
        if (pixels[l] == nullptr) continue;
        for (int c = 0; c < 4; ++c)
            if ((out.colorWriteMask >> c) & 1) pixels[l][c] = src[c][l];
    }
}

// ---- 8-bit targets ----------------------------------------------------------------

// A pixel of an 8-bit target is one DWORD, A8R8G8B8; channel c of the
// registers is R, G, B, A.
constexpr int kShift[4] = {16, 8, 0, 24};

// Eight pixels as bytes, for arithmetic on every channel at once.
typedef uint8_t PixelBytes __attribute__((vector_size(32)));
// Four pixels as two rows of two: the lanes of one quad.
typedef uint64_t QuadRows __attribute__((vector_size(32)));

SWD3D_INLINE vi8 packUnorm8(const vf8* channels) {
    vi8 packed = toUnorm8(channels[0]) << kShift[0];
    for (int c = 1; c < 4; ++c) packed |= toUnorm8(channels[c]) << kShift[c];
    return packed;
}

// The channels of packed pixels as floats in [0, 1].
SWD3D_INLINE void unpackUnorm8(vi8 pixels, vf8* channels) {
    for (int c = 0; c < 4; ++c) channels[c] = toFloat((pixels >> kShift[c]) & 0xFF) * splat(1.0f / 255.0f);
}

// Channel by channel a + b, limited to 255: a's byte is first lowered to
// no more than 255 - b's, so the bytes never carry.
SWD3D_INLINE vi8 addSaturated(vi8 a, vi8 b) {
    const PixelBytes bb = (PixelBytes)b, room = ~bb, ab = (PixelBytes)a;
    return (vi8)((ab < room ? ab : room) + bb);
}

// Pixel (x, y) of a target, or the pair of pixels of its row from there.
SWD3D_INLINE uint32_t* pixelPair(Surface& target, int x, int y) {
    return reinterpret_cast<uint32_t*>(target.row(y)) + x;
}
// Two adjacent pixels as one number.
SWD3D_INLINE uint64_t loadPair(const uint32_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
SWD3D_INLINE void storePair(uint32_t* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// Writes the program's colour to an A8R8G8B8 or X8R8G8B8 target for the
// lanes in mask: clamped to [0, 1] and rounded to 8 bits, blended, then
// merged through the colour write mask. Blending starts from that 8-bit
// source, so ONE, ONE, ADD is exactly a saturating add of the bytes. Each
// way of blending has its own copy, chosen once per batch.
template <ColorWrite Write>
SWD3D_INLINE void writeUnormColor(const DrawState& state, Surface& target, const QuadBatch& batch,
                                        const Lanes4& color, uint32_t mask) {
    const PixelPlan& plan = state.plan;
    // Quads inside the target are read and written as two rows of two
    // pixels, uncovered pixels keeping what they hold; elsewhere covered
    // lanes go one by one, since the others may lie outside the target.
    // A quad with no covered pixel is left alone: it may repeat the other.
    const int width = target.width() - 2, height = target.height() - 2;
    const bool quads =
        batch.x[0] <= width && batch.y[0] <= height && batch.x[1] <= width && batch.y[1] <= height;
    const bool readBack = Write != ColorWrite::Unorm || plan.channels != 0xFFFFFFFFu || mask != 0xFFu;
    uint32_t* rows[4] = {};
    vi8 old = {};
    if (quads) {
        const int pitch = target.pitch() / 4;
        for (int q = 0; q < kBatchQuads; ++q) {
            rows[2 * q] = pixelPair(target, batch.x[q], batch.y[q]);
            rows[2 * q + 1] = rows[2 * q] + pitch;
        }
        if (readBack) old = (vi8)QuadRows{loadPair(rows[0]), loadPair(rows[1]), loadPair(rows[2]), loadPair(rows[3])};
    } else {
        for (int l = 0; l < kLanes; ++l)
            if ((mask >> l) & 1) old[l] = int32_t(*pixelPair(target, laneX(batch, l), laneY(batch, l)));
    }

    const vf8 source[4] = {load8(color.v[0]), load8(color.v[1]), load8(color.v[2]), load8(color.v[3])};
    vi8 result = packUnorm8(source);
    if (Write == ColorWrite::UnormAdd) {
        result = addSaturated(result, old);
    } else if (Write != ColorWrite::Unorm) {
        vf8 src[4], dst[4];
        unpackUnorm8(result, src);
        unpackUnorm8(old, dst);
        switch (Write) {
            case ColorWrite::UnormAlpha:
                blendFixed<D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA>(src, dst);
                break;
            case ColorWrite::UnormPremultiplied:
                blendFixed<D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA>(src, dst);
                break;
            case ColorWrite::UnormModulate:
                blendFixed<D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR>(src, dst);
                break;
            case ColorWrite::UnormModulateDest:
                blendFixed<D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO>(src, dst);
                break;
            case ColorWrite::UnormChosen: blendPlanned(plan.blend, src, dst); break;
            default: blend(state.output, src, dst); break;
        }
        result = packUnorm8(src);
    }
    if (plan.channels != 0xFFFFFFFFu) result = selecti(splati(int32_t(plan.channels)), result, old);

    if (quads) {
        if (mask != 0xFFu) result = selecti(laneMask(mask), result, old);
        const QuadRows pairs = (QuadRows)result;
        for (int r = 0; r < 4; ++r)
            if ((mask >> (4 * (r >> 1))) & 0xF) storePair(rows[r], pairs[r]);
        return;
    }
    for (int l = 0; l < kLanes; ++l)
        if ((mask >> l) & 1) *pixelPair(target, laneX(batch, l), laneY(batch, l)) = uint32_t(result[l]);
}

// Writes what the pixel program left in `count` batches of a triangle:
// lanes in coverage that texkill and the alpha test leave, through late
// depth and stencil unless the draw ran them early, blended into the colour
// target. dx[n] and dy[n] are the offsets of batch n's lanes from the
// triangle's anchor pixel.
SWD3D_INLINE void writeBatches(const TileContext& context, const Triangle& t, const DrawState& state,
                               const QuadBatch* batches, const PixelOutputs* outputs, const uint32_t* coverage,
                               const vf8* dx, const vf8* dy, int count) {
    const PixelPlan& plan = state.plan;
    const OutputState& out = state.output;
    Surface* depth = context.depth;
    for (int n = 0; n < count; ++n) {
        const QuadBatch& batch = batches[n];
        uint32_t mask = coverage[n] & ~outputs[n].killed;
        if (out.alphaTest) mask &= alphaPasses(out, outputs[n].color[0].v[3]);
        // Early depth and stencil ran quad by quad as the quads were found.
        if (!state.earlyDepth && depth != nullptr && (out.depthTest || out.stencil) && mask != 0) {
            // Depth comes from the triangle's own plane at absolute pixel
            // coordinates (or from the program), so every tile and thread
            // computes the same value.
            float value[kLanes];
            if (plan.writesDepth)
                memcpy(value, outputs[n].depth, sizeof value);
            else
                store8(value, splat(t.z0) + splat(t.dzdx) * dx[n] + splat(t.dzdy) * dy[n]);
            uint32_t z[kLanes];
            quantizeDepths(value, depth->depthBits(), z);
            mask = depthStencil(out, t.counterClockwise, *depth, batch, z, mask);
        }
        if (mask == 0) continue;
        switch (plan.colorWrite) {
            case ColorWrite::None: break;
            case ColorWrite::Float: writeFloatColor(out, *context.color, batch, outputs[n].color[0], mask); break;
#define SWD3D_UNORM_WRITE(kind) \
    case ColorWrite::kind: writeUnormColor<ColorWrite::kind>(state, *context.color, batch, outputs[n].color[0], mask); break;
            SWD3D_UNORM_WRITE(Unorm)
            SWD3D_UNORM_WRITE(UnormAdd)
            SWD3D_UNORM_WRITE(UnormAlpha)
            SWD3D_UNORM_WRITE(UnormPremultiplied)
            SWD3D_UNORM_WRITE(UnormModulate)
            SWD3D_UNORM_WRITE(UnormModulateDest)
            SWD3D_UNORM_WRITE(UnormChosen)
            SWD3D_UNORM_WRITE(UnormBlend)
#undef SWD3D_UNORM_WRITE
        }
    }
}

// Clears a rectangle inside the context's tile.
void clearRect(const TileContext& context, const ClearCommand& clear, const PixelRect& rect);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_OUTPUT_STAGE_H

#include "d3d9/src/pixel_stage.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "d3d9/src/output_stage.h"
#include "d3d9/src/resources.h"
#include "d3d9/src/shader_simd.h"

namespace swd3d {
namespace {

// ---- Inputs ---------------------------------------------------------------------

// Interpolates, with perspective, the input components the program reads
// into the inputs of `count` batches; the machine never looks at the other
// components, so they stay unset. dx[n] and dy[n] are the offsets of batch
// n's lanes from the triangle's anchor pixel.
SWD3D_INLINE void interpolate(const TileContext& context, const Triangle& t, const DrawState& state,
                                    const vf8* dx, const vf8* dy, int count, PixelInputs* inputs) {
    const PixelPlan& plan = state.plan;
    if (plan.runCount == 0) return;
    // The weights of the second and third vertices in every lane.
    vf8 f1[kShadeBatches], f2[kShadeBatches];
    for (int n = 0; n < count; ++n) {
        const vf8 q = splat(t.planeC[0]) + splat(t.planeX[0]) * dx[n] + splat(t.planeY[0]) * dy[n];
        const vf8 w = splat(1.0f) / q;
        f1[n] = (splat(t.planeC[1]) + splat(t.planeX[1]) * dx[n] + splat(t.planeY[1]) * dy[n]) * w;
        f2[n] = (splat(t.planeC[2]) + splat(t.planeX[2]) * dx[n] + splat(t.planeY[2]) * dy[n]) * w;
    }
    // The attributes of the first vertex, then the second's and the third's
    // differences from them.
    const int stride = 4 * state.attributeCount;
    // The inputs are rows of kLanes floats, four per slot.
    static_assert(sizeof(PixelInputs) == kAttributeSlots * sizeof(Lanes4), "one register per slot");
    constexpr int kBatchFloats = sizeof(PixelInputs) / sizeof(float);
    float* rows = reinterpret_cast<float*>(inputs);
    for (int r = 0; r < plan.runCount; ++r) {
        const PixelPlan::InputRun& run = plan.runs[r];
        const float* base = context.attributes(t.attributes) + run.attributeFloat;
        const float* delta1 = base + stride;
        const float* delta2 = delta1 + stride;
        float* row = rows + kLanes * run.inputRow;
        auto component = [&](int c) {
            const vf8 a = splat(base[c]), d1 = splat(delta1[c]), d2 = splat(delta2[c]);
            float* out = row + kLanes * c;
            for (int n = 0; n < count; ++n, out += kBatchFloats) store8(out, a + f1[n] * d1 + f2[n] * d2);
        };
        switch (run.length) {
            case 4: component(3); [[fallthrough]];
            case 3: component(2); [[fallthrough]];
            case 2: component(1); [[fallthrough]];
            default: component(0);
        }
    }
}

// ---- Fog --------------------------------------------------------------------------

// Blends the red, green and blue of each batch's oC0 towards the fog colour,
// f c + (1 - f) fog, with f in [0, 1] from the interpolated fog attribute
// or from the pixel's depth; alpha is left alone. This runs after the
// program and before the alpha test, which reads alpha alone.
void applyFog(const TileContext& context, const Triangle& t, const DrawState& state, const vf8* dx, const vf8* dy,
              int count, PixelOutputs* outputs) {
    const FogState& fog = state.fog;
    for (int n = 0; n < count; ++n) {
        vf8 f;
        if (fog.mode == FogMode::Vertex) {
            // The fog attribute's x, with perspective as the program's inputs.
            const vf8 q = splat(t.planeC[0]) + splat(t.planeX[0]) * dx[n] + splat(t.planeY[0]) * dy[n];
            const vf8 w = splat(1.0f) / q;
            const vf8 f1 = (splat(t.planeC[1]) + splat(t.planeX[1]) * dx[n] + splat(t.planeY[1]) * dy[n]) * w;
            const vf8 f2 = (splat(t.planeC[2]) + splat(t.planeX[2]) * dx[n] + splat(t.planeY[2]) * dy[n]) * w;
            const float* base = context.attributes(t.attributes) + 4 * fog.attribute;
            const int stride = 4 * state.attributeCount;
            f = splat(base[0]) + f1 * splat(base[stride]) + f2 * splat(base[2 * stride]);
        } else {
            // The depth the pixel is tested with, from the triangle's plane.
            const vf8 z = splat(t.z0) + splat(t.dzdx) * dx[n] + splat(t.dzdy) * dy[n];
            if (fog.mode == FogMode::Linear) {
                f = (splat(fog.end) - z) * splat(fog.scale);
            } else {
                const vf8 d = z * splat(fog.scale);
                const vf8 e = fog.mode == FogMode::Exp ? d : d * d;
                for (int l = 0; l < kLanes; ++l) f[l] = expf(-e[l]);
            }
        }
        f = saturate(f);
        const vf8 keep = splat(1.0f) - f;
        Lanes4& color = outputs[n].color[0];
        for (int c = 0; c < 3; ++c) store8(color.v[c], f * load8(color.v[c]) + keep * splat(fog.color[c]));
    }
}

// Factor `factor` of channel c as blendPlanned computes it; see blendFactor.
BlendPlan::Factor planFactor(uint32_t factor, float constant, int c, bool* saturated) {
    BlendPlan::Factor f;  // ONE
    auto reads = [&](uint8_t operand, bool inverse) {
        f.add = inverse ? 1.0f : 0.0f;
        f.multiply = inverse ? -1.0f : 1.0f;
        f.operand = operand;
    };
    switch (factor) {
        case D3DBLEND_ZERO: f.add = 0.0f; break;
        case D3DBLEND_SRCCOLOR: reads(BlendPlan::Src, false); break;
        case D3DBLEND_INVSRCCOLOR: reads(BlendPlan::Src, true); break;
        case D3DBLEND_SRCALPHA: reads(BlendPlan::SrcAlpha, false); break;
        case D3DBLEND_INVSRCALPHA: reads(BlendPlan::SrcAlpha, true); break;
        case D3DBLEND_DESTALPHA: reads(BlendPlan::DestAlpha, false); break;
        case D3DBLEND_INVDESTALPHA: reads(BlendPlan::DestAlpha, true); break;
        case D3DBLEND_DESTCOLOR: reads(BlendPlan::Dest, false); break;
        case D3DBLEND_INVDESTCOLOR: reads(BlendPlan::Dest, true); break;
        case D3DBLEND_SRCALPHASAT:
            if (c == 3) break;
            reads(BlendPlan::Saturated, false);
            *saturated = true;
            break;
        case D3DBLEND_BLENDFACTOR: f.add = constant; break;
        case D3DBLEND_INVBLENDFACTOR: f.add = 1.0f - constant; break;
        default: break;
    }
    return f;
}

void planBlend(const OutputState& out, BlendPlan* plan) {
    *plan = BlendPlan();
    const float constant[4] = {((out.blendFactor >> 16) & 0xFF) / 255.0f, ((out.blendFactor >> 8) & 0xFF) / 255.0f,
                               (out.blendFactor & 0xFF) / 255.0f, (out.blendFactor >> 24) / 255.0f};
    for (int c = 0; c < 4; ++c) {
        BlendPlan::Channel& p = plan->channels[c];
        const uint32_t op = c == 3 ? out.blendOpAlpha : out.blendOp;
        p.kind = op == D3DBLENDOP_MIN ? BlendPlan::Min : op == D3DBLENDOP_MAX ? BlendPlan::Max : BlendPlan::Arithmetic;
        if (p.kind != BlendPlan::Arithmetic) continue;
        p.src = planFactor(c == 3 ? out.srcBlendAlpha : out.srcBlend, constant[c], c, &plan->saturated);
        p.dest = planFactor(c == 3 ? out.destBlendAlpha : out.destBlend, constant[c], c, &plan->saturated);
        if (op == D3DBLENDOP_SUBTRACT) p.destSign = 0x80000000u;
        if (op == D3DBLENDOP_REVSUBTRACT) p.srcSign = 0x80000000u;
    }
}

}  // namespace

void planPixelStage(const Surface* target, const PixelProgramInfo& info, DrawState* state) {
    PixelPlan& plan = state->plan;
    plan = PixelPlan();
    for (int a = 0; a < state->attributeCount; ++a) {
        const int slot = state->attributeSlot[a];
        if (slot == kFogSlot) continue;  // read by the fog blend, not the program
        const uint8_t reads = slot < 2 ? info.colorReads[slot] : info.texcoordReads[slot - 2];
        for (int c = 0; c < 4; ++c) {
            if (!((reads >> c) & 1)) continue;
            // A component after a read one extends that one's run.
            if (c > 0 && ((reads >> (c - 1)) & 1)) {
                ++plan.runs[plan.runCount - 1].length;
                continue;
            }
            plan.runs[plan.runCount++] = {uint8_t(4 * a + c), uint8_t(4 * slot + c), 1};
        }
    }
    plan.writesColor = (info.colorOutputs & 1) != 0;
    plan.writesDepth = info.writesDepth;
    const OutputState& out = state->output;
    for (int c = 0; c < 4; ++c)
        if ((out.colorWriteMask >> c) & 1) plan.channels |= 0xFFu << kShift[c];
    if (target == nullptr || out.colorWriteMask == 0)
        plan.colorWrite = ColorWrite::None;
    else if (target->kind() == SurfaceKind::ColorFloat)
        plan.colorWrite = ColorWrite::Float;
    else if (!out.blend)
        plan.colorWrite = ColorWrite::Unorm;
    else if (state->key.reference())
        plan.colorWrite = ColorWrite::UnormBlend;
    else if (additive(out))
        plan.colorWrite = ColorWrite::UnormAdd;
    // The source times one plus the destination times zero is the source
    // itself, which its 8-bit form gives back exactly.
    else if (blendsBy(out, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO))
        plan.colorWrite = ColorWrite::Unorm;
    else if (blendsBy(out, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA))
        plan.colorWrite = ColorWrite::UnormAlpha;
    else if (blendsBy(out, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA))
        plan.colorWrite = ColorWrite::UnormPremultiplied;
    else if (blendsBy(out, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR))
        plan.colorWrite = ColorWrite::UnormModulate;
    else if (blendsBy(out, D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO))
        plan.colorWrite = ColorWrite::UnormModulateDest;
    else
        plan.colorWrite = ColorWrite::UnormChosen;
    if (plan.colorWrite == ColorWrite::UnormChosen) planBlend(out, &plan.blend);
}

SWD3D_MULTIVERSION void shadeBatches(const TileContext& context, const Triangle& t, const QuadBatch* batches, int count) {
    const DrawState& state = context.drawState(t.draw);
    const PixelPlan& plan = state.plan;
    vf8 dx[kShadeBatches], dy[kShadeBatches];
    uint32_t coverage[kShadeBatches];
    for (int n = 0; n < count; ++n) {
        dx[n] = laneX(batches[n]) - splat(t.x0);
        dy[n] = laneY(batches[n]) - splat(t.y0);
        coverage[n] = batches[n].coverage;
    }

    PixelInputs inputs[kShadeBatches];
    interpolate(context, t, state, dx, dy, count, inputs);
    PixelOutputs outputs[kShadeBatches];
    for (int n = 0; n < count; ++n) {
        // A program that never writes oC0 leaves black.
        if (!plan.writesColor) memset(&outputs[n].color[0], 0, sizeof outputs[n].color[0]);
        outputs[n].killed = 0;
    }
    runPixelPrograms(*state.pixelProgram, context.constants(state.constantBlock), context.samplers(state.samplerBlock),
                     inputs, outputs, coverage, count);
    if (state.fog.mode != FogMode::Off) applyFog(context, t, state, dx, dy, count, outputs);

    writeBatches(context, t, state, batches, outputs, coverage, dx, dy, count);
}

}  // namespace swd3d

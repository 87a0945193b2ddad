/*
 * Packs what decides a draw's path through the output stage into the two words of an OutputKey.
 * outputKeyOf starts from a zeroed key and stores each field with OutputKey::put, while small
 * helpers turn surfaces into kinds and stencil sides into bits. The one shared state is a
 * process-wide flag, copied into the key as it is built, so a later change leaves existing keys as
 * they were.
 */
#include "d3d9/src/output_key.h"

#include <atomic>

#include "d3d9/src/resources.h"
#include "d3d9/src/shader_vm.h"

namespace swd3d {
namespace {

// Relaxed access is enough, since the flag publishes no other data.
std::atomic<bool> gReference{false};

// Fills twelve bits from at, in the layout OutputKey::side unpacks. A func of D3DCMP_ALWAYS (8) is
// stored as 7, and side adds the one back.
void putSide(uint64_t& word, int at, const StencilSide& s) {
    OutputKey::put(word, at, 3, s.func - 1u);
    OutputKey::put(word, at + 3, 3, s.failOp - 1u);
    OutputKey::put(word, at + 6, 3, s.depthFailOp - 1u);
    OutputKey::put(word, at + 9, 3, s.passOp - 1u);
}

bool sameSide(const StencilSide& a, const StencilSide& b) {
    return a.func == b.func && a.failOp == b.failOp && a.depthFailOp == b.depthFailOp && a.passOp == b.passOp;
}

// Formats not named here share the A8R8G8B8 kind.
ColorTargetKind colorTargetOf(const Surface* s) {
    if (s == nullptr) return ColorTargetKind::None;
    switch (s->format()) {
        case D3DFMT_A32B32G32R32F: return ColorTargetKind::A32B32G32R32F;
        case D3DFMT_X8R8G8B8: return ColorTargetKind::X8R8G8B8;
        default: return ColorTargetKind::A8R8G8B8;
    }
}

DepthTargetKind depthTargetOf(const Surface* s) {
    if (s == nullptr) return DepthTargetKind::None;
    switch (s->format()) {
        case D3DFMT_D16: return DepthTargetKind::D16;
        case D3DFMT_D24X8: return DepthTargetKind::D24X8;
        default: return DepthTargetKind::D24S8;
    }
}

}  // namespace

OutputKey outputKeyOf(const OutputState& out, const OutputKeyInputs& in) {
    using K = OutputKey;
    OutputKey key;
    uint64_t& a = key.low;
    uint64_t& b = key.high;
    // Draws that differ only in a depth function the disabled test ignores get the same field: 8 -
    // 1 = 7.
    K::put(a, K::kDepthFunc, 3, (out.depthTest ? out.depthFunc : uint32_t(D3DCMP_ALWAYS)) - 1u);
    K::put(a, K::kDepthTest, 1, out.depthTest);
    K::put(a, K::kDepthWrite, 1, out.depthWrite);
    K::put(a, K::kStencil, 1, out.stencil);
    K::put(a, K::kTwoSided, 1, !sameSide(out.front, out.back));
    putSide(a, K::kFront, out.front);
    putSide(a, K::kBack, out.back);
    // A partial mask such as 0x0F leaves its flags clear, so its value must come from the state.
    K::put(a, K::kReadMaskFull, 1, out.stencilMask == 0xFF);
    K::put(a, K::kWriteMaskFull, 1, out.stencilWriteMask == 0xFF);
    K::put(a, K::kWriteMaskZero, 1, out.stencilWriteMask == 0);
    K::put(a, K::kAlphaTest, 1, out.alphaTest);
    K::put(a, K::kAlphaFunc, 3, out.alphaFunc - 1u);
    K::put(a, K::kBlend, 1, out.blend);
    K::put(a, K::kBlendOp, 3, out.blendOp - 1u);
    K::put(a, K::kSrcBlend, 4, out.srcBlend - 1u);
    K::put(a, K::kDestBlend, 4, out.destBlend - 1u);
    K::put(a, K::kBlendOpAlpha, 3, out.blendOpAlpha - 1u);
    K::put(a, K::kSrcBlendAlpha, 4, out.srcBlendAlpha - 1u);
    K::put(a, K::kDestBlendAlpha, 4, out.destBlendAlpha - 1u);
    K::put(a, K::kColorTarget, 3, uint32_t(colorTargetOf(in.color)));

    K::put(b, K::kColorWriteMask, 4, out.colorWriteMask);
    K::put(b, K::kDepthTarget, 2, uint32_t(depthTargetOf(in.depth)));
    if (in.program != nullptr) {
        // Ten slots of four bits: colours fill bits 0 to 7, texture coordinates 8 to 39. For
        // example, texcoordReads[1] = 0x3 sets bits 12 and 13. Without a program these fields stay
        // zero.
        uint64_t reads = 0;
        for (int n = 0; n < 2; ++n) reads |= uint64_t(in.program->colorReads[n] & 0xF) << (4 * n);
        for (int n = 0; n < 8; ++n) reads |= uint64_t(in.program->texcoordReads[n] & 0xF) << (4 * (n + 2));
        K::put(b, K::kInputReads, 40, reads);
        K::put(b, K::kWritesColor, 1, (in.program->colorOutputs & 1) != 0);
        K::put(b, K::kWritesDepth, 1, in.program->writesDepth);
        K::put(b, K::kUsesKill, 1, in.program->usesKill);
    }
    K::put(b, K::kFogMode, 3, in.fogMode);
    K::put(b, K::kRunsProgram, 1, in.runsProgram);
    K::put(b, K::kEarlyDepth, 1, in.earlyDepth);
    K::put(b, K::kReference, 1, referenceOutputPaths());
    return key;
}

void useReferenceOutputPaths(bool reference) { gReference.store(reference, std::memory_order_relaxed); }

bool referenceOutputPaths() { return gReference.load(std::memory_order_relaxed); }

}  // namespace swd3d

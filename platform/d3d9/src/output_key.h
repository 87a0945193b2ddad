// The output key of a draw: everything its state decides about the path a
// fragment takes from the rasterizer to the targets, packed into 128 bits
// once when the draw is recorded. Two draws with the same key run the same
// code; the values the code reads (references, masks that are not full,
// the blend constant, the program's constants) stay in the draw's state.
// The compiled versions of the early depth and stencil test and the colour
// write are chosen from it.
#ifndef VELMORA_PLATFORM_D3D9_OUTPUT_KEY_H
#define VELMORA_PLATFORM_D3D9_OUTPUT_KEY_H

#include <stdint.h>

#include "d3d9.h"
#include "d3d9/src/state.h"

namespace swd3d {

class Surface;
struct PixelProgramInfo;

// The format of the bound colour target, as the key holds it.
enum class ColorTargetKind : uint8_t { None, A8R8G8B8, X8R8G8B8, A32B32G32R32F };
// The format of the bound depth-stencil surface.
enum class DepthTargetKind : uint8_t { None, D16, D24S8, D24X8 };

// The key's fields, each at a fixed place in one of two words. Enumerated
// values are stored less one, so D3DCMP_NEVER .. D3DCMP_ALWAYS take three
// bits and the blend factors four.
class OutputKey {
public:
    uint64_t low = 0, high = 0;

    bool operator==(const OutputKey& other) const { return low == other.low && high == other.high; }
    bool operator!=(const OutputKey& other) const { return !(*this == other); }

    // Depth: the function is D3DCMP_ALWAYS when the test is off.
    bool depthTest() const { return bit(low, kDepthTest); }
    bool depthWrite() const { return bit(low, kDepthWrite); }
    uint32_t depthFunc() const { return field(low, kDepthFunc, 3) + 1; }

    // Stencil: both sides' functions and operations (the back side repeats
    // the front when two-sided stencil is off) and how the masks act.
    bool stencil() const { return bit(low, kStencil); }
    bool twoSided() const { return bit(low, kTwoSided); }
    StencilSide side(bool counterClockwise) const {
        const int at = counterClockwise ? kBack : kFront;
        StencilSide s;
        s.func = uint8_t(field(low, at, 3) + 1);
        s.failOp = uint8_t(field(low, at + 3, 3) + 1);
        s.depthFailOp = uint8_t(field(low, at + 6, 3) + 1);
        s.passOp = uint8_t(field(low, at + 9, 3) + 1);
        return s;
    }
    bool stencilReadMaskFull() const { return bit(low, kReadMaskFull); }
    bool stencilWriteMaskFull() const { return bit(low, kWriteMaskFull); }
    bool stencilWriteMaskZero() const { return bit(low, kWriteMaskZero); }

    bool alphaTest() const { return bit(low, kAlphaTest); }
    uint32_t alphaFunc() const { return field(low, kAlphaFunc, 3) + 1; }

    bool blend() const { return bit(low, kBlend); }
    uint32_t blendOp() const { return field(low, kBlendOp, 3) + 1; }
    uint32_t srcBlend() const { return field(low, kSrcBlend, 4) + 1; }
    uint32_t destBlend() const { return field(low, kDestBlend, 4) + 1; }
    uint32_t blendOpAlpha() const { return field(low, kBlendOpAlpha, 3) + 1; }
    uint32_t srcBlendAlpha() const { return field(low, kSrcBlendAlpha, 4) + 1; }
    uint32_t destBlendAlpha() const { return field(low, kDestBlendAlpha, 4) + 1; }
    ColorTargetKind colorTarget() const { return ColorTargetKind(field(low, kColorTarget, 3)); }

    uint32_t colorWriteMask() const { return field(high, kColorWriteMask, 4); }
    DepthTargetKind depthTarget() const { return DepthTargetKind(field(high, kDepthTarget, 2)); }
    // Bit 4 slot + c: the program reads component c of input slot `slot`
    // (slots as in the frame's attribute layout: v0, v1, t0 .. t7).
    uint64_t inputReads() const { return field64(high, kInputReads, 40); }
    bool writesColor() const { return bit(high, kWritesColor); }
    bool writesDepth() const { return bit(high, kWritesDepth); }
    bool usesKill() const { return bit(high, kUsesKill); }
    uint32_t fogMode() const { return field(high, kFogMode, 3); }  // a FogMode
    bool runsProgram() const { return bit(high, kRunsProgram); }
    bool earlyDepth() const { return bit(high, kEarlyDepth); }
    // The draw takes the general version of every stage, which reads the
    // functions and operations from the state as it runs: the definition
    // the specialised versions are checked against.
    bool reference() const { return bit(high, kReference); }

    // The places of the fields in `low` ...
    static constexpr int kDepthFunc = 0, kDepthTest = 3, kDepthWrite = 4, kStencil = 5, kTwoSided = 6,
                         kFront = 7, kBack = 19, kReadMaskFull = 31, kWriteMaskFull = 32, kWriteMaskZero = 33,
                         kAlphaTest = 34, kAlphaFunc = 35, kBlend = 38, kBlendOp = 39, kSrcBlend = 42,
                         kDestBlend = 46, kBlendOpAlpha = 50, kSrcBlendAlpha = 53, kDestBlendAlpha = 57,
                         kColorTarget = 61;
    // ... and in `high`.
    static constexpr int kColorWriteMask = 0, kDepthTarget = 4, kInputReads = 6, kWritesColor = 46,
                         kWritesDepth = 47, kUsesKill = 48, kFogMode = 49, kRunsProgram = 52, kEarlyDepth = 53,
                         kReference = 54;

    // Stores value in `bits` bits at `at`; anything wider is cut to the
    // field, so no value reaches a neighbour.
    static void put(uint64_t& word, int at, int bits, uint64_t value) {
        const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
        word = (word & ~(mask << at)) | ((value & mask) << at);
    }

private:
    static bool bit(uint64_t word, int at) { return (word >> at) & 1; }
    static uint32_t field(uint64_t word, int at, int bits) { return uint32_t((word >> at) & ((1u << bits) - 1)); }
    static uint64_t field64(uint64_t word, int at, int bits) {
        return (word >> at) & ((uint64_t(1) << bits) - 1);
    }
};

// What the key is built from besides the output state: the program's
// interface, the draw's decisions about it, and the bound targets.
struct OutputKeyInputs {
    const PixelProgramInfo* program = nullptr;
    bool runsProgram = false, earlyDepth = false;
    uint32_t fogMode = 0;
    const Surface* color = nullptr;
    const Surface* depth = nullptr;
};

OutputKey outputKeyOf(const OutputState& out, const OutputKeyInputs& inputs);

// Makes the draws recorded from now on, on any device, take the general
// version of every stage (see OutputKey::reference). For tests that set a
// specialised version beside the definition.
void useReferenceOutputPaths(bool reference);
bool referenceOutputPaths();

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_OUTPUT_KEY_H

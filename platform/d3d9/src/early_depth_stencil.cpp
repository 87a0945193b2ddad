#include "d3d9/src/early_depth_stencil.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "d3d9/src/cpu_dispatch.h"
#include "d3d9/src/depth_bounds.h"
#include "d3d9/src/pixel_stage.h"
#include "d3d9/src/resources.h"

namespace swd3d {
namespace {

// The tests the block test is compiled for with everything fixed: the
// demonstration's passes and their near relatives. Any other test runs the
// general version, which reads the functions and operations from the state.
struct Shape {
    int depthFunc, depthWrite;
    StencilPath stencilPath;
    int stencilFunc;
};
constexpr Shape kShapes[] = {
    // Depth alone: laying down depth, and testing against it.
    {D3DCMP_LESSEQUAL, 1, StencilPath::Off, kAny},
    {D3DCMP_LESS, 1, StencilPath::Off, kAny},
    {D3DCMP_LESSEQUAL, 0, StencilPath::Off, kAny},
    {D3DCMP_LESS, 0, StencilPath::Off, kAny},
    {D3DCMP_EQUAL, 0, StencilPath::Off, kAny},
    // Drawing where the stencil equals the reference: lighting outside shadows.
    {D3DCMP_LESSEQUAL, 0, StencilPath::Test, D3DCMP_EQUAL},
    {D3DCMP_LESS, 0, StencilPath::Test, D3DCMP_EQUAL},
    {D3DCMP_EQUAL, 0, StencilPath::Test, D3DCMP_EQUAL},
    // Counting hidden shadow-volume faces.
    {D3DCMP_LESS, 0, StencilPath::DepthFail, kAny},
    {D3DCMP_LESSEQUAL, 0, StencilPath::DepthFail, kAny},
};
constexpr int kShapeCount = int(sizeof kShapes / sizeof kShapes[0]);
constexpr uint8_t kGeneralShape = kShapeCount;

// A shape as one number, and a test as the number of the shape that fits it
// (a stencil function counts only where the stencil tests without writing).
constexpr uint32_t keyOf(int depthFunc, int depthWrite, StencilPath stencilPath, int stencilFunc) {
    return uint32_t(depthFunc) | uint32_t(depthWrite) << 4 | uint32_t(stencilPath) << 5 | uint32_t(stencilFunc) << 8;
}
constexpr uint32_t keyOf(const Shape& s) { return keyOf(s.depthFunc, s.depthWrite, s.stencilPath, s.stencilFunc); }
uint32_t keyOf(const DepthStencilTest& t) {
    return keyOf(t.depthFunc, t.depthWrite, t.stencilPath, t.stencilPath == StencilPath::Test ? t.side.func : kAny);
}

// A shape's stencil path and depth write, where fixed, else the test's.
template <StencilPath kStencilPath>
SWD3D_FORCE_INLINE StencilPath stencilPathOf(const DepthStencilTest& test) {
    return kStencilPath == StencilPath(kAny) ? test.stencilPath : kStencilPath;
}
template <int kDepthWrite>
SWD3D_FORCE_INLINE bool depthWriteOf(const DepthStencilTest& test) {
    return kDepthWrite == kAny ? test.depthWrite : kDepthWrite == 1;
}
SWD3D_FORCE_INLINE bool stencilWrites(StencilPath path) {
    return path == StencilPath::DepthFail || path == StencilPath::Full;
}

// The per-pixel block test with the shape's functions fixed (kAny: from the
// state).
template <int kDepthFunc, int kDepthWrite, StencilPath kStencilPath, int kStencilFunc>
SWD3D_FORCE_INLINE uint64_t testBlock(const EarlyDepthStencil& e, const LaneFloats& columnDepth, int bx, int by,
                                      uint64_t coverage) {
    const DepthStencilTest& test = e.test;
    const bool writes = depthWriteOf<kDepthWrite>(test) || stencilWrites(stencilPathOf<kStencilPath>(test));
    const bool whole = bx + 8 <= e.width;
    // Locals, which the stores to the surface cannot be taken to change.
    const size_t pitch = e.pitch;
    const int depthBits = e.depthBits;
    uint32_t* const surface = e.elements;
    size_t offset = size_t(by) * pitch + size_t(bx);
    const LaneFloats rows = {0, 1, 2, 3, 4, 5, 6, 7};
    const LaneFloats rowDepth = e.dzdy * ((rows + float(by)) - e.y0);
    uint64_t passed = 0;
    for (int ly = 0; ly < 8; ++ly, offset += pitch) {
        const uint32_t rowBits = uint32_t(coverage >> (8 * ly)) & 0xFFu;
        if (rowBits == 0) continue;
        float value[kLanes];
        const LaneFloats depth = columnDepth + rowDepth[ly];
        memcpy(value, &depth, sizeof value);
        DepthRow z;
        quantizeDepths(value, depthBits, reinterpret_cast<uint32_t*>(&z));
        const DepthRow covered = rowBits == 0xFFu ? DepthRow{} - 1 : laneMaskOf(rowBits);
        uint32_t* elements = surface + offset;
        DepthRow stored = {};
        if (whole) {
            stored = loadDepthRow(elements);
        } else {
            for (int l = 0; l < 8; ++l)
                if ((rowBits >> l) & 1) stored[l] = int32_t(elements[l]);
        }
        DepthRow result;
        const DepthRow rowPassed = depthStencilRow<kDepthFunc, kDepthWrite, int(kStencilPath), kStencilFunc>(
            test, stored, z, covered, &result);
        passed |= uint64_t(bitsOfLaneMask(rowPassed)) << (8 * ly);
        if (!writes) continue;
        if (whole) {
            storeDepthRow(elements, result);
        } else {
            for (int l = 0; l < 8; ++l)
                if ((rowBits >> l) & 1) elements[l] = uint32_t(result[l]);
        }
    }
    return passed;
}

// The exact bounds of the depths stored in the block at (bx, by).
SWD3D_FORCE_INLINE DepthBlockBounds measureBounds(const EarlyDepthStencil& e, int bx, int by) {
    const int rows = std::min(8, e.height - by), columns = std::min(8, e.width - bx);
    const DepthRow inside = laneMaskOf(0xFFu >> (8 - columns));
    DepthRow low = DepthRow{} + int32_t(kAnyDepth.high), high = {};
    for (int ly = 0; ly < rows; ++ly) {
        const uint32_t* elements = e.elements + size_t(by + ly) * e.pitch + size_t(bx);
        DepthRow stored = {};
        if (columns == 8) {
            stored = loadDepthRow(elements);
        } else {
            for (int l = 0; l < columns; ++l) stored[l] = int32_t(elements[l]);
        }
        const DepthRow depth = DepthRow(DepthRowBits(stored) >> 8);
        low = inside & (depth < low) ? depth : low;
        high = inside & (depth > high) ? depth : high;
    }
    DepthBlockBounds bounds = {kAnyDepth.high, 0};
    for (int l = 0; l < 8; ++l) {
        bounds.low = std::min(bounds.low, uint32_t(low[l]));
        bounds.high = std::max(bounds.high, uint32_t(high[l]));
    }
    return bounds;
}

// The block test of a shape: settled from the bounds where they decide the
// depth test, pixel by pixel otherwise. A block whose depths it wrote gets
// its bounds measured afresh.
template <int kDepthFunc, int kDepthWrite, StencilPath kStencilPath, int kStencilFunc>
SWD3D_FORCE_INLINE uint64_t settleBlock(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage,
                                        DepthVerdict verdict) {
    const StencilPath path = stencilPathOf<kStencilPath>(e.test);
    const bool depthWrite = depthWriteOf<kDepthWrite>(e.test);
    const LaneFloats columnDepth = columnDepthOf(e, bx);
    uint64_t passed;
    switch (verdict) {
        case DepthVerdict::AllFail:
            // Nothing passes; only the stencil's operations may remain.
            if (!stencilWrites(path)) return 0;
            return testBlock<D3DCMP_NEVER, 0, kStencilPath, kStencilFunc>(e, columnDepth, bx, by, coverage);
        case DepthVerdict::AllPass:
            // Without a stencil test or a depth write, nothing changes and
            // every covered pixel passes.
            if (!depthWrite && (path == StencilPath::Off || path == StencilPath::DepthFail)) return coverage;
            passed = testBlock<D3DCMP_ALWAYS, kDepthWrite, kStencilPath, kStencilFunc>(e, columnDepth, bx, by,
                                                                                       coverage);
            break;
        default:
            passed = testBlock<kDepthFunc, kDepthWrite, kStencilPath, kStencilFunc>(e, columnDepth, bx, by,
                                                                                    coverage);
            break;
    }
    if (depthWrite) depthBoundsAt(*e.surface, bx, by) = measureBounds(e, bx, by);
    return passed;
}

template <int kIndex>
SWD3D_FORCE_INLINE uint64_t settleBlockOfShape(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage,
                                               DepthVerdict verdict) {
    constexpr Shape s = kShapes[kIndex];
    return settleBlock<s.depthFunc, s.depthWrite, s.stencilPath, s.stencilFunc>(e, bx, by, coverage, verdict);
}

}  // namespace

void prepareEarlyDrawTests(const OutputState& out, EarlyDrawTest tests[2]) {
    for (int counterClockwise = 0; counterClockwise < 2; ++counterClockwise) {
        EarlyDrawTest& d = tests[counterClockwise];
        d.test = depthStencilTestOf(out, counterClockwise == 1);
        d.runs = !(d.test.depthFunc == D3DCMP_ALWAYS && !d.test.depthWrite && d.test.stencilPath == StencilPath::Off);
        const uint32_t key = keyOf(d.test);
        d.shape = kGeneralShape;
        for (int i = 0; i < kShapeCount; ++i)
            if (keyOf(kShapes[i]) == key) d.shape = uint8_t(i);
        // What the verdicts leave untouched, from settleBlock's cases.
        const StencilPath path = d.test.stencilPath;
        d.inertOnFail = !stencilWrites(path);
        d.inertOnPass = !d.test.depthWrite && (path == StencilPath::Off || path == StencilPath::DepthFail);
    }
}

bool prepareEarlyDepthStencil(const Frame& frame, const Triangle& t, EarlyDepthStencil* e) {
    Surface* depth = frame.depth();
    if (depth == nullptr) return false;
    const EarlyDrawTest& d = frame.drawState(t.draw).early[t.counterClockwise ? 1 : 0];
    if (!d.runs) return false;
    e->test = d.test;
    e->shape = d.shape;
    e->inertOnFail = d.inertOnFail;
    e->inertOnPass = d.inertOnPass;
    e->elements = reinterpret_cast<uint32_t*>(depth->pixels());
    e->pitch = size_t(depth->pitch()) / sizeof(uint32_t);
    e->width = depth->width();
    e->height = depth->height();
    e->surface = depth;
    e->depthBits = depth->depthBits();
    e->x0 = t.x0;
    e->y0 = t.y0;
    e->z0 = t.z0;
    e->dzdx = t.dzdx;
    e->dzdy = t.dzdy;
    return true;
}

SWD3D_DISPATCH uint64_t earlyDepthStencilBlock(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage,
                                               DepthVerdict verdict) {
    static_assert(kShapeCount == 10, "every shape has its case below");
    switch (e.shape) {
        case 0: return settleBlockOfShape<0>(e, bx, by, coverage, verdict);
        case 1: return settleBlockOfShape<1>(e, bx, by, coverage, verdict);
        case 2: return settleBlockOfShape<2>(e, bx, by, coverage, verdict);
        case 3: return settleBlockOfShape<3>(e, bx, by, coverage, verdict);
        case 4: return settleBlockOfShape<4>(e, bx, by, coverage, verdict);
        case 5: return settleBlockOfShape<5>(e, bx, by, coverage, verdict);
        case 6: return settleBlockOfShape<6>(e, bx, by, coverage, verdict);
        case 7: return settleBlockOfShape<7>(e, bx, by, coverage, verdict);
        case 8: return settleBlockOfShape<8>(e, bx, by, coverage, verdict);
        case 9: return settleBlockOfShape<9>(e, bx, by, coverage, verdict);
        default: return settleBlock<kAny, kAny, StencilPath(kAny), kAny>(e, bx, by, coverage, verdict);
    }
}

}  // namespace swd3d

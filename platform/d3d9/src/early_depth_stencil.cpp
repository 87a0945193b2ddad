#include "d3d9/src/early_depth_stencil.h"

#include <string.h>

#include "d3d9/src/cpu_dispatch.h"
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

bool matches(const Shape& shape, const DepthStencilTest& test) {
    return shape.depthFunc == test.depthFunc && shape.depthWrite == int(test.depthWrite) &&
           shape.stencilPath == test.stencilPath &&
           (shape.stencilFunc == kAny || shape.stencilFunc == test.side.func);
}

// The block test with the shape's functions fixed (kAny: from the state).
template <int kDepthFunc, int kDepthWrite, StencilPath kStencilPath, int kStencilFunc>
SWD3D_FORCE_INLINE uint64_t testBlock(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage) {
    const DepthStencilTest& test = e.test;
    const bool writes = kStencilPath == StencilPath::DepthFail || kDepthWrite == 1 ||
                        (kDepthWrite == kAny && depthStencilWrites(test));
    // Depth follows the triangle's plane at absolute pixel centres, in the
    // same operations as everywhere else: the column part once per block,
    // the row part once per row.
    const LaneInts lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const LaneFloats columns = __builtin_convertvector(lanes + bx, LaneFloats);
    const LaneFloats columnDepth = e.z0 + e.dzdx * (columns - e.x0);
    const bool whole = bx + 8 <= e.width;
    uint64_t passed = 0;
    for (int ly = 0; ly < 8; ++ly) {
        const uint32_t rowBits = uint32_t(coverage >> (8 * ly)) & 0xFFu;
        if (rowBits == 0) continue;
        float value[kLanes];
        const LaneFloats rowDepth = columnDepth + e.dzdy * (float(by + ly) - e.y0);
        memcpy(value, &rowDepth, sizeof value);
        DepthRow z;
        quantizeDepths(value, e.depthBits, reinterpret_cast<uint32_t*>(&z));
        const DepthRow covered = rowBits == 0xFFu ? DepthRow{} - 1 : laneMaskOf(rowBits);
        uint32_t* elements = e.elements + size_t(by + ly) * e.pitch + size_t(bx);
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

template <int kIndex>
SWD3D_FORCE_INLINE uint64_t testBlockOfShape(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage) {
    constexpr Shape s = kShapes[kIndex];
    return testBlock<s.depthFunc, s.depthWrite, s.stencilPath, s.stencilFunc>(e, bx, by, coverage);
}

}  // namespace

bool prepareEarlyDepthStencil(const Frame& frame, const Triangle& t, EarlyDepthStencil* e) {
    Surface* depth = frame.depth();
    if (depth == nullptr) return false;
    const OutputState& out = frame.drawState(t.draw).output;
    e->test = depthStencilTestOf(out, t.counterClockwise);
    if (e->test.depthFunc == D3DCMP_ALWAYS && !e->test.depthWrite && e->test.stencilPath == StencilPath::Off)
        return false;
    e->shape = kGeneralShape;
    for (int i = 0; i < kShapeCount; ++i)
        if (matches(kShapes[i], e->test)) {
            e->shape = uint8_t(i);
            break;
        }
    e->elements = reinterpret_cast<uint32_t*>(depth->pixels());
    e->pitch = size_t(depth->pitch()) / sizeof(uint32_t);
    e->width = depth->width();
    e->depthBits = depth->depthBits();
    e->x0 = t.x0;
    e->y0 = t.y0;
    e->z0 = t.z0;
    e->dzdx = t.dzdx;
    e->dzdy = t.dzdy;
    return true;
}

SWD3D_DISPATCH uint64_t earlyDepthStencilBlock(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage) {
    static_assert(kShapeCount == 10, "every shape has its case below");
    switch (e.shape) {
        case 0: return testBlockOfShape<0>(e, bx, by, coverage);
        case 1: return testBlockOfShape<1>(e, bx, by, coverage);
        case 2: return testBlockOfShape<2>(e, bx, by, coverage);
        case 3: return testBlockOfShape<3>(e, bx, by, coverage);
        case 4: return testBlockOfShape<4>(e, bx, by, coverage);
        case 5: return testBlockOfShape<5>(e, bx, by, coverage);
        case 6: return testBlockOfShape<6>(e, bx, by, coverage);
        case 7: return testBlockOfShape<7>(e, bx, by, coverage);
        case 8: return testBlockOfShape<8>(e, bx, by, coverage);
        case 9: return testBlockOfShape<9>(e, bx, by, coverage);
        default: return testBlock<kAny, kAny, StencilPath(kAny), kAny>(e, bx, by, coverage);
    }
}

}  // namespace swd3d

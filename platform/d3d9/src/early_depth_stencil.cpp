#include "d3d9/src/early_depth_stencil.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "d3d9/src/shader_simd.h"
#include "d3d9/src/depth_bounds.h"
#include "d3d9/src/output_key.h"
#include "d3d9/src/pixel_stage.h"
#include "d3d9/src/resources.h"

namespace swd3d {
namespace {

// The compiled versions of the block test: one for every depth function,
// depth write and stencil path, with the stencil function and operations
// as arithmetic (depthStencilRowFixed), numbered 8 (func - 1) + 4 write +
// (path - 1); and after them the general version, which reads everything
// from the state as it runs and is the definition the others follow.
constexpr int kFixedVersions = 64;
constexpr uint8_t kGeneralVersion = kFixedVersions;

constexpr uint8_t versionOf(uint32_t depthFunc, bool depthWrite, StencilPath path) {
    return uint8_t(8 * (depthFunc - 1) + 4 * (depthWrite ? 1 : 0) + (uint32_t(path) - 1));
}
constexpr int depthFuncOfVersion(int v) { return v / 8 + 1; }
constexpr bool depthWriteOfVersion(int v) { return ((v >> 2) & 1) != 0; }
constexpr StencilPath pathOfVersion(int v) { return StencilPath((v & 3) + 1); }

// A version's stencil path and depth write, where fixed, else the test's.
template <StencilPath kStencilPath>
SWD3D_INLINE StencilPath stencilPathOf(const DepthStencilTest& test) {
    return kStencilPath == StencilPath(kAny) ? test.stencilPath : kStencilPath;
}
template <int kDepthWrite>
SWD3D_INLINE bool depthWriteOf(const DepthStencilTest& test) {
    return kDepthWrite == kAny ? test.depthWrite : kDepthWrite == 1;
}
SWD3D_INLINE bool stencilWrites(StencilPath path) {
    return path == StencilPath::DepthFail || path == StencilPath::Full;
}

// The per-pixel block test with the functions fixed (kAny: from the
// state; a depth write of 1 writes, 2 does not); kFixedRow takes the row
// test of the fixed versions.
template <int kDepthFunc, int kDepthWrite, StencilPath kStencilPath, int kStencilFunc, bool kFixedRow>
SWD3D_INLINE uint64_t testBlock(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage) {
    const DepthStencilTest& test = *e.test;
    const bool writes = depthWriteOf<kDepthWrite>(test) || stencilWrites(stencilPathOf<kStencilPath>(test));
    const bool whole = bx + 8 <= e.width;
    // Locals, which the stores to the surface cannot be taken to change.
    const size_t pitch = e.pitch;
    const int depthBits = e.depthBits;
    uint32_t* const surface = e.elements;
    const size_t first = size_t(by) * pitch + size_t(bx);
    const vf8 columnDepth = columnDepthOf(e, bx);
    const vf8 rows = {0, 1, 2, 3, 4, 5, 6, 7};
    const vf8 rowDepth = e.dzdy * ((rows + float(by)) - e.y0);
    uint64_t passed = 0;
    // Only the rows with a covered pixel, bit ly of `present` for row ly:
    // each byte's bits folded into its lowest, and those eight gathered
    // into the top byte by one multiplication.
    uint64_t any = coverage | coverage >> 4;
    any |= any >> 2;
    any |= any >> 1;
    const uint32_t present = uint32_t(((any & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
    for (uint32_t left = present; left != 0; left &= left - 1) {
        const int ly = __builtin_ctz(left);
        const size_t offset = first + size_t(ly) * pitch;
        const uint32_t rowBits = uint32_t(coverage >> (8 * ly)) & 0xFFu;
        float value[kLanes];
        const vf8 depth = columnDepth + rowDepth[ly];
        memcpy(value, &depth, sizeof value);
        vi8 z;
        quantizeDepths(value, depthBits, reinterpret_cast<uint32_t*>(&z));
        const vi8 covered = rowBits == 0xFFu ? vi8{} - 1 : laneMaskOf(rowBits);
        uint32_t* elements = surface + offset;
        vi8 stored = {};
        if (whole) {
            stored = loadDepthRow(elements);
        } else {
            for (int l = 0; l < 8; ++l)
                if ((rowBits >> l) & 1) stored[l] = int32_t(elements[l]);
        }
        vi8 result;
        vi8 rowPassed;
        if constexpr (kFixedRow)
            rowPassed = depthStencilRowFixed<kDepthFunc, kDepthWrite == 1, int(kStencilPath)>(test, stored, z, covered,
                                                                                         &result);
        else
            rowPassed = depthStencilRow<kDepthFunc, kDepthWrite, int(kStencilPath), kStencilFunc>(test, stored, z,
                                                                                                  covered, &result);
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
SWD3D_INLINE DepthBlockBounds measureBounds(const EarlyDepthStencil& e, int bx, int by) {
    const int rows = std::min(8, e.height - by), columns = std::min(8, e.width - bx);
    const vi8 inside = laneMaskOf(0xFFu >> (8 - columns));
    vi8 low = vi8{} + int32_t(kAnyDepth.high), high = {};
    for (int ly = 0; ly < rows; ++ly) {
        const uint32_t* elements = e.elements + size_t(by + ly) * e.pitch + size_t(bx);
        vi8 stored = {};
        if (columns == 8) {
            stored = loadDepthRow(elements);
        } else {
            for (int l = 0; l < columns; ++l) stored[l] = int32_t(elements[l]);
        }
        const vi8 depth = vi8(vu8(stored) >> 8);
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

// The general version: settled from the bounds where they decide the
// depth test, pixel by pixel otherwise. A block whose depths it wrote gets
// its bounds measured afresh.
SWD3D_INLINE uint64_t settleBlockGeneral(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage,
                                               DepthVerdict verdict) {
    const StencilPath path = e.test->stencilPath;
    const bool depthWrite = e.test->depthWrite;
    constexpr StencilPath kAnyPath = StencilPath(kAny);
    uint64_t passed;
    switch (verdict) {
        case DepthVerdict::AllFail:
            // Nothing passes; only the stencil's operations may remain.
            if (!stencilWrites(path)) return 0;
            return testBlock<D3DCMP_NEVER, 0, kAnyPath, kAny, false>(e, bx, by, coverage);
        case DepthVerdict::AllPass:
            // Without a stencil test or a depth write, nothing changes and
            // every covered pixel passes.
            if (!depthWrite && (path == StencilPath::Off || path == StencilPath::DepthFail)) return coverage;
            passed = testBlock<D3DCMP_ALWAYS, kAny, kAnyPath, kAny, false>(e, bx, by, coverage);
            break;
        default:
            passed = testBlock<kAny, kAny, kAnyPath, kAny, false>(e, bx, by, coverage);
            break;
    }
    if (depthWrite) depthBoundsAt(*e.surface, bx, by) = measureBounds(e, bx, by);
    return passed;
}

template <int kVersion>
SWD3D_INLINE uint64_t testBlockOfVersion(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage) {
    return testBlock<depthFuncOfVersion(kVersion), depthWriteOfVersion(kVersion) ? 1 : 2,
                     pathOfVersion(kVersion), kAny, true>(e, bx, by, coverage);
}

// Runs fixed version `version` on a block.
SWD3D_INLINE uint64_t testBlockOfVersion(int version, const EarlyDepthStencil& e, int bx, int by,
                                               uint64_t coverage) {
#define SWD3D_VERSION(n) \
    case n: return testBlockOfVersion<n>(e, bx, by, coverage);
#define SWD3D_VERSIONS8(n)                                                                                 \
    SWD3D_VERSION(n) SWD3D_VERSION(n + 1) SWD3D_VERSION(n + 2) SWD3D_VERSION(n + 3) SWD3D_VERSION(n + 4) \
    SWD3D_VERSION(n + 5) SWD3D_VERSION(n + 6) SWD3D_VERSION(n + 7)
    static_assert(kFixedVersions == 64, "every version has its case below");
    switch (version) {
        SWD3D_VERSIONS8(0)
        SWD3D_VERSIONS8(8)
        SWD3D_VERSIONS8(16)
        SWD3D_VERSIONS8(24)
        SWD3D_VERSIONS8(32)
        SWD3D_VERSIONS8(40)
        SWD3D_VERSIONS8(48)
        SWD3D_VERSIONS8(56)
        default: return 0;
    }
#undef SWD3D_VERSIONS8
#undef SWD3D_VERSION
}

}  // namespace

void prepareEarlyDrawTests(const OutputState& out, const OutputKey& key, EarlyDrawTest tests[2]) {
    for (int counterClockwise = 0; counterClockwise < 2; ++counterClockwise) {
        EarlyDrawTest& d = tests[counterClockwise];
        d.test = depthStencilTestOf(out, counterClockwise == 1);
        d.runs = !(d.test.depthFunc == D3DCMP_ALWAYS && !d.test.depthWrite && d.test.stencilPath == StencilPath::Off);
        // The version comes from the key alone.
        const StencilPath path =
            stencilPathOf(key.stencil(), key.side(counterClockwise == 1), key.stencilWriteMaskZero());
        d.shape = key.reference() ? kGeneralVersion : versionOf(key.depthFunc(), key.depthWrite(), path);
        // What the verdicts leave untouched, from settleBlockGeneral's cases.
        d.inertOnFail = !stencilWrites(path);
        d.inertOnPass = !key.depthWrite() && (path == StencilPath::Off || path == StencilPath::DepthFail);
    }
}

bool prepareEarlyDepthStencil(const TileContext& context, const Triangle& t, EarlyDepthStencil* e) {
    Surface* depth = context.depth;
    if (depth == nullptr) return false;
    const EarlyDrawTest& d = context.drawState(t.draw).early[t.counterClockwise ? 1 : 0];
    if (!d.runs) return false;
    e->test = &d.test;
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

SWD3D_MULTIVERSION uint64_t earlyDepthStencilBlock(const EarlyDepthStencil& e, int bx, int by, uint64_t coverage,
                                               DepthVerdict verdict) {
    if (e.shape == kGeneralVersion) return settleBlockGeneral(e, bx, by, coverage, verdict);
    // As settleBlockGeneral, with the version's function replaced by NEVER
    // or ALWAYS where the bounds settle it.
    const StencilPath path = pathOfVersion(e.shape);
    const bool depthWrite = depthWriteOfVersion(e.shape);
    int version = e.shape;
    switch (verdict) {
        case DepthVerdict::AllFail:
            if (!stencilWrites(path)) return 0;
            return testBlockOfVersion(versionOf(D3DCMP_NEVER, false, path), e, bx, by, coverage);
        case DepthVerdict::AllPass:
            if (!depthWrite && (path == StencilPath::Off || path == StencilPath::DepthFail)) return coverage;
            version = versionOf(D3DCMP_ALWAYS, depthWrite, path);
            break;
        default: break;
    }
    const uint64_t passed = testBlockOfVersion(version, e, bx, by, coverage);
    if (depthWrite) depthBoundsAt(*e.surface, bx, by) = measureBounds(e, bx, by);
    return passed;
}

}  // namespace swd3d

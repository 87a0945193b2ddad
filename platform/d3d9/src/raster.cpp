// The tile rasterizer: walks a triangle's pixels inside one tile in 8 x 8
// blocks, drops blocks outside an edge and takes blocks inside all edges
// whole, and tests the pixel centres of the rest against the fixed-point
// functions of the edges that cross them, a row of eight at a time (in 32
// bits where the values fit). Early depth and stencil then take the block
// whole, and its surviving 2 x 2 quads go to the pixel stage two at a time;
// blocks whose depth bounds show the early test would change nothing are
// dropped before their coverage is worked out.
#include "d3d9/src/raster.h"

#include <string.h>

#include <algorithm>
#include <cstdint>

#include "d3d9/src/shader_simd.h"
#include "d3d9/src/depth_bounds.h"
#include "d3d9/src/early_depth_stencil.h"
#include "d3d9/src/pixel_stage.h"

namespace swd3d {
namespace {

constexpr int kBlock = kBlockSize;
static_assert(kBlock == kDepthBoundsBlock, "the early test and the depth bounds take the same blocks");

// The edge functions of a block row, one lane per pixel, in 32 or 64 bits.
// They are stepped as unsigned numbers, which wrap: the step past the last
// row may leave the signed range, and every value tested is exact. The
// 64-bit lanes are kept as two vectors of four, the widest the processor
// handles in one register.
typedef uint32_t Edges32 __attribute__((vector_size(32)));
typedef uint64_t Edges64Half __attribute__((vector_size(32)));
struct Edges64 {
    Edges64Half low, high;  // lanes 0..3 and 4..7
};

SWD3D_INLINE Edges64 operator+(uint64_t a, const Edges64& b) { return {a + b.low, a + b.high}; }
SWD3D_INLINE Edges64 operator&(const Edges64& a, uint64_t b) { return {a.low & b, a.high & b}; }
SWD3D_INLINE Edges64 operator|(const Edges64& a, const Edges64& b) { return {a.low | b.low, a.high | b.high}; }
SWD3D_INLINE Edges64& operator+=(Edges64& a, uint64_t b) {
    a.low += b;
    a.high += b;
    return a;
}

template <typename E>
struct EdgeLane;
template <>
struct EdgeLane<Edges32> {
    typedef uint32_t type;
};
template <>
struct EdgeLane<Edges64> {
    typedef uint64_t type;
};

// The three edge functions at one point (the fourth lane unused and kept
// at zero), for the tests of whole blocks.
typedef int64_t EdgeValues __attribute__((vector_size(32)));

// Bit l set where lane l is negative as a signed number. The halves' sign
// bits go through the baseline processor's instruction, which every version
// has.
SWD3D_INLINE uint32_t negativeLanes(const EdgeValues& v) {
    typedef double Pair __attribute__((vector_size(16)));
    Pair pairs[2];
    memcpy(pairs, &v, sizeof v);
    return uint32_t(__builtin_ia32_movmskpd(pairs[0])) | uint32_t(__builtin_ia32_movmskpd(pairs[1])) << 2;
}
SWD3D_INLINE uint32_t negativeLanes(Edges32 v) { return bitsOfLaneMask(vi8(v)); }
SWD3D_INLINE uint32_t negativeLanes(const Edges64& v) {
    return negativeLanes(EdgeValues(v.low)) | negativeLanes(EdgeValues(v.high)) << 4;
}

// Each edge's change from a row's first pixel to its pixel l, in lane l, in
// either width, each worked out when a block first needs it.
class EdgeSteps {
public:
    explicit EdgeSteps(const Triangle& t) : t_(t) {}

    SWD3D_INLINE const Edges32* narrow() {
        if (!haveNarrow_) {
            const Edges32 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
            for (int e = 0; e < 3; ++e) narrow_[e] = lanes * uint32_t(t_.edgeA[e]);
            haveNarrow_ = true;
        }
        return narrow_;
    }
    SWD3D_INLINE const Edges64* wide() {
        if (!haveWide_) {
            for (int e = 0; e < 3; ++e) {
                const uint64_t a = uint64_t(t_.edgeA[e]);
                const Edges64Half low = {0, a, a + a, a + a + a};
                wide_[e] = {low, low + 4 * a};
            }
            haveWide_ = true;
        }
        return wide_;
    }

private:
    const Triangle& t_;
    bool haveNarrow_ = false, haveWide_ = false;
    Edges32 narrow_[3] = {};
    Edges64 wide_[3] = {};
};

// Coverage of an 8 x 8 block given each edge function's value at its first
// pixel (bx, by): bit 8 ly + lx for pixel (bx + lx, by + ly), limited to
// `inside`, the pixels of the block inside the triangle's clipped bounds.
// Only the edges in `crossing` (bit e for edge e) are tested, the others
// being non-negative over the whole block; their values at the pixel
// centres must fit the lanes of E. Each edge starts from its exact values
// along the first row and steps down a row by adding B, so the eight lanes
// of a row are tested together with no multiplication: a pixel is covered
// where no edge is negative.
template <typename E>
SWD3D_INLINE uint64_t blockCoverage(const Triangle& t, const E* steps, const EdgeValues& corners,
                                          uint32_t crossing, uint64_t inside) {
    using Lane = typename EdgeLane<E>::type;
    E edge[3];
    Lane step[3];
    for (int e = 0; e < 3; ++e) {
        const Lane keep = (crossing >> e) & 1 ? ~Lane(0) : Lane(0);
        edge[e] = (Lane(corners[e]) + steps[e]) & keep;
        step[e] = Lane(t.edgeB[e]) & keep;
    }
    uint64_t outside = 0;
    for (int ly = 0; ly < kBlock; ++ly) {
        outside |= uint64_t(negativeLanes(edge[0] | edge[1] | edge[2])) << (kBlock * ly);
        for (int e = 0; e < 3; ++e) edge[e] += step[e];
    }
    return ~outside & inside;
}

// Bit 8 ly + lx set for each 2 x 2 quad (lx, ly even) of a block mask with
// a covered pixel.
SWD3D_INLINE uint64_t quadsOf(uint64_t block) {
    const uint64_t rowPairs = block | (block >> kBlock);
    return (rowPairs | (rowPairs >> 1)) & 0x0055005500550055ull;
}

// Coverage of the 2 x 2 quad at (lx, ly) of a block mask, in the order
// (0,0), (1,0), (0,1), (1,1).
SWD3D_INLINE uint32_t quadOf(uint64_t block, int lx, int ly) {
    uint32_t top = uint32_t(block >> (kBlock * ly + lx)) & 3u;
    uint32_t bottom = uint32_t(block >> (kBlock * (ly + 1) + lx)) & 3u;
    return top | bottom << 2;
}

}  // namespace

SWD3D_MULTIVERSION void rasterizeTriangle(const TileContext& context, const Triangle& t) {
    const PixelRect& tile = context.rect;
    PixelRect r;
    r.x0 = std::max(t.bounds.x0, tile.x0);
    r.y0 = std::max(t.bounds.y0, tile.y0);
    r.x1 = std::min(t.bounds.x1, tile.x1);
    r.y1 = std::min(t.bounds.y1, tile.y1);
    if (r.empty()) return;
    // Blocks, and with them quads, sit on absolute multiples of their size,
    // so derivatives pair the same pixels in every tile.
    const int bx0 = r.x0 & ~(kBlock - 1), by0 = r.y0 & ~(kBlock - 1);
    // Depth and stencil run block by block before the program where the
    // draw allows it; a draw without a program does nothing else.
    const DrawState& state = context.drawState(t.draw);
    EarlyDepthStencil early;
    const bool testsEarly = state.earlyDepth && prepareEarlyDepthStencil(context, t, &early);
    if (!state.runProgram && !testsEarly) return;
    // A draw with no program often has the depth test settled for all of
    // the triangle's part of the tile at once, by one verdict over the
    // bounds of the blocks it touches: the call does nothing when that
    // verdict changes nothing, and its blocks need no verdicts of their own
    // when it settles them some other way.
    DepthVerdict regionVerdict = DepthVerdict::Mixed;
    if (testsEarly && !state.runProgram) {
        regionVerdict = earlyDepthVerdictOver(early, r);
        if (regionVerdict == DepthVerdict::AllFail && early.inertOnFail) return;
        if (regionVerdict == DepthVerdict::AllPass && early.inertOnPass) return;
    }
    // Depth written after the program may be anything: the blocks it can
    // reach lose their bounds.
    Surface* lateDepth = !state.earlyDepth && state.output.depthWrite ? context.depth : nullptr;
    // The extremes of each edge function over a block's centres lie at
    // fixed offsets from its value at the block's first pixel; the three
    // edges are tested together, one in each lane.
    // Each row of blocks starts from the edges' values one block left of
    // its first, stepped down from the row above.
    EdgeValues highOffset = {}, lowOffset = {}, blockStep = {}, rowStep = {}, rowStart = {};
    for (int e = 0; e < 3; ++e) {
        const int64_t spanX = t.edgeA[e] * (kBlock - 1), spanY = t.edgeB[e] * (kBlock - 1);
        highOffset[e] = std::max<int64_t>(spanX, 0) + std::max<int64_t>(spanY, 0);
        lowOffset[e] = std::min<int64_t>(spanX, 0) + std::min<int64_t>(spanY, 0);
        blockStep[e] = t.edgeA[e] * kBlock;
        rowStep[e] = t.edgeB[e] * kBlock;
        rowStart[e] = t.edgeA[e] * (bx0 - kBlock) + t.edgeB[e] * by0 + t.edgeC[e];
    }
    const EdgeValues lowest32 = EdgeValues{} + INT32_MIN, highest32 = EdgeValues{} + INT32_MAX;
    EdgeSteps steps(t);
    // Covered quads are paired into batches in the order they are found,
    // and the batches shaded kShadeBatches at a time.
    QuadBatch batches[kShadeBatches];
    int pending = 0;  // quads collected; the next goes in batches[pending / kBatchQuads]
    for (int by = by0; by < r.y1; by += kBlock, rowStart += rowStep) {
        EdgeValues corners = rowStart;
        for (int bx = bx0; bx < r.x1; bx += kBlock) {
            // A block is outside when an edge is negative at its highest;
            // only the edges negative at their lowest cross it and need
            // testing, in 32-bit lanes when their values fit.
            corners += blockStep;
            const EdgeValues high = corners + highOffset, low = corners + lowOffset;
            if (negativeLanes(high) != 0) continue;
            const uint32_t crossing = negativeLanes(low);
            const bool fits32 = (negativeLanes((low < lowest32) | (high > highest32)) & crossing) == 0;
            // Blocks whose bounds settle the depth test to change nothing
            // need no coverage: those where every fragment fails, and, for
            // a draw with no program to feed, those where every one passes.
            DepthVerdict verdict = DepthVerdict::Mixed;
            if (testsEarly) {
                verdict = regionVerdict != DepthVerdict::Mixed ? regionVerdict : earlyDepthVerdict(early, bx, by);
                if (verdict == DepthVerdict::AllFail && early.inertOnFail) continue;
                if (verdict == DepthVerdict::AllPass && early.inertOnPass && !state.runProgram) continue;
            }
            // The pixels of the block inside the clipped rectangle.
            const int rowBegin = std::max(r.y0 - by, 0), rowEnd = std::min(r.y1 - by, kBlock);
            const int colBegin = std::max(r.x0 - bx, 0), colEnd = std::min(r.x1 - bx, kBlock);
            const uint64_t columns = (0xFFu >> (kBlock - colEnd)) & (0xFFu << colBegin);
            const uint64_t all = ~uint64_t(0);
            const uint64_t rows = (all >> (kBlock * (kBlock - rowEnd))) & (all << (kBlock * rowBegin));
            const uint64_t inside = columns * 0x0101010101010101ull & rows;
            uint64_t block;
            if (crossing == 0) {
                block = inside;
            } else {
                block = fits32 ? blockCoverage(t, steps.narrow(), corners, crossing, inside)
                               : blockCoverage(t, steps.wide(), corners, crossing, inside);
            }
            if (block == 0) continue;
            if (testsEarly) block = earlyDepthStencilBlock(early, bx, by, block, verdict);
            if (lateDepth != nullptr) depthBoundsAt(*lateDepth, bx, by) = kAnyDepth;
            if (!state.runProgram) continue;
            // The quads with a surviving pixel, in rows from the top.
            for (uint64_t quads = quadsOf(block); quads != 0; quads &= quads - 1) {
                const int bit = __builtin_ctzll(quads);
                const int lx = bit & (kBlock - 1), ly = bit / kBlock;
                QuadBatch& batch = batches[pending / kBatchQuads];
                const int q = pending % kBatchQuads;
                batch.x[q] = bx + lx;
                batch.y[q] = by + ly;
                batch.coverage = (q == 0 ? 0 : batch.coverage) | quadOf(block, lx, ly) << (4 * q);
                if (++pending == kShadeBatches * kBatchQuads) {
                    shadeBatches(context, t, batches, kShadeBatches);
                    pending = 0;
                }
            }
        }
    }
    if (pending > 0) {
        // The unused quads of the last batch repeat its first one and cover
        // nothing.
        QuadBatch& last = batches[(pending - 1) / kBatchQuads];
        for (int q = pending % kBatchQuads; q > 0 && q < kBatchQuads; ++q) {
            last.x[q] = last.x[0];
            last.y[q] = last.y[0];
        }
        shadeBatches(context, t, batches, (pending + kBatchQuads - 1) / kBatchQuads);
    }
}

}  // namespace swd3d

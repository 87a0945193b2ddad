// The work recorded since the last flush: clears and set-up triangles binned
// into screen tiles, with the pixel-stage state of every draw. Executing a
// frame rasterizes the tiles in parallel, each tile taking its commands in
// submission order, so the result equals serial execution bit for bit.
//
// All storage is kept between frames, so a warm frame allocates nothing.
#ifndef VELMORA_PLATFORM_D3D9_FRAME_H
#define VELMORA_PLATFORM_D3D9_FRAME_H

#include <stdint.h>

#include <vector>

#include "d3d9.h"
#include "d3d9/src/limits.h"
#include "d3d9/src/shader_vm.h"
#include "d3d9/src/state.h"

namespace swd3d {

class Surface;
class WorkerPool;

// A pixel-space rectangle, right and bottom exclusive.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

struct ClearCommand {
    PixelRect rect;
    DWORD flags;
    D3DCOLOR color;
    uint32_t depth;  // already quantised to the surface's 24-bit layout
    uint8_t stencil;
};

// Where a pixel program input comes from: slot 0..1 the colours v0, v1,
// slot 2..9 the texture coordinates t0..t7. Each travels as four floats.
constexpr int kAttributeSlots = 10;

// The pixel-stage state of one draw, frozen when the draw is recorded.
struct DrawState {
    const ShaderProgram* pixelProgram = nullptr;  // null: no colour is produced
    bool runProgram = false;    // false when nothing the program does can show
    bool earlyDepth = false;    // depth and stencil may run before the program
    uint32_t constantBlock = 0;  // index of the pixel constants in the frame
    uint32_t samplerBlock = 0;   // index of the sampler views in the frame
    OutputState output;
    PixelRect bounds;         // viewport clipped to the targets
    int attributeCount = 0;   // interpolated attributes of each triangle
    uint8_t attributeSlot[kAttributeSlots];  // slot of attribute i
};

// A triangle ready for rasterization. Edge functions are in fixed point with
// kSubpixelBits fractional bits, oriented so the inside is >= 0 after the
// fill-convention bias; everything interpolated is a plane in absolute pixel
// coordinates, so any tile evaluates it identically.
struct Triangle {
    int64_t edgeA[3], edgeB[3], edgeC[3];  // E(x, y) = A x + B y + C, x and y fixed point
    PixelRect bounds;
    uint32_t draw;        // index of its DrawState
    // Offset in the frame of its attributes: those of the first vertex, then
    // the second's and the third's differences from them.
    uint32_t attributes;
    bool counterClockwise;
    // Depth: z = z0 + dzdx (x - x0) + dzdy (y - y0), where (x0, y0) is a
    // pixel centre inside the bounds.
    float x0, y0, z0, dzdx, dzdy;
    // Perspective: planes of 1/w and of the second and third vertices'
    // barycentric weights divided by w, in the same form.
    float planeC[3], planeX[3], planeY[3];
};

// Set-up triangles with the attributes they interpolate, in submission
// order.
struct TriangleList {
    std::vector<Triangle> triangles;
    std::vector<float> attributes;

    void clear() {
        triangles.clear();
        attributes.clear();
    }
    // Reserves room for a triangle's attributes.
    float* allocateAttributes(int floats, uint32_t* offset) {
        *offset = uint32_t(attributes.size());
        attributes.resize(attributes.size() + size_t(floats));
        return attributes.data() + *offset;
    }
};

// One entry of a tile's bin: a clear or a triangle, in submission order.
struct BinEntry {
    uint32_t index;
    bool isClear;
};

class Frame {
public:
    // Starts recording for a pair of targets (either may be null).
    void begin(Surface* color, Surface* depth);
    bool empty() const { return clears_.empty() && list_.triangles.empty(); }
    Surface* color() const { return color_; }
    Surface* depth() const { return depth_; }
    // The rectangle every command is limited to: the targets' common size.
    const PixelRect& targetRect() const { return targetRect_; }

    void addClear(const ClearCommand& clear);

    uint32_t addConstants(const float (*constants)[4], int count);
    uint32_t addSamplers(const SamplerView* samplers);
    uint32_t addDrawState(const DrawState& state);
    const DrawState& drawState(uint32_t index) const { return drawStates_[index]; }

    // The frame's own triangle list: set-up may write to it directly, then
    // bin what it added with binFrom.
    TriangleList& triangles() { return list_; }
    // Bins the triangles from index first on into every tile they may touch.
    void binFrom(size_t first);
    // Appends the triangles of lists[0 .. count - 1], in that order, and bins
    // them. The copies run on the pool, and so does the binning, one row of
    // tiles per task, so every bin still receives its triangles in order.
    void appendLists(const TriangleList* lists, int count, WorkerPool& pool);

    // Runs everything recorded, then empties the frame.
    void execute(WorkerPool& pool);

    const float (*constants(uint32_t block) const)[4] {
        return reinterpret_cast<const float(*)[4]>(constants_.data() + block);
    }
    const SamplerView* samplers(uint32_t block) const { return samplerBlocks_.data() + block; }
    const float* attributes(uint32_t offset) const { return list_.attributes.data() + offset; }

private:
    void runTile(int tile);
    // Bins triangle t, numbered index, into the tiles of rows rowFirst ..
    // rowLast that it may touch.
    void bin(const Triangle& t, uint32_t index, int rowFirst, int rowLast);

    Surface* color_ = nullptr;
    Surface* depth_ = nullptr;
    PixelRect targetRect_;
    int tilesX_ = 0, tilesY_ = 0;
    std::vector<std::vector<BinEntry>> bins_;
    // The order tiles are handed out in: the costliest of the last frame on
    // the same tile grid first, so no long tile starts when the others are
    // nearly done. Costs are the tiles' run times in nanoseconds.
    std::vector<uint32_t> tileOrder_;
    std::vector<int64_t> tileCost_;
    std::vector<ClearCommand> clears_;
    TriangleList list_;
    std::vector<float> constants_;
    std::vector<SamplerView> samplerBlocks_;
    std::vector<DrawState> drawStates_;
    // Where each list given to appendLists starts in the frame's list.
    struct ListBase {
        size_t triangle, attribute;
    };
    std::vector<ListBase> appendBase_;
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_FRAME_H

// The frame owns the work recorded since the last flush, as data: clears and
// segments of set-up triangles binned into screen tiles, with the
// pixel-stage state of every draw and the side tables they name. It holds
// no rendering code: the draw queue fills it and the tile runner draws it,
// each tile taking its commands in submission order, so the result equals
// serial execution bit for bit.
//
// All storage is kept between frames, so a warm frame allocates nothing.
#ifndef VELMORA_PLATFORM_D3D9_FRAME_H
#define VELMORA_PLATFORM_D3D9_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "d3d9.h"
#include "d3d9/src/depth_stencil.h"
#include "d3d9/src/limits.h"
#include "d3d9/src/output_key.h"
#include "d3d9/src/shader_vm.h"
#include "d3d9/src/state.h"

namespace swd3d {

class Surface;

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

// How a draw's colour reaches its target.
enum class ColorWrite : uint8_t {
    None,        // no target, or no channel enabled
    Unorm,       // an 8-bit target, without blending
    UnormAdd,    // an 8-bit target, blending ONE, ONE, ADD for every channel
    // An 8-bit target blending by ADD and one pair of factors for every
    // written channel: SRCALPHA, INVSRCALPHA; ONE, INVSRCALPHA; ZERO,
    // SRCCOLOR; DESTCOLOR, ZERO.
    UnormAlpha,
    UnormPremultiplied,
    UnormModulate,
    UnormModulateDest,
    UnormChosen,  // an 8-bit target, any other blending, chosen per draw (BlendPlan)
    UnormBlend,   // an 8-bit target, blending read from the state per pixel: the definition
    Float,       // a D3DFMT_A32B32G32R32F target
};

// The blend of each channel as worked out once per draw, as arithmetic
// equal bit for bit to the general blend's on 8-bit channels: factor =
// add + multiply x, with x the operand the factor reads (a source or
// destination channel, or SRCALPHASAT's limit), then s fs + d fd with
// either product's sign flipped for SUBTRACT or REVSUBTRACT.
struct BlendPlan {
    enum Operand : uint8_t { Src, SrcAlpha, Dest, DestAlpha, Saturated, kOperands };
    enum Kind : uint8_t { Arithmetic, Min, Max };
    struct Factor {
        float add = 1.0f, multiply = 0.0f;
        uint8_t operand = Src;
    };
    struct Channel {
        Factor src, dest;
        uint32_t srcSign = 0, destSign = 0;  // the sign bit, to flip
        uint8_t kind = Arithmetic;
    };
    Channel channels[4];
    bool saturated = false;  // some factor reads SRCALPHASAT's limit
};

// What the pixel stage works out once per draw (planPixelStage).
struct PixelPlan {
    // The input components the program reads, as runs of adjacent
    // components of one attribute: run i starts at float attributeFloat of
    // the triangle's attributes (4 a + c for component c of attribute a),
    // fills `length` rows of PixelInputs from inputRow (4 slot + c) on.
    struct InputRun {
        uint8_t attributeFloat, inputRow, length;
    };
    int runCount = 0;
    InputRun runs[2 * kAttributeSlots];  // a mask such as x_z_ takes two
    bool writesColor = false;  // the program writes oC0
    bool writesDepth = false;  // the program writes oDepth
    ColorWrite colorWrite = ColorWrite::None;
    uint32_t channels = 0;  // the colour write mask as the bits of an A8R8G8B8 pixel
    BlendPlan blend;        // for ColorWrite::UnormChosen
};

// How fog blends a draw's colour, worked out when the draw is recorded.
enum class FogMode : uint8_t {
    Off,
    Vertex,  // the program's oFog, interpolated: the fog attribute's x
    Exp,     // table fog from the pixel's depth z
    Exp2,
    Linear,
};

struct FogState {
    FogMode mode = FogMode::Off;
    int attribute = 0;  // with Vertex: index of the fog attribute
    float color[3] = {};  // D3DRS_FOGCOLOR's red, green, blue in [0, 1]
    // Table fog: f = exp(-(scale z)) for Exp, exp(-(scale z)^2) for Exp2
    // with scale the density; f = (end - z) * scale for Linear with scale
    // 1 / (end - start).
    float scale = 0.0f, end = 0.0f;
};

// The pixel-stage state of one draw, frozen when the draw is recorded.
struct DrawState {
    const ShaderProgram* pixelProgram = nullptr;  // null: no colour is produced
    bool runProgram = false;    // false when nothing the program does can show
    bool earlyDepth = false;    // depth and stencil may run before the program
    uint32_t constantBlock = 0;  // index of the pixel constants in the frame
    uint32_t samplerBlock = 0;   // index of the sampler views in the frame
    OutputState output;
    OutputKey key;            // what the state decides of the output path
    EarlyDrawTest early[2];   // with earlyDepth, for clockwise and counter-clockwise triangles
    PixelRect bounds;         // viewport clipped to the targets
    int attributeCount = 0;   // interpolated attributes of each triangle
    uint8_t attributeSlot[kMaxAttributes];  // slot of attribute i
    PixelPlan plan;           // for draws that run the program
    FogState fog;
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
    // Added to the offset of every attribute block handed out, so that
    // offsets name the list as well as the place in it.
    uint32_t attributeBase = 0;

    void clear() {
        triangles.clear();
        attributes.clear();
    }
    // Reserves room for a triangle's attributes.
    float* allocateAttributes(int floats, uint32_t* offset) {
        const size_t local = attributes.size();
        *offset = attributeBase + uint32_t(local);
        attributes.resize(local + size_t(floats));
        return attributes.data() + local;
    }
};

// The triangles of one piece of one draw, binned into the tiles they may
// touch. Each piece is set up and binned by one thread on its own; a tile
// takes the segments' triangles in the frame's order, so the bins hold
// every triangle in submission order without a merge.
// A cache line apart from the next, since neighbouring segments are often
// filled on different threads.
struct alignas(kCacheLine) Segment {
    TriangleList list;
    // The tiles any triangle may touch, in tile units, right and bottom
    // exclusive; the bins cover this rectangle alone, row after row.
    PixelRect tiles;
    // The triangles binned into local tile k are
    // entries[tileStart[k] .. tileStart[k + 1]), as indices into the list.
    std::vector<uint32_t> tileStart;
    std::vector<uint32_t> entries;

    // Empties the segment for reuse as segment number index of a frame.
    void reset(int index);
};

// The frame: everything recorded since the last flush, as data. Clears and
// segments of binned triangles in submission order, each with the tiles it
// covers, and the side tables the triangles name by index: draw states,
// pixel constants, sampler views and where each segment's attributes are.
// The draw queue fills its segments; the tile runner reads it all.
class Frame {
public:
    // One step of the frame in submission order: a clear or a segment, with
    // the rectangle of tiles it covers, so that a tile passes over the
    // others without touching their storage.
    struct Command {
        uint32_t index;  // into the clears or the segments
        bool isClear;
        PixelRect tiles;
    };

    // Starts recording for a pair of targets (either may be null).
    void begin(Surface* color, Surface* depth);
    // Empties the frame once it has run, keeping its storage.
    void reset();
    bool empty() const { return commandCount_ == 0; }
    Surface* color() const { return color_; }
    Surface* depth() const { return depth_; }
    // The rectangle every command is limited to: the targets' common size,
    // and the grid of tiles of kTileSize pixels over it.
    const PixelRect& targetRect() const { return targetRect_; }
    int tilesX() const { return tilesX_; }
    int tilesY() const { return tilesY_; }

    void addClear(const ClearCommand& clear);

    uint32_t addConstants(const float (*constants)[4], int count);
    uint32_t addSamplers(const SamplerView* samplers);
    uint32_t addDrawState(const DrawState& state);
    const DrawState& drawState(uint32_t index) const { return drawStates_[index]; }

    // How many more segments the frame can take before it must be run.
    int segmentRoom() const { return kMaxSegments - segmentCount_; }
    // Appends count segments (at most segmentRoom()) to the frame in order
    // and returns the number of the first; segment(first + i) is the i-th.
    // They may then be emptied (Segment::reset with their number), filled
    // and binned on any threads at once: each on the thread that fills it,
    // whose cache holds it from the frame before.
    int addSegments(int count);
    Segment& segment(int index) { return *segments_[size_t(index)]; }
    const Segment& segment(int index) const { return *segments_[size_t(index)]; }
    // Hands a filled and binned segment to the tiles: its tiles and where
    // its attributes are. Called by the thread that binned it, while the
    // segment is in its cache, so that the start of the raster job need not
    // read every segment from the caches of the threads that set them up.
    void segmentDone(int index);

    // The commands in submission order.
    size_t commandCount() const { return commandCount_; }
    const Command& command(size_t index) const { return commands_[index]; }
    const ClearCommand& clear(uint32_t index) const { return clears_[index]; }

    // The side tables, whole, for the tiles.
    const DrawState* drawStates() const { return drawStates_.data(); }
    const float* const* attributeBlocks() const { return attributeBlocks_.data(); }
    const float* constantFloats() const { return constants_.data(); }
    const SamplerView* samplerViews() const { return samplerBlocks_.data(); }

private:
    // Appends a command. The commands mostly come out the same frame after
    // frame, and every tile's thread reads them: a command kept from the
    // last frame is written only where it differs, so that the draws take
    // no write misses on lines in the workers' caches.
    void addCommand(uint32_t index, bool isClear);

    Surface* color_ = nullptr;
    Surface* depth_ = nullptr;
    PixelRect targetRect_;
    int tilesX_ = 0, tilesY_ = 0;
    // The first commandCount_ commands are this frame's.
    std::vector<Command> commands_;
    size_t commandCount_ = 0;
    std::vector<ClearCommand> clears_;
    // Segments are kept with their storage from frame to frame; the first
    // segmentCount_ belong to this frame.
    std::vector<std::unique_ptr<Segment>> segments_;
    int segmentCount_ = 0;
    // Where each segment's attributes start, and the command of each
    // segment, as segmentDone and addSegments leave them.
    std::vector<const float*> attributeBlocks_;
    std::vector<uint32_t> segmentCommands_;
    std::vector<float> constants_;
    std::vector<SamplerView> samplerBlocks_;
    std::vector<DrawState> drawStates_;
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_FRAME_H

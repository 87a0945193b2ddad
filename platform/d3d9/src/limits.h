// Every fixed size of the software device in one place.
#ifndef VELMORA_PLATFORM_D3D9_LIMITS_H
#define VELMORA_PLATFORM_D3D9_LIMITS_H

#include <stddef.h>
#include <stdint.h>

namespace swd3d {

// ---- The machine --------------------------------------------------------------

// Lanes of the shader machine's vectors (and of the pixel stage's batches:
// two 2 x 2 quads), and the most batches it runs at once.
constexpr int kLanes = 8;
constexpr int kMaxBatches = 8;

// The processor's cache line: per-thread data is kept this far apart, and
// prefetches step by it.
constexpr size_t kCacheLine = 64;

// Upper bound on worker threads, whatever VELMORA_THREADS asks for.
constexpr int kMaxThreads = 64;
// The most tasks one job of the worker pool takes: a range's next and end
// are 16-bit offsets from its first task.
constexpr int kMaxRangeTasks = 0xFFFF;

// ---- Screen tiles and blocks ----------------------------------------------------

// Screen tiles: the unit of binning and of parallel rasterization.
constexpr int kTileShift = 5;
constexpr int kTileSize = 1 << kTileShift;

// Blocks of kBlockSize x kBlockSize pixels: the rasterizer's unit of
// coverage (one bit per pixel of a 64-bit mask) and the unit a depth surface
// keeps the bounds of its depths for.
constexpr int kBlockSize = 8;

// Sub-pixel precision of the rasterizer's fixed-point coordinates.
constexpr int kSubpixelBits = 8;
constexpr int kSubpixelOne = 1 << kSubpixelBits;

// Triangles are clipped in x and y only where they leave this band around
// the viewport (in pixels from its centre); inside it the rasterizer's own
// bounds do the work. It keeps fixed-point edge terms well inside 64 bits.
constexpr float kGuardBandPixels = 16384.0f;

// The clipper's planes (near, far, four guard-band sides and w > 0); every
// plane adds at most one vertex to a triangle's three.
constexpr int kClipPlanes = 7;
constexpr int kMaxClippedVertices = 3 + kClipPlanes;

// The largest point size (MaxPointSize), in pixels.
constexpr float kMaxPointSize = 256.0f;

// ---- Resources ----------------------------------------------------------------

// Surfaces and textures never exceed this size in either axis, nor any
// resource this many bytes: larger requests fail as out of memory.
constexpr int kMaxSurfaceSize = 8192;
constexpr uint64_t kMaxResourceBytes = uint64_t(512) << 20;
constexpr int kMaxTextureLevels = 16;
constexpr int kCubeFaces = 6;

constexpr int kMaxStreams = 16;
constexpr int kMaxSamplers = 16;
constexpr int kMaxTextureStages = kMaxSamplers;
constexpr int kMaxDeclarationElements = 64;

// Render states are numbered 1 .. kLastRenderState (D3DRS_BLENDOPALPHA);
// sampler states 1 .. kLastSamplerState (D3DSAMP_DMAPOFFSET).
constexpr int kLastRenderState = 209;
constexpr int kLastSamplerState = 13;

// Draws of more vertices than this (or indexed draws spanning more) are
// refused rather than shaded.
constexpr uint64_t kMaxDrawVertices = 1u << 24;

// ---- Programs -------------------------------------------------------------------

// The longest token stream a program may have; its end token stops reading
// long before this on any real program.
constexpr size_t kMaxProgramTokens = 1u << 20;
// Expansions of a program's flow control kept per program; a program whose
// constants take more values than this starts again from none.
constexpr size_t kMaxExpansions = 32;

// Registers of vs_2_0 and ps_2_0: vertex inputs, float constants of each
// program kind, the integer (i#) and boolean (b#) constants of both,
// temporaries, texture coordinates (oT#, t#) and colour outputs (oC#).
constexpr int kMaxVertexInputs = 16;
constexpr int kVertexConstants = 256;
constexpr int kPixelConstants = 224;
constexpr int kIntConstants = 16;
constexpr int kBoolConstants = 16;
constexpr int kTempRegisters = 32;
constexpr int kTexcoordRegisters = 8;
constexpr int kColorOutputs = 4;
// Colour registers: a pixel program's inputs v0, v1 and a vertex program's
// outputs oD0, oD1.
constexpr int kColorRegisters = 2;
// The smaller counts of the first versions: temporaries of ps_2_0, vs_1_1
// and vs_2_0 (kTempRegisters for ps_2_x and vs_2_x), float constants of
// ps_2_0 and ps_2_x.
constexpr int kTempRegisters20 = 12;
constexpr int kPixelConstants20 = 32;
// The most sources one machine step reads: m4x4's vector and four rows.
constexpr int kMaxSources = 5;

// vs_2_0's flow control: labels, loop/rep and call nesting, flow
// instructions, and the most instructions one run executes (the platform's
// guaranteed minimum), where an expansion stops.
constexpr int kLabels = 16;
constexpr int kMaxLoopNesting = 1;
constexpr int kMaxCallNesting = 1;
constexpr int kMaxFlowInstructions = 16;
constexpr size_t kMaxExecutedInstructions = 65535;

// The largest exponent, in halves, of the machine's power by repeated
// squaring.
constexpr int kMaxPowHalves = 256;

// ---- Attributes and segments ------------------------------------------------------

// Where a pixel program input comes from: slot 0..1 the colours v0, v1,
// slot 2..9 the texture coordinates t0..t7. Each travels as four floats.
constexpr int kAttributeSlots = kColorRegisters + kTexcoordRegisters;
// Vertex fog travels as one more attribute after the program's inputs,
// oFog in its first component; slot kFogSlot names it in a layout.
constexpr int kFogSlot = kAttributeSlots;
constexpr int kMaxAttributes = kAttributeSlots + 1;
// A vertex on its way through clipping: position then attributes.
constexpr int kMaxVertexFloats = 4 + 4 * kMaxAttributes;

// Attribute offsets carry their segment in the upper bits: a segment holds
// at most kSegmentAttributeFloats floats of attributes, which set-up chunks
// of at most kMaxSetupChunk primitives never exceed, and a frame at most
// kMaxSegments segments.
constexpr int kSegmentAttributeShift = 20;
constexpr uint32_t kSegmentAttributeFloats = 1u << kSegmentAttributeShift;
constexpr int kMaxSegments = 1 << (32 - kSegmentAttributeShift);

// ---- How work is cut --------------------------------------------------------------

// Vertices shaded apart from set-up go to the workers in chunks of at least
// kMinVertexChunk vertices, about kVertexChunksPerThread chunks for each
// thread.
constexpr int kMinVertexChunk = 64;
constexpr int kVertexChunksPerThread = 4;

// Draws of more triangles than this set them up on every worker, in chunks
// of at least kMinSetupChunk triangles, about kSetupChunksPerThread chunks
// for each thread so that every thread has work and a thread done early can
// take a chunk from another. Each chunk is a segment that every tile it
// touches walks, so more chunks make the tiles' work larger. No chunk holds
// more than kMaxSetupChunk triangles, which bounds the attributes of its
// segment.
constexpr int kParallelSetupThreshold = 2048;
constexpr int kMinSetupChunk = 64;
constexpr int kMaxSetupChunk = 1024;
constexpr int kSetupChunksPerThread = 2;

// Triangle lists without indices shade their vertices in the set-up chunk
// itself, this many triangles at a time, so the shaded vertices are still
// in the cache when set-up reads them.
constexpr int kFusedTriangles = 32;

// Set-up prefetches the storage of the triangle this many places past the
// end of its list.
constexpr size_t kSetupPrefetchTriangles = 6;

// The most batches of one triangle the pixel stage shades together: the
// program's per-instruction work is paid once for all of them.
constexpr int kShadeBatches = 8;
static_assert(kShadeBatches <= kMaxBatches, "the machine runs them at once");

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_LIMITS_H

// Every fixed size of the software device in one place.
#ifndef VELMORA_PLATFORM_D3D9_LIMITS_H
#define VELMORA_PLATFORM_D3D9_LIMITS_H

#include <stdint.h>

#include "d3d9/src/shader_vm.h"

namespace swd3d {

// Screen tiles: the unit of binning and of parallel rasterization.
constexpr int kTileShift = 5;
constexpr int kTileSize = 1 << kTileShift;

// Sub-pixel precision of the rasterizer's fixed-point coordinates.
constexpr int kSubpixelBits = 8;
constexpr int kSubpixelOne = 1 << kSubpixelBits;

// Triangles are clipped in x and y only where they leave this band around
// the viewport (in pixels from its centre); inside it the rasterizer's own
// bounds do the work. It keeps fixed-point edge terms well inside 64 bits.
constexpr float kGuardBandPixels = 16384.0f;

// Surfaces and textures never exceed this size in either axis, nor any
// resource this many bytes: larger requests fail as out of memory.
constexpr int kMaxSurfaceSize = 8192;
constexpr uint64_t kMaxResourceBytes = uint64_t(512) << 20;

// Draws of more vertices than this (or indexed draws spanning more) are
// refused rather than shaded.
constexpr uint64_t kMaxDrawVertices = 1u << 24;

constexpr int kMaxStreams = 16;
constexpr int kMaxTextureStages = kMaxSamplers;
constexpr int kMaxDeclarationElements = 64;

// Render states are numbered 1 .. kLastRenderState (D3DRS_BLENDOPALPHA);
// sampler states 1 .. kLastSamplerState (D3DSAMP_DMAPOFFSET).
constexpr int kLastRenderState = 209;
constexpr int kLastSamplerState = 13;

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

// The largest point size (MaxPointSize), in pixels.
constexpr float kMaxPointSize = 256.0f;

// Upper bound on worker threads, whatever VELMORA_THREADS asks for.
constexpr int kMaxThreads = 64;

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_LIMITS_H

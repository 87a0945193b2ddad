// The device's shader machine: it translates the shader token stream once,
// when a program is created, and runs vertex and pixel programs over several
// vertices or pixels at a time in SIMD lanes.
//
// Data travels in structure-of-arrays form: one register of kLanes lanes is
// four rows of kLanes floats (all x, then all y, z, w).
//
// Pixel programs run on 2 x 2 quads: lanes 4q + 0 .. 4q + 3 hold the pixels
// (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1) of quad q. Texture sampling
// takes its level of detail from the differences of the coordinates across
// the quad, so every lane of a quad must carry meaningful (interpolated)
// inputs even where the pixel itself is not covered.
#ifndef VELMORA_PLATFORM_D3D9_SHADER_VM_H
#define VELMORA_PLATFORM_D3D9_SHADER_VM_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "d3d9/src/limits.h"

namespace swd3d {

struct alignas(32) Lanes4 {
    float v[4][kLanes];  // v[component][lane]
};

// ---- Textures as the sampler sees them ------------------------------------

// One mip level: a 2D image, or `depth` slices of one (a volume level), or
// the six faces of a cube level, each image `slicePitch` bytes after the
// one before it.
struct TextureLevel {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes from one row to the next
    int depth = 1;  // volume levels: slices
    size_t slicePitch = 0;  // bytes from one slice (or cube face) to the next
};

// What a texture is: a sampler declared for one kind reads a texture of
// another as it reads no texture.
enum TextureType : uint8_t { kTexture2D = 0, kTextureCube = 1, kTextureVolume = 2 };

// A texture: D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_V8U8, D3DFMT_R32F,
// D3DFMT_G32R32F or D3DFMT_A32B32G32R32F (the D3DFORMAT values). The faces
// of a cube are in D3DCUBEMAP_FACES order.
struct TextureView {
    uint32_t format = 0;
    int levelCount = 0;
    TextureType type = kTexture2D;
    TextureLevel levels[kMaxTextureLevels];
};

struct SamplerView;

// A 2D lookup that prepareSampler chose for a sampler's states: samples the
// kLanes coordinates (u, v), laid out as quads, into the four channels of
// out; each a 32-byte aligned row of kLanes floats. It reads u and v before
// it writes, so out may hold them.
using SamplerLookup = void (*)(const SamplerView& sampler, const float* u, const float* v, float* out);

// One sampler stage: the bound texture and the D3DSAMP_* states, with the
// D3DTEXF_* and D3DTADDRESS_* values.
struct SamplerView {
    const TextureView* texture = nullptr;  // no texture: samples read (0, 0, 0, 1)
    uint32_t minFilter = 1;
    uint32_t magFilter = 1;
    uint32_t mipFilter = 0;
    uint32_t addressU = 1;
    uint32_t addressV = 1;
    uint32_t addressW = 1;
    uint32_t borderColor = 0;  // D3DCOLOR
    float mipLodBias = 0.0f;
    uint32_t maxMipLevel = 0;  // the most detailed level that may be used
    // Worked out from the fields above by prepareSampler, for the sampler's
    // own use: the 2D lookup specialised for these states (null, as in a
    // view never prepared, is the general one), which of the wrapped
    // lookups serves them (0: none) and the levels they read.
    SamplerLookup sample = nullptr;
    uint8_t lookup = 0;
    uint8_t firstLevel = 0;
    uint8_t lastLevel = 0;
};

// Works out the derived fields of a sampler view from its states and its
// texture's levels; again after either changes.
void prepareSampler(SamplerView* sampler);

// ---- Programs ----------------------------------------------------------------

// What a translated vertex program reads and writes.
struct VertexProgramInfo {
    struct Input {
        uint8_t reg;         // v#
        uint8_t usage;       // D3DDECLUSAGE
        uint8_t usageIndex;
    };
    int inputCount = 0;
    Input inputs[kMaxVertexInputs];
    uint32_t colorOutputs = 0;     // bit n: oDn written
    uint32_t texcoordOutputs = 0;  // bit n: oTn written
    bool writesPointSize = false;  // oPts written
    bool writesFog = false;        // oFog written
};

// What a translated pixel program reads and writes.
struct PixelProgramInfo {
    uint32_t colorInputs = 0;     // bit n: vn declared
    uint32_t texcoordInputs = 0;  // bit n: tn declared
    uint32_t samplers = 0;        // bit n: sn declared
    uint32_t colorOutputs = 0;    // bit n: oCn written
    bool writesDepth = false;     // oDepth written
    bool usesKill = false;        // texkill present
    // Bit c: some instruction reads component c of vn / tn. The machine never
    // looks at the other components, so the caller need not fill them.
    uint8_t colorReads[kColorRegisters] = {};
    uint8_t texcoordReads[kTexcoordRegisters] = {};
};

class ShaderProgram;

struct ShaderProgramDeleter {
    void operator()(ShaderProgram* program) const;
};
using ShaderProgramPtr = std::unique_ptr<ShaderProgram, ShaderProgramDeleter>;

// Translates a token stream. The stream ends at its end token; at most
// maxTokens tokens are read. Returns null, with a reason in *error, when the
// stream is malformed, uses a feature this machine lacks, or breaks a limit
// of its version.
ShaderProgramPtr translateShader(const uint32_t* tokens, size_t maxTokens, std::string* error);

bool isPixelProgram(const ShaderProgram& program);
const VertexProgramInfo& vertexProgramInfo(const ShaderProgram& program);
const PixelProgramInfo& pixelProgramInfo(const ShaderProgram& program);
// The token stream as it was given, for GetFunction.
const uint32_t* programTokens(const ShaderProgram& program, size_t* count);

// ---- Running them -----------------------------------------------------------

struct VertexOutputs {
    Lanes4 position;   // oPos, clip space
    Lanes4 color[kColorRegisters];  // oD0, oD1, clamped to [0, 1]
    Lanes4 texcoord[kTexcoordRegisters];  // oT0 .. oT7
    Lanes4 pointSize;    // oPts, in x
    Lanes4 fog;          // oFog, in x
};

// Runs a vertex program on laneCount (1 .. kLanes) vertices. inputs[r] is
// input register v_r, for every register the program declares. Outputs that
// the program does not write keep what the caller put there. All kLanes lanes
// are computed; lanes from laneCount on carry whatever their inputs hold.
void runVertexProgram(const ShaderProgram& program, const float (*constants)[4],
                      const Lanes4* inputs, VertexOutputs* outputs, int laneCount);

struct PixelInputs {
    Lanes4 color[kColorRegisters];  // v0, v1
    Lanes4 texcoord[kTexcoordRegisters];  // t0 .. t7
};

struct PixelOutputs {
    Lanes4 color[kColorOutputs];  // oC0 .. oC3, unclamped
    float depth[kLanes];     // oDepth when the program writes it
    uint32_t killed = 0;     // bit per lane: texkill rejected the pixel
};

// Runs a pixel program on kLanes / 4 quads. Lanes outside activeMask may be
// skipped for arithmetic but still take part in derivatives; outputs->killed
// is set to the texkill rejections within activeMask.
void runPixelProgram(const ShaderProgram& program, const float (*constants)[4],
                     const SamplerView* samplers, const PixelInputs& inputs,
                     PixelOutputs* outputs, uint32_t activeMask);

// Runs a pixel program on `count` batches of kLanes / 4 quads at once, batch
// n from inputs[n] into outputs[n] with activeMasks[n], each exactly as
// runPixelProgram would. Running several together pays the machine's
// per-instruction work once for all of them; up to kMaxBatches run at once,
// and more in turn.
void runPixelPrograms(const ShaderProgram& program, const float (*constants)[4], const SamplerView* samplers,
                      const PixelInputs* inputs, PixelOutputs* outputs, const uint32_t* activeMasks, int count);

// Samples a texture at kLanes coordinates arranged as quads (see above), for
// tests and for the pixel machine. lodBias, unless null, is added per lane to
// the level of detail.
void sampleTexture2D(const SamplerView& sampler, const float* u, const float* v,
                     const float* lodBias, Lanes4* result);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SHADER_VM_H

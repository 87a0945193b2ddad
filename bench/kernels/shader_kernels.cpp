// Microbenchmarks of the shader machine: a Phong-like and a bump-like pixel
// program per pair of quads, trilinear sampling of a colour and a V8U8 map,
// and a lighting vertex program per eight vertices; then the demonstration's
// own phong and bump programs as the compiler makes them, and the code
// generator's time to compile them (the programs run compiled unless
// VELMORA_JIT=0).
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <d3dx9.h>

#include "d3d9/src/shader_jit.h"
#include "d3d9/src/shader_program.h"
#include "d3d9/src/shader_vm.h"
#include "shadercode/tokens.h"

using namespace sm;

namespace {

// Builds a shader model 2 token stream.
class Stream {
public:
    Stream(bool pixel, uint32_t major, uint32_t minor) { t_.push_back(versionToken(pixel, major, minor)); }
    Stream& op(uint32_t opcode, std::vector<uint32_t> params, uint32_t controls = 0) {
        t_.push_back(instructionToken(opcode, controls, major() >= 2 ? uint32_t(params.size()) : 0));
        t_.insert(t_.end(), params.begin(), params.end());
        return *this;
    }
    Stream& def(uint32_t reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        uint32_t bits[4];
        memcpy(bits, v, sizeof bits);
        return op(OP_DEF, {destinationToken(REG_CONST, reg, 0xF), bits[0], bits[1], bits[2], bits[3]});
    }
    swd3d::ShaderProgramPtr translate() {
        t_.push_back(END_TOKEN);
        std::string error;
        auto program = swd3d::translateShader(t_.data(), t_.size(), &error);
        if (!program) fprintf(stderr, "kernel program refused: %s\n", error.c_str());
        return program;
    }

private:
    uint32_t major() const { return (t_[0] >> 8) & 0xFF; }
    std::vector<uint32_t> t_;
};

uint32_t d(uint32_t type, uint32_t n, uint32_t mask = 0xF) { return destinationToken(type, n, mask); }
uint32_t s(uint32_t type, uint32_t n, uint32_t sw = SWIZZLE_IDENTITY, uint32_t mod = SRCMOD_NONE) {
    return sourceToken(type, n, sw, mod);
}
uint32_t x(uint32_t type, uint32_t n) { return sourceToken(type, n, swizzle(0, 0, 0, 0)); }
uint32_t yy(uint32_t type, uint32_t n) { return sourceToken(type, n, swizzle(1, 1, 1, 1)); }
uint32_t zz(uint32_t type, uint32_t n) { return sourceToken(type, n, swizzle(2, 2, 2, 2)); }
uint32_t ww(uint32_t type, uint32_t n) { return sourceToken(type, n, swizzle(3, 3, 3, 3)); }
const uint32_t R = REG_TEMP, T = REG_TEXTURE, C = REG_CONST, S = REG_SAMPLER;

Stream& declareTextures(Stream& st, int count) {
    for (int i = 0; i < count; ++i)
        st.op(OP_DCL, {0x80000000u, d(REG_TEXTURE, uint32_t(i))});
    return st;
}

// Per-pixel Phong: colour texture, normalised normal, light and half vector,
// diffuse and specular terms, attenuation and the light colour.
swd3d::ShaderProgramPtr phongProgram() {
    Stream st(true, 2, 0);
    declareTextures(st, 4);
    st.op(OP_DCL, {dclSamplerToken(TEXTURE_2D), d(S, 0)})
        .def(0, 0, 1, 32, 0.5f)
        .op(OP_TEX, {d(R, 0), s(T, 0), s(S, 0)})
        .op(OP_NRM, {d(R, 1), s(T, 1)})
        .op(OP_DP3, {d(R, 2, 1), s(T, 2), s(T, 2)})
        .op(OP_RSQ, {d(R, 2, 2), x(R, 2)})
        .op(OP_MUL, {d(R, 3), s(T, 2), yy(R, 2)})
        .op(OP_DP3, {d(R, 4, 1), s(R, 1), s(R, 3)})
        .op(OP_MAX, {d(R, 4, 1), x(R, 4), x(C, 0)})
        .op(OP_NRM, {d(R, 5), s(T, 3)})
        .op(OP_ADD, {d(R, 6), s(R, 3), s(R, 5)})
        .op(OP_NRM, {d(R, 7), s(R, 6)})
        .op(OP_DP3, {d(R, 8, 1), s(R, 1), s(R, 7)})
        .op(OP_MAX, {d(R, 8, 1), x(R, 8), x(C, 0)})
        .op(OP_POW, {d(R, 8, 1), x(R, 8), zz(C, 0)})
        .op(OP_MUL, {d(R, 9, 1), x(R, 2), ww(C, 1)})
        .op(OP_ADD, {d(R, 9, 1), yy(C, 0), s(R, 9, swizzle(0, 0, 0, 0), SRCMOD_NEG)})
        .op(OP_MAX, {d(R, 9, 1), x(R, 9), x(C, 0)})
        .op(OP_MUL, {d(R, 10), s(R, 0), x(R, 4)})
        .op(OP_MAD, {d(R, 10), x(R, 8), ww(C, 0), s(R, 10)})
        .op(OP_MUL, {d(R, 10), s(R, 10), s(C, 1)})
        .op(OP_MUL, {d(R, 10), s(R, 10), x(R, 9)})
        .op(OP_MOV, {d(REG_COLOROUT, 0), s(R, 10)});
    return st.translate();
}

// Bump mapping: normal from a V8U8 map with z rebuilt, tangent-space light
// and half vectors, a second colour texture.
swd3d::ShaderProgramPtr bumpProgram() {
    Stream st(true, 2, 0);
    declareTextures(st, 3);
    st.op(OP_DCL, {dclSamplerToken(TEXTURE_2D), d(S, 0)})
        .op(OP_DCL, {dclSamplerToken(TEXTURE_2D), d(S, 1)})
        .def(0, 0, 1, 16, 0.5f)
        .op(OP_TEX, {d(R, 0), s(T, 0), s(S, 0)})
        .op(OP_TEX, {d(R, 1), s(T, 0), s(S, 1)})
        .op(OP_DP2ADD, {d(R, 2, 1), s(R, 0, SWIZZLE_IDENTITY, SRCMOD_NEG), s(R, 0), yy(C, 0)})
        .op(OP_RSQ, {d(R, 2, 1), x(R, 2)})
        .op(OP_RCP, {d(R, 0, 4), x(R, 2)})
        .op(OP_NRM, {d(R, 3), s(R, 0)})
        .op(OP_DP3, {d(R, 4, 1), s(T, 1), s(T, 1)})
        .op(OP_RSQ, {d(R, 4, 2), x(R, 4)})
        .op(OP_MUL, {d(R, 5), s(T, 1), yy(R, 4)})
        .op(OP_DP3, {d(R, 6, 1), s(R, 3), s(R, 5)})
        .op(OP_MAX, {d(R, 6, 1), x(R, 6), x(C, 0)})
        .op(OP_NRM, {d(R, 7), s(T, 2)})
        .op(OP_ADD, {d(R, 7), s(R, 7), s(R, 5)})
        .op(OP_NRM, {d(R, 8), s(R, 7)})
        .op(OP_DP3, {d(R, 8, 1), s(R, 3), s(R, 8)})
        .op(OP_MAX, {d(R, 8, 1), x(R, 8), x(C, 0)})
        .op(OP_POW, {d(R, 8, 1), x(R, 8), zz(C, 0)})
        .op(OP_MUL, {d(R, 9, 1), x(R, 4), ww(C, 1)})
        .op(OP_ADD, {d(R, 9, 1), yy(C, 0), s(R, 9, swizzle(0, 0, 0, 0), SRCMOD_NEG)})
        .op(OP_MAX, {d(R, 9, 1), x(R, 9), x(C, 0)})
        .op(OP_MUL, {d(R, 10), s(R, 1), x(R, 6)})
        .op(OP_MAD, {d(R, 10), x(R, 8), ww(C, 0), s(R, 10)})
        .op(OP_MUL, {d(R, 10), s(R, 10), s(C, 1)})
        .op(OP_MUL, {d(R, 10), s(R, 10), x(R, 9)})
        .op(OP_MOV, {d(REG_COLOROUT, 0), s(R, 10)});
    return st.translate();
}

// The vs_1_1 side of per-pixel lighting: transform, light and eye vectors in
// object space, texture coordinates passed on.
swd3d::ShaderProgramPtr lightingVertexProgram() {
    Stream st(false, 1, 1);
    st.op(OP_DCL, {dclUsageToken(USAGE_POSITION, 0), d(REG_INPUT, 0)})
        .op(OP_DCL, {dclUsageToken(USAGE_TEXCOORD, 0), d(REG_INPUT, 1)})
        .op(OP_DCL, {dclUsageToken(USAGE_NORMAL, 0), d(REG_INPUT, 2)})
        .op(OP_M4x4, {d(REG_RASTOUT, 0), s(REG_INPUT, 0), s(C, 0)})
        .op(OP_MOV, {d(REG_TEXCRDOUT, 0, 3), s(REG_INPUT, 1)})
        .op(OP_MOV, {d(REG_TEXCRDOUT, 1, 7), s(REG_INPUT, 2)})
        .op(OP_ADD, {d(R, 0, 7), s(C, 4), s(REG_INPUT, 0, SWIZZLE_IDENTITY, SRCMOD_NEG)})
        .op(OP_MOV, {d(REG_TEXCRDOUT, 2, 7), s(R, 0)})
        .op(OP_ADD, {d(R, 1, 7), s(C, 7), s(REG_INPUT, 0, SWIZZLE_IDENTITY, SRCMOD_NEG)})
        .op(OP_MOV, {d(REG_TEXCRDOUT, 3, 7), s(R, 1)})
        .op(OP_DP3, {d(R, 2, 1), s(R, 0), s(R, 0)})
        .op(OP_MUL, {d(REG_TEXCRDOUT, 4, 1), x(R, 2), ww(C, 4)})
        .op(OP_MOV, {d(REG_ATTROUT, 0), s(C, 5)});
    return st.translate();
}

// A full mip chain filled with a pattern, in A8R8G8B8 or V8U8.
struct MipChain {
    std::vector<std::vector<uint8_t>> levels;
    swd3d::TextureView view;

    MipChain(uint32_t format, int size) {
        view.format = format;
        int bpp = format == D3DFMT_V8U8 ? 2 : 4;
        for (int w = size; w >= 1; w /= 2) {
            levels.emplace_back(size_t(w * w * bpp));
            for (size_t i = 0; i < levels.back().size(); ++i) levels.back()[i] = uint8_t(i * 37 + w);
            swd3d::TextureLevel& l = view.levels[view.levelCount++];
            l.data = levels.back().data();
            l.width = l.height = w;
            l.pitch = w * bpp;
        }
    }
};

swd3d::SamplerView trilinear(const MipChain& chain) {
    swd3d::SamplerView s;
    s.texture = &chain.view;
    s.minFilter = s.magFilter = s.mipFilter = D3DTEXF_LINEAR;
    s.addressU = s.addressV = D3DTADDRESS_WRAP;
    swd3d::prepareSampler(&s);
    return s;
}

// A sampler's filter for mip levels changed after trilinear(), prepared again
// as the device would.
swd3d::SamplerView withMipFilter(swd3d::SamplerView s, uint32_t mipFilter) {
    s.mipFilter = mipFilter;
    swd3d::prepareSampler(&s);
    return s;
}

// Interpolated inputs of two quads somewhere on a surface, stepping 1.5
// texels of a 256 x 256 texture per pixel.
swd3d::PixelInputs pixelInputs(float offset) {
    swd3d::PixelInputs in{};
    for (int l = 0; l < swd3d::kLanes; ++l) {
        float px = float((l & 1) + (l >> 2) * 2) + offset, py = float((l >> 1) & 1);
        for (int t = 0; t < 8; ++t) {
            in.texcoord[t].v[0][l] = px * (1.5f / 256) + 0.1f * float(t);
            in.texcoord[t].v[1][l] = py * (1.5f / 256) + 0.3f;
            in.texcoord[t].v[2][l] = 0.5f + 0.01f * px;
            in.texcoord[t].v[3][l] = 1.0f;
        }
    }
    return in;
}

void runPixel(benchmark::State& state, const swd3d::ShaderProgram& program,
              const swd3d::SamplerView* samplers) {
    static float constants[swd3d::kPixelConstants][4] = {{0}, {1, 0.9f, 0.8f, 0.01f}};
    swd3d::PixelInputs in = pixelInputs(0);
    swd3d::PixelOutputs out{};
    for (auto _ : state) {
        swd3d::runPixelProgram(program, constants, samplers, in, &out, 0xFF);
        benchmark::DoNotOptimize(out);
        // The inputs count as changed, so the call is never hoisted, and
        // every iteration measures the same lanes.
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * swd3d::kLanes);
}

void BM_PhongPixelProgram(benchmark::State& state) {
    static MipChain diffuse(D3DFMT_A8R8G8B8, 256);
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    samplers[0] = trilinear(diffuse);
    auto program = phongProgram();
    runPixel(state, *program, samplers);
}
BENCHMARK(BM_PhongPixelProgram);

void BM_BumpPixelProgram(benchmark::State& state) {
    static MipChain normals(D3DFMT_V8U8, 256), diffuse(D3DFMT_A8R8G8B8, 256);
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    samplers[0] = trilinear(normals);
    samplers[1] = withMipFilter(trilinear(diffuse), D3DTEXF_NONE);
    auto program = bumpProgram();
    runPixel(state, *program, samplers);
}
BENCHMARK(BM_BumpPixelProgram);

// A bump program over `count` batches at once, as the pixel stage runs it,
// with the bump pass's textures; items are lanes, so the figure compares
// with a single run's.
void runBumpBatches(benchmark::State& state, const swd3d::ShaderProgram& program, int count) {
    static MipChain normals(D3DFMT_V8U8, 256), diffuse(D3DFMT_A8R8G8B8, 256);
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    samplers[0] = trilinear(normals);
    samplers[1] = withMipFilter(trilinear(diffuse), D3DTEXF_NONE);
    static float constants[swd3d::kPixelConstants][4] = {{0}, {1, 0.9f, 0.8f, 0.01f}};
    std::vector<swd3d::PixelInputs> in(count);
    for (int n = 0; n < count; ++n) in[n] = pixelInputs(2.0f * float(n));
    std::vector<swd3d::PixelOutputs> out(count);
    const std::vector<uint32_t> masks(count, 0xFFu);
    for (auto _ : state) {
        swd3d::runPixelPrograms(program, constants, samplers, in.data(), out.data(), masks.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(in.data());
    }
    state.SetItemsProcessed(state.iterations() * swd3d::kLanes * count);
}

// The bump program over state.range(0) batches at once.
void BM_BumpPixelPrograms(benchmark::State& state) {
    auto program = bumpProgram();
    runBumpBatches(state, *program, int(state.range(0)));
}
BENCHMARK(BM_BumpPixelPrograms)->Arg(1)->Arg(4)->Arg(8);

// Samples at the first set of coordinates, whose quads straddle the
// texture's left edge (u near 0), or at the second, inside it, where a
// quad's texels lie side by side.
void sampleBenchmark(benchmark::State& state, uint32_t format, uint32_t mipFilter = D3DTEXF_LINEAR,
                     int coordinates = 0) {
    MipChain chain(format, 256);
    swd3d::SamplerView sampler = withMipFilter(trilinear(chain), mipFilter);
    swd3d::PixelInputs in = pixelInputs(0);
    swd3d::Lanes4 out;
    for (auto _ : state) {
        swd3d::sampleTexture2D(sampler, in.texcoord[coordinates].v[0], in.texcoord[coordinates].v[1], nullptr,
                               &out);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * swd3d::kLanes);
}

void BM_TrilinearA8R8G8B8(benchmark::State& state) { sampleBenchmark(state, D3DFMT_A8R8G8B8); }
BENCHMARK(BM_TrilinearA8R8G8B8);
void BM_TrilinearV8U8(benchmark::State& state) { sampleBenchmark(state, D3DFMT_V8U8); }
BENCHMARK(BM_TrilinearV8U8);
// The bump program's colour lookup: bilinear in the most detailed level.
void BM_BilinearNoMipA8R8G8B8(benchmark::State& state) {
    sampleBenchmark(state, D3DFMT_A8R8G8B8, D3DTEXF_NONE);
}
BENCHMARK(BM_BilinearNoMipA8R8G8B8);
void BM_TrilinearA8R8G8B8Inside(benchmark::State& state) {
    sampleBenchmark(state, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1);
}
BENCHMARK(BM_TrilinearA8R8G8B8Inside);
void BM_TrilinearV8U8Inside(benchmark::State& state) { sampleBenchmark(state, D3DFMT_V8U8, D3DTEXF_LINEAR, 1); }
BENCHMARK(BM_TrilinearV8U8Inside);
void BM_BilinearNoMipA8R8G8B8Inside(benchmark::State& state) {
    sampleBenchmark(state, D3DFMT_A8R8G8B8, D3DTEXF_NONE, 1);
}
BENCHMARK(BM_BilinearNoMipA8R8G8B8Inside);

// States the wrapped lookup does not serve, through the lookup keyed to
// them (range 0) and through the general lookup (range 1): trilinear with
// clamped addressing, point filtering mirrored, and linear magnification
// with point minification in a 256 x 256 chain, wrapped.
void keyedBenchmark(benchmark::State& state, uint32_t minFilter, uint32_t magFilter, uint32_t address) {
    MipChain chain(D3DFMT_A8R8G8B8, 256);
    swd3d::SamplerView sampler = trilinear(chain);
    sampler.minFilter = minFilter, sampler.magFilter = magFilter;
    sampler.addressU = sampler.addressV = address;
    swd3d::prepareSampler(&sampler);
    if (state.range(0)) sampler.sample = nullptr;
    swd3d::PixelInputs in = pixelInputs(0);
    swd3d::Lanes4 out;
    for (auto _ : state) {
        swd3d::sampleTexture2D(sampler, in.texcoord[1].v[0], in.texcoord[1].v[1], nullptr, &out);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * swd3d::kLanes);
}
void BM_ClampedTrilinear(benchmark::State& state) {
    keyedBenchmark(state, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
}
BENCHMARK(BM_ClampedTrilinear)->Arg(0)->Arg(1);
void BM_MirroredPoint(benchmark::State& state) {
    keyedBenchmark(state, D3DTEXF_POINT, D3DTEXF_POINT, D3DTADDRESS_MIRROR);
}
BENCHMARK(BM_MirroredPoint)->Arg(0)->Arg(1);
void BM_WrappedMixedFilters(benchmark::State& state) {
    keyedBenchmark(state, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
}
BENCHMARK(BM_WrappedMixedFilters)->Arg(0)->Arg(1);

void BM_LightingVertexProgram(benchmark::State& state) {
    auto program = lightingVertexProgram();
    static float constants[swd3d::kVertexConstants][4];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) constants[i][c] = float(i + c) * 0.25f;
    swd3d::Lanes4 inputs[3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < swd3d::kLanes; ++l) inputs[r].v[c][l] = float(r + c + l) * 0.1f;
    swd3d::VertexOutputs out{};
    for (auto _ : state) {
        swd3d::runVertexProgram(*program, constants, inputs, &out, swd3d::kLanes);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(inputs);
    }
    state.SetItemsProcessed(state.iterations() * swd3d::kLanes);
}
BENCHMARK(BM_LightingVertexProgram);

// One of the demonstration's program files, compiled and translated; null
// (and the benchmark skipped) when either step refuses it.
swd3d::ShaderProgramPtr compiledProgram(const char* file, const char* profile) {
    std::string path = std::string(VELMORA_SHADER_DIR) + "/" + file;
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    if (FAILED(D3DXCompileShaderFromFileA(path.c_str(), nullptr, nullptr, "main", profile, 0, &code,
                                          &errors, nullptr)))
        return nullptr;
    std::string error;
    return swd3d::translateShader(static_cast<const uint32_t*>(code->GetBufferPointer()),
                                  code->GetBufferSize() / 4, &error);
}

void BM_PhongShaderFile(benchmark::State& state) {
    auto program = compiledProgram("phong.psh", "ps_2_0");
    if (!program) return state.SkipWithError("phong.psh did not compile or translate");
    static MipChain diffuse(D3DFMT_A8R8G8B8, 256);
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    samplers[0] = trilinear(diffuse);
    runPixel(state, *program, samplers);
}
BENCHMARK(BM_PhongShaderFile);

void BM_BumpShaderFile(benchmark::State& state) {
    auto program = compiledProgram("bumpmapping.psh", "ps_2_0");
    if (!program) return state.SkipWithError("bumpmapping.psh did not compile or translate");
    static MipChain normals(D3DFMT_V8U8, 256), diffuse(D3DFMT_A8R8G8B8, 256);
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    samplers[0] = trilinear(normals);
    samplers[1] = withMipFilter(trilinear(diffuse), D3DTEXF_NONE);
    runPixel(state, *program, samplers);
}
BENCHMARK(BM_BumpShaderFile);

// The demonstration's bump program over eight batches at once, as the pixel
// stage runs most of them; items are lanes.
void BM_BumpShaderFileBatches(benchmark::State& state) {
    auto program = compiledProgram("bumpmapping.psh", "ps_2_0");
    if (!program) return state.SkipWithError("bumpmapping.psh did not compile or translate");
    runBumpBatches(state, *program, swd3d::kMaxBatches);
}
BENCHMARK(BM_BumpShaderFileBatches);

// The code generator on one of the demonstration's pixel programs: the time
// to compile its steps to machine code, mapping and protecting its pages
// included, and the code's size.
void compileFile(benchmark::State& state, const char* file) {
    auto program = compiledProgram(file, "ps_2_0");
    if (!program) return state.SkipWithError("the pixel program did not compile or translate");
    if (!swd3d::machine::generatorAvailable()) return state.SkipWithError("no code generator");
    size_t bytes = 0;
    for (auto _ : state) {
        auto code = swd3d::machine::compileSteps(*program);
        bytes = code ? code->codeSize() : 0;
        benchmark::DoNotOptimize(code);
    }
    state.counters["code_bytes"] = double(bytes);
    state.counters["steps"] = double(program->steps.size());
}
void BM_CompilePhongShaderFile(benchmark::State& state) { compileFile(state, "phong.psh"); }
BENCHMARK(BM_CompilePhongShaderFile);
void BM_CompileBumpShaderFile(benchmark::State& state) { compileFile(state, "bumpmapping.psh"); }
BENCHMARK(BM_CompileBumpShaderFile);

// One of the demonstration's vertex programs per eight vertices.
void runVertexFile(benchmark::State& state, const char* file) {
    auto program = compiledProgram(file, "vs_1_1");
    if (!program) return state.SkipWithError("the vertex program did not compile or translate");
    static float constants[swd3d::kVertexConstants][4];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) constants[i][c] = float(i + c) * 0.25f;
    swd3d::Lanes4 inputs[swd3d::kMaxVertexInputs];
    for (auto& reg : inputs)
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < swd3d::kLanes; ++l) reg.v[c][l] = float(c + l) * 0.1f;
    swd3d::VertexOutputs out{};
    for (auto _ : state) {
        swd3d::runVertexProgram(*program, constants, inputs, &out, swd3d::kLanes);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(inputs);
    }
    state.SetItemsProcessed(state.iterations() * swd3d::kLanes);
}

void BM_PhongVertexShaderFile(benchmark::State& state) { runVertexFile(state, "phong.vsh"); }
BENCHMARK(BM_PhongVertexShaderFile);

// The shadow pass's: volume vertices extruded away from the light.
void BM_VolumeVertexShaderFile(benchmark::State& state) { runVertexFile(state, "volumepass.vsh"); }
BENCHMARK(BM_VolumeVertexShaderFile);

}  // namespace

BENCHMARK_MAIN();

// Google Benchmark kernels of the software device's rasterizer: triangle
// set-up and binning, coverage, and the depth, stencil and blending paths,
// each as whole frames (record, then flush through Present) at the
// demonstration's back-buffer size. The argument is the worker count.
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "d3d9.h"
#include "shadercode/tokens.h"

namespace {

using namespace sm;

constexpr int kWidth = 624;
constexpr int kHeight = 441;

struct Vertex {
    float x, y, z, w;
};

// vs_1_1 oPos = v0; ps_2_0 oC0 = c0.
const DWORD kVertexProgram[] = {versionToken(false, 1, 1),
                                instructionToken(OP_DCL, 0, 0), dclUsageToken(USAGE_POSITION, 0),
                                destinationToken(REG_INPUT, 0, WRITEMASK_ALL),
                                instructionToken(OP_MOV, 0, 0),
                                destinationToken(REG_RASTOUT, RASTOUT_POSITION, WRITEMASK_ALL),
                                sourceToken(REG_INPUT, 0), END_TOKEN};
const DWORD kPixelProgram[] = {versionToken(true, 2, 0), instructionToken(OP_MOV, 0, 2),
                               destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL), sourceToken(REG_CONST, 0),
                               END_TOKEN};

// vs_1_1 oPos = v0, oT0 .. oT4 = v0 in turned swizzles; ps_2_0 oC0 = c0 (t0 +
// t1 + t2 + t3 + t4): twenty interpolated components, a few more than the
// bump program reads.
constexpr int kTexcoords = 5;

std::vector<DWORD> texcoordVertexProgram() {
    std::vector<DWORD> p = {versionToken(false, 1, 1), instructionToken(OP_DCL, 0, 0),
                            dclUsageToken(USAGE_POSITION, 0), destinationToken(REG_INPUT, 0, WRITEMASK_ALL),
                            instructionToken(OP_MOV, 0, 0),
                            destinationToken(REG_RASTOUT, RASTOUT_POSITION, WRITEMASK_ALL), sourceToken(REG_INPUT, 0)};
    for (uint32_t n = 0; n < kTexcoords; ++n)
        p.insert(p.end(), {instructionToken(OP_MOV, 0, 0), destinationToken(REG_TEXCRDOUT, n, WRITEMASK_ALL),
                           sourceToken(REG_INPUT, 0, swizzle(n & 3, (n + 1) & 3, (n + 2) & 3, 3))});
    p.push_back(END_TOKEN);
    return p;
}

std::vector<DWORD> texcoordSumPixelProgram() {
    std::vector<DWORD> p = {versionToken(true, 2, 0)};
    for (uint32_t n = 0; n < kTexcoords; ++n)
        p.insert(p.end(), {instructionToken(OP_DCL, 0, 2), 0x80000000u,
                           destinationToken(REG_TEXTURE, n, WRITEMASK_ALL)});
    p.insert(p.end(), {instructionToken(OP_MOV, 0, 2), destinationToken(REG_TEMP, 0, WRITEMASK_ALL),
                       sourceToken(REG_TEXTURE, 0)});
    for (uint32_t n = 1; n < kTexcoords; ++n)
        p.insert(p.end(), {instructionToken(OP_ADD, 0, 3), destinationToken(REG_TEMP, 0, WRITEMASK_ALL),
                           sourceToken(REG_TEMP, 0), sourceToken(REG_TEXTURE, n)});
    p.insert(p.end(), {instructionToken(OP_MUL, 0, 3), destinationToken(REG_COLOROUT, 0, WRITEMASK_ALL),
                       sourceToken(REG_TEMP, 0), sourceToken(REG_CONST, 0), END_TOKEN});
    return p;
}

// A device with one scene's worth of triangles in a vertex buffer.
class Scene {
public:
    Scene(int threads, const std::vector<Vertex>& vertices, const DWORD* vertexProgram = kVertexProgram,
          const DWORD* pixelProgram = kPixelProgram) {
        setenv("VELMORA_THREADS", std::to_string(threads).c_str(), 1);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        d3d_->CreateDevice(0, D3DDEVTYPE_HAL, NULL, 0, &pp, &device_);
        unsetenv("VELMORA_THREADS");
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        device_->CreateVertexDeclaration(elements, &declaration_);
        device_->CreateVertexShader(vertexProgram, &vertexProgram_);
        device_->CreatePixelShader(pixelProgram, &pixelProgram_);
        UINT bytes = UINT(vertices.size() * sizeof(Vertex));
        device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer_, NULL);
        void* p = nullptr;
        buffer_->Lock(0, 0, &p, 0);
        memcpy(p, vertices.data(), bytes);
        buffer_->Unlock();
        triangles_ = UINT(vertices.size() / 3);
        device_->SetVertexDeclaration(declaration_);
        device_->SetVertexShader(vertexProgram_);
        device_->SetPixelShader(pixelProgram_);
        device_->SetStreamSource(0, buffer_, 0, sizeof(Vertex));
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const float color[4] = {0.1f, 0.2f, 0.3f, 0.5f};
        device_->SetPixelShaderConstantF(0, color, 1);
    }
    ~Scene() {
        buffer_->Release();
        pixelProgram_->Release();
        vertexProgram_->Release();
        declaration_->Release();
        device_->Release();
        d3d_->Release();
    }
    IDirect3DDevice9* device() { return device_; }
    void frame() {
        device_->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.75f, 128);
        device_->BeginScene();
        device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles_);
        device_->EndScene();
        device_->Present(NULL, NULL, NULL, NULL);
    }
    UINT triangles() const { return triangles_; }

private:
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    IDirect3DVertexShader9* vertexProgram_ = nullptr;
    IDirect3DPixelShader9* pixelProgram_ = nullptr;
    IDirect3DVertexBuffer9* buffer_ = nullptr;
    UINT triangles_ = 0;
};

// Full-screen quads stacked at increasing depth.
std::vector<Vertex> screenQuads(int layers) {
    std::vector<Vertex> v;
    for (int i = 0; i < layers; ++i) {
        float z = 0.2f + 0.6f * float(i) / float(layers);
        Vertex a{-1, 1, z, 1}, b{1, 1, z, 1}, c{-1, -1, z, 1}, d{1, -1, z, 1};
        v.insert(v.end(), {a, b, c, c, b, d});
    }
    return v;
}

// A grid of small triangles over the screen, about `size` pixels across.
std::vector<Vertex> triangleGrid(float size) {
    std::vector<Vertex> v;
    float dx = 2.0f * size / kWidth, dy = 2.0f * size / kHeight;
    for (float y = -1.0f; y < 1.0f; y += dy)
        for (float x = -1.0f; x < 1.0f; x += dx) {
            Vertex a{x, y, 0.5f, 1}, b{x + dx, y, 0.5f, 1}, c{x, y + dy, 0.5f, 1}, d{x + dx, y + dy, 0.5f, 1};
            v.insert(v.end(), {a, c, b, b, c, d});
        }
    return v;
}

// Random overlapping triangles of varied size in both windings.
std::vector<Vertex> randomTriangles(int count) {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> centre(-1.0f, 1.0f), offset(-0.3f, 0.3f), depth(0.1f, 0.9f);
    std::vector<Vertex> v;
    for (int i = 0; i < count; ++i) {
        float cx = centre(random), cy = centre(random), z = depth(random);
        for (int k = 0; k < 3; ++k) v.push_back({cx + offset(random), cy + offset(random), z, 1});
    }
    return v;
}

void report(benchmark::State& state, Scene& scene) {
    state.counters["triangles"] = scene.triangles();
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Depth only, colour writes off: the depth pre-pass.
void BM_DepthOnly(benchmark::State& state) {
    Scene scene(int(state.range(0)), screenQuads(4));
    scene.device()->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    scene.device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    for (auto _ : state) scene.frame();
    report(state, scene);
}

// Two-sided depth-fail stencil counting with no depth or colour writes.
void BM_StencilVolumes(benchmark::State& state) {
    Scene scene(int(state.range(0)), randomTriangles(2000));
    IDirect3DDevice9* d = scene.device();
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    d->SetRenderState(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_DECR);
    for (auto _ : state) scene.frame();
    report(state, scene);
}

// Additive colour behind a stencil-equal test, as the lighting passes draw.
void BM_AdditiveStencilEqual(benchmark::State& state) {
    Scene scene(int(state.range(0)), screenQuads(2));
    IDirect3DDevice9* d = scene.device();
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILREF, 128);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (auto _ : state) scene.frame();
    report(state, scene);
}

// The pixel stage's own work: twenty interpolated components and additive
// blending into the 8-bit target, over two full-screen layers.
void BM_InterpolatedAdditive(benchmark::State& state) {
    Scene scene(int(state.range(0)), screenQuads(2), texcoordVertexProgram().data(),
                texcoordSumPixelProgram().data());
    IDirect3DDevice9* d = scene.device();
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (auto _ : state) scene.frame();
    report(state, scene);
}

// Blended layers over the whole 8-bit target: the interpolated colour
// blended by the factors and operation kBlendStates[range(1)].
struct BlendStates {
    DWORD src, dest, op;
};
constexpr BlendStates kBlendStates[] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},  // 0: transparency
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},         // 1: modulate
    {D3DBLEND_DESTCOLOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_REVSUBTRACT},  // 2: any other
    {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},               // 3: additive
};
void BM_Blend(benchmark::State& state) {
    Scene scene(int(state.range(0)), screenQuads(2));
    IDirect3DDevice9* d = scene.device();
    const BlendStates& b = kBlendStates[state.range(1)];
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, b.src);
    d->SetRenderState(D3DRS_DESTBLEND, b.dest);
    d->SetRenderState(D3DRS_BLENDOP, b.op);
    for (auto _ : state) scene.frame();
    report(state, scene);
}

// Many small triangles: set-up and binning dominate.
void BM_SmallTriangles(benchmark::State& state) {
    Scene scene(int(state.range(0)), triangleGrid(4.0f));
    for (auto _ : state) scene.frame();
    report(state, scene);
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(4)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DepthOnly)->Apply(threadCounts);
BENCHMARK(BM_StencilVolumes)->Apply(threadCounts);
BENCHMARK(BM_AdditiveStencilEqual)->Apply(threadCounts);
BENCHMARK(BM_InterpolatedAdditive)->Apply(threadCounts);
BENCHMARK(BM_SmallTriangles)->Apply(threadCounts);
BENCHMARK(BM_Blend)->ArgsProduct({{1}, {0, 1, 2, 3}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

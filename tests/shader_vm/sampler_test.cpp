// Texture sampling: texel centres and edges, address modes, mip selection
// from the quad's derivatives, trilinear blending and the texel formats.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include <d3d9.h>

#include "assembler.h"
// The sampler's vector helpers are all inlined: the note about passing
// 32-byte vectors without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#include "d3d9/src/sampler.h"
#pragma GCC diagnostic pop

using namespace shadertest;

namespace {

using swd3d::kLanes;

// A texture built level by level from float texels (one channel, R32F) or
// raw 32-bit or 16-bit texels.
struct Texture {
    std::vector<std::vector<uint8_t>> storage;
    swd3d::TextureView view;

    Texture(uint32_t format) { view.format = format; }

    template <class T>
    Texture& level(int width, int height, const std::vector<T>& texels) {
        storage.emplace_back(texels.size() * sizeof(T));
        memcpy(storage.back().data(), texels.data(), storage.back().size());
        swd3d::TextureLevel& l = view.levels[view.levelCount++];
        l.data = storage.back().data();
        l.width = width;
        l.height = height;
        l.pitch = int(width * sizeof(T) * texels.size() / size_t(width * height));
        return *this;
    }
};

swd3d::SamplerView samplerFor(const Texture& t, uint32_t filter = D3DTEXF_POINT,
                              uint32_t address = D3DTADDRESS_CLAMP) {
    swd3d::SamplerView s;
    s.texture = &t.view;
    s.minFilter = s.magFilter = filter;
    s.mipFilter = D3DTEXF_NONE;
    s.addressU = s.addressV = address;
    return s;
}

// Samples every lane at (u, v) with quads whose neighbours step by
// (stepU, stepV) texture units; returns lane 0's four channels.
std::array<float, 4> sampleAt(const swd3d::SamplerView& s, float u, float v, float stepU = 0,
                              float stepV = 0, const float* bias = nullptr) {
    float us[kLanes], vs[kLanes];
    for (int q = 0; q < kLanes; q += 4) {
        us[q] = u, vs[q] = v;
        us[q + 1] = u + stepU, vs[q + 1] = v;
        us[q + 2] = u, vs[q + 2] = v + stepV;
        us[q + 3] = u + stepU, vs[q + 3] = v + stepV;
    }
    // Prepared as the device prepares its samplers, so that views the
    // wrapped lookup serves take it.
    swd3d::SamplerView prepared = s;
    swd3d::prepareSampler(&prepared);
    swd3d::Lanes4 out;
    swd3d::sampleTexture2D(prepared, us, vs, bias, &out);
    return {out.v[0][0], out.v[1][0], out.v[2][0], out.v[3][0]};
}

float red(const swd3d::SamplerView& s, float u, float v, float stepU = 0, float stepV = 0,
          const float* bias = nullptr) {
    return sampleAt(s, u, v, stepU, stepV, bias)[0];
}

// Four texels in a row, 1 2 3 4, one row high.
Texture row4() { return std::move(Texture(D3DFMT_R32F).level<float>(4, 1, {1, 2, 3, 4})); }

TEST(Sampler, PointAndLinearAtTexelCentresAndEdges) {
    Texture t = row4();
    swd3d::SamplerView point = samplerFor(t, D3DTEXF_POINT), linear = samplerFor(t, D3DTEXF_LINEAR);
    for (int i = 0; i < 4; ++i) {
        float centre = (float(i) + 0.5f) / 4;
        EXPECT_EQ(red(point, centre, 0.5f), float(i + 1));
        EXPECT_EQ(red(linear, centre, 0.5f), float(i + 1));
    }
    // The edge between texels 0 and 1: point takes texel 1, linear halves.
    EXPECT_EQ(red(point, 0.25f, 0.5f), 2);
    EXPECT_EQ(red(linear, 0.25f, 0.5f), 1.5f);
    // A quarter of the way from centre 1 to centre 2.
    EXPECT_EQ(red(linear, 0.4375f, 0.5f), 2.25f);
}

TEST(Sampler, AddressModesMapTexelsOutsideTheLevel) {
    Texture t = row4();
    // Coordinates at the centres of texels -5, -2, -1, 4, 5, 8.
    const float u[] = {-1.125f, -0.375f, -0.125f, 1.125f, 1.375f, 2.125f};
    struct Mode {
        const char* name;
        uint32_t mode;
        float expected[6];
    };
    const Mode modes[] = {
        {"wrap", D3DTADDRESS_WRAP, {4, 3, 4, 1, 2, 1}},
        {"mirror", D3DTADDRESS_MIRROR, {4, 2, 1, 4, 3, 1}},
        {"clamp", D3DTADDRESS_CLAMP, {1, 1, 1, 4, 4, 4}},
        {"mirror once", D3DTADDRESS_MIRRORONCE, {4, 2, 1, 4, 4, 4}},
        {"border", D3DTADDRESS_BORDER, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        swd3d::SamplerView s = samplerFor(t, D3DTEXF_POINT, m.mode);
        s.borderColor = 0xFF400000u;  // red 64/255
        for (int i = 0; i < 6; ++i) {
            float want = m.mode == D3DTADDRESS_BORDER ? 64.0f / 255.0f : m.expected[i];
            EXPECT_FLOAT_EQ(red(s, u[i], 0.5f), want) << "u " << u[i];
        }
    }
    // Linear filtering at u = 0 reaches across the edge: to texel 3 when
    // wrapping, to texel 0 itself when clamping, to the border colour.
    EXPECT_EQ(red(samplerFor(t, D3DTEXF_LINEAR, D3DTADDRESS_WRAP), 0, 0.5f), 2.5f);
    EXPECT_EQ(red(samplerFor(t, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP), 0, 0.5f), 1);
    EXPECT_EQ(red(samplerFor(t, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR), 0, 0.5f), 1);
    swd3d::SamplerView border = samplerFor(t, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    border.borderColor = 0xFF000000u;
    auto edge = sampleAt(border, 0, 0.5f);
    EXPECT_EQ(edge[0], 0.5f);
    EXPECT_EQ(edge[3], 1.0f);
}

TEST(Sampler, AddressVIsIndependentOfAddressU) {
    Texture column = std::move(Texture(D3DFMT_R32F).level<float>(1, 4, {1, 2, 3, 4}));
    swd3d::SamplerView s = samplerFor(column, D3DTEXF_POINT, D3DTADDRESS_CLAMP);
    s.addressV = D3DTADDRESS_WRAP;
    EXPECT_EQ(red(s, 5.0f, -0.125f), 4);
    s.addressV = D3DTADDRESS_MIRROR;
    EXPECT_EQ(red(s, 5.0f, 1.125f), 4);
}

TEST(Sampler, CoordinatesFarOutsideOrNaNStayInsideTheLevel) {
    Texture t = row4();
    const float wild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3e9f};
    for (uint32_t mode = D3DTADDRESS_WRAP; mode <= D3DTADDRESS_MIRRORONCE; ++mode) {
        for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            swd3d::SamplerView s = samplerFor(t, filter, mode);
            s.mipFilter = D3DTEXF_LINEAR;
            for (float u : wild) {
                float r = red(s, u, u, u, u);
                EXPECT_TRUE(r >= 0.0f && r <= 4.0f) << "mode " << mode << " u " << u << " read " << r;
            }
        }
    }
}

// Levels 8x8, 4x4, 2x2, 1x1, each filled with its own level number.
Texture chain() {
    Texture t(D3DFMT_R32F);
    for (int level = 0, size = 8; size >= 1; ++level, size /= 2)
        t.level<float>(size, size, std::vector<float>(size_t(size * size), float(level)));
    return t;
}

TEST(Sampler, MipLevelFollowsTheQuadsTexelStep) {
    Texture t = chain();
    swd3d::SamplerView s = samplerFor(t, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
    s.mipFilter = D3DTEXF_POINT;
    // A step of n texels of level 0 per pixel selects level log2(n).
    const struct {
        float texelsPerPixel;
        float level;
    } steps[] = {{0.25f, 0}, {1, 0}, {1.4f, 0}, {2, 1}, {4, 2}, {8, 3}, {64, 3}};
    for (const auto& step : steps) {
        float d = step.texelsPerPixel / 8;
        EXPECT_EQ(red(s, 0.3f, 0.3f, d, 0), step.level) << "step " << step.texelsPerPixel << " along x";
        EXPECT_EQ(red(s, 0.3f, 0.3f, 0, d), step.level) << "step " << step.texelsPerPixel << " along y";
        // The longer of the two derivatives decides.
        EXPECT_EQ(red(s, 0.3f, 0.3f, d, d / 4), step.level);
    }
    // Each quad has its own level.
    float us[kLanes] = {0, 1.0f / 8, 0, 1.0f / 8, 0, 4.0f / 8, 0, 4.0f / 8};
    float vs[kLanes] = {0, 0, 1.0f / 8, 1.0f / 8, 0, 0, 4.0f / 8, 4.0f / 8};
    swd3d::Lanes4 out;
    swd3d::sampleTexture2D(s, us, vs, nullptr, &out);
    for (int l = 0; l < kLanes; ++l) EXPECT_EQ(out.v[0][l], l < 4 ? 0 : 2) << "lane " << l;
}

TEST(Sampler, MipFilterBiasAndMostDetailedLevel) {
    Texture t = chain();
    swd3d::SamplerView s = samplerFor(t, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
    const float twoTexels = 2.0f / 8;
    s.mipFilter = D3DTEXF_NONE;
    EXPECT_EQ(red(s, 0.3f, 0.3f, twoTexels), 0);
    s.maxMipLevel = 2;
    EXPECT_EQ(red(s, 0.3f, 0.3f, twoTexels), 2);  // no mip filter: the most detailed level allowed
    s.mipFilter = D3DTEXF_POINT;
    EXPECT_EQ(red(s, 0.3f, 0.3f, twoTexels), 2);  // level 1 wanted, 2 is the limit
    s.maxMipLevel = 7;
    EXPECT_EQ(red(s, 0.3f, 0.3f, twoTexels), 3);  // limited by the chain
    // Any value beyond the chain means its last level, even one that reads
    // negative as a signed number.
    for (uint32_t limit : {9u, 0x80000000u, 0xFFFFFFFFu}) {
        s.maxMipLevel = limit;
        for (uint32_t mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            s.mipFilter = mip;
            EXPECT_EQ(red(s, 0.3f, 0.3f, twoTexels), 3) << "limit " << limit << " mip filter " << mip;
        }
    }
    s.mipFilter = D3DTEXF_POINT;
    s.maxMipLevel = 0;
    s.mipLodBias = 1;
    EXPECT_EQ(red(s, 0.3f, 0.3f, twoTexels), 2);
    s.mipLodBias = 0;
    float bias[kLanes];
    for (float& b : bias) b = -1;
    EXPECT_EQ(red(s, 0.3f, 0.3f, twoTexels, 0, bias), 0);
    // Linear: 2^1.5 texels per pixel lies halfway between levels 1 and 2.
    s.mipFilter = D3DTEXF_LINEAR;
    EXPECT_NEAR(red(s, 0.3f, 0.3f, powf(2, 1.5f) / 8), 1.5f, 1e-5f);
    EXPECT_NEAR(red(s, 0.3f, 0.3f, powf(2, 2.25f) / 8), 2.25f, 1e-5f);
    // The level of detail is log2 of the step to within a few millionths
    // across whole levels, on both sides of every power of two.
    for (float level = 0.0f; level <= 3.0f; level += 1.0f / 64) {
        EXPECT_NEAR(red(s, 0.3f, 0.3f, exp2f(level) / 8), level, 2e-6f) << "level " << level;
        EXPECT_NEAR(red(s, 0.3f, 0.3f, 0, exp2f(level) / 8), level, 2e-6f) << "level " << level;
    }
    EXPECT_EQ(red(s, 0.3f, 0.3f, 2.0f / 8), 1);
    EXPECT_EQ(red(s, 0.3f, 0.3f, 100.0f / 8), 3);
}

TEST(Sampler, MagnificationAndMinificationUseTheirOwnFilter) {
    Texture t = row4();
    swd3d::SamplerView s = samplerFor(t, D3DTEXF_POINT);
    s.minFilter = D3DTEXF_LINEAR;
    s.magFilter = D3DTEXF_POINT;
    EXPECT_EQ(red(s, 0.25f, 0.5f, 0.5f / 4), 2);    // half a texel per pixel: magnified
    EXPECT_EQ(red(s, 0.25f, 0.5f, 2.0f / 4), 1.5f);  // two texels per pixel: minified
    s.minFilter = D3DTEXF_POINT;
    s.magFilter = D3DTEXF_LINEAR;
    EXPECT_EQ(red(s, 0.25f, 0.5f, 0.5f / 4), 1.5f);
    EXPECT_EQ(red(s, 0.25f, 0.5f, 2.0f / 4), 2);
}

TEST(Sampler, TexelFormatsReadAsTheProgramSeesThem) {
    struct Format {
        const char* name;
        Texture texture;
        std::array<float, 4> expected;
    };
    auto v8u8 = [](int u, int v) { return uint16_t(uint8_t(int8_t(u)) | uint8_t(int8_t(v)) << 8); };
    std::vector<Format> formats;
    formats.push_back({"A8R8G8B8", std::move(Texture(D3DFMT_A8R8G8B8).level<uint32_t>(1, 1, {0x80FF4000u})),
                       {1, 64.0f / 255, 0, 128.0f / 255}});
    formats.push_back({"X8R8G8B8", std::move(Texture(D3DFMT_X8R8G8B8).level<uint32_t>(1, 1, {0x00336699u})),
                       {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}});
    formats.push_back({"V8U8 extremes", std::move(Texture(D3DFMT_V8U8).level<uint16_t>(1, 1, {v8u8(127, -128)})),
                       {1, -1, 1, 1}});
    formats.push_back({"V8U8 signed", std::move(Texture(D3DFMT_V8U8).level<uint16_t>(1, 1, {v8u8(-127, 64)})),
                       {-1, 64.0f / 127, 1, 1}});
    formats.push_back({"V8U8 zero", std::move(Texture(D3DFMT_V8U8).level<uint16_t>(1, 1, {v8u8(0, 0)})),
                       {0, 0, 1, 1}});
    formats.push_back({"R32F", std::move(Texture(D3DFMT_R32F).level<float>(1, 1, {-2.5f})), {-2.5f, 1, 1, 1}});
    formats.push_back({"G32R32F", std::move(Texture(D3DFMT_G32R32F).level<float>(1, 1, {3, 4})), {3, 4, 1, 1}});
    formats.push_back({"A32B32G32R32F",
                       std::move(Texture(D3DFMT_A32B32G32R32F).level<float>(1, 1, {5, 6, 7, 8})), {5, 6, 7, 8}});
    for (Format& f : formats) {
        SCOPED_TRACE(f.name);
        for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            auto got = sampleAt(samplerFor(f.texture, filter, D3DTADDRESS_WRAP), 0.5f, 0.5f);
            for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got[c], f.expected[c]) << "channel " << c;
        }
    }
}

// The border colour in each 8-bit format: read whole outside the texture,
// and blended half and half with the texel at the texture's edge, channels
// the format lacks included.
TEST(Sampler, BorderColourInEveryTexelFormat) {
    auto v8u8 = [](int u, int v) { return uint16_t(uint8_t(int8_t(u)) | uint8_t(int8_t(v)) << 8); };
    struct Format {
        const char* name;
        Texture texture;
        std::array<float, 4> texel;
    };
    std::vector<Format> formats;
    formats.push_back({"A8R8G8B8", std::move(Texture(D3DFMT_A8R8G8B8).level<uint32_t>(1, 1, {0x80FF4000u})),
                       {1, 64.0f / 255, 0, 128.0f / 255}});
    formats.push_back({"X8R8G8B8", std::move(Texture(D3DFMT_X8R8G8B8).level<uint32_t>(1, 1, {0x00336699u})),
                       {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}});
    formats.push_back({"V8U8", std::move(Texture(D3DFMT_V8U8).level<uint16_t>(1, 1, {v8u8(127, -128)})),
                       {1, -1, 1, 1}});
    const uint32_t border = 0x00FF8000u;
    const std::array<float, 4> seen = {1, 128.0f / 255, 0, 0};
    for (Format& f : formats) {
        SCOPED_TRACE(f.name);
        swd3d::SamplerView point = samplerFor(f.texture, D3DTEXF_POINT, D3DTADDRESS_BORDER);
        swd3d::SamplerView linear = samplerFor(f.texture, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
        point.borderColor = linear.borderColor = border;
        auto outside = sampleAt(point, -0.5f, 0.5f), edge = sampleAt(linear, 0, 0.5f);
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(outside[c], seen[c]) << "channel " << c;
            EXPECT_NEAR(edge[c], (seen[c] + f.texel[c]) / 2, 1e-6f) << "channel " << c;
        }
    }
}

TEST(Sampler, BilinearBlendsAllFourNeighbours) {
    Texture t = std::move(Texture(D3DFMT_A8R8G8B8).level<uint32_t>(2, 2, {0xFF000000u, 0xFFFF0000u,
                                                                          0xFF00FF00u, 0xFF0000FFu}));
    auto c = sampleAt(samplerFor(t, D3DTEXF_LINEAR), 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[1], 0.25f);
    EXPECT_FLOAT_EQ(c[2], 0.25f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

TEST(Sampler, MissingTextureReadsOpaqueBlack) {
    swd3d::SamplerView s;
    EXPECT_EQ(sampleAt(s, 0.5f, 0.5f), (std::array<float, 4>{0, 0, 0, 1}));
    Texture empty(D3DFMT_A8R8G8B8);
    s.texture = &empty.view;
    EXPECT_EQ(sampleAt(s, 0.5f, 0.5f), (std::array<float, 4>{0, 0, 0, 1}));
}

// A full chain from width x height down to 1 x 1 of pseudo-random texels,
// each level held in storage of exactly its size.
Texture randomChain(uint32_t format, int width, int height, uint32_t seed) {
    Texture t(format);
    const bool floats = format == D3DFMT_R32F || format == D3DFMT_G32R32F || format == D3DFMT_A32B32G32R32F;
    const int bpp = format == D3DFMT_V8U8 ? 2 : format == D3DFMT_G32R32F ? 8 : format == D3DFMT_A32B32G32R32F ? 16 : 4;
    for (int w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        std::vector<uint8_t> bytes(size_t(w * h * bpp));
        for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        if (floats) {
            // Floats in [-2, 2) rather than arbitrary bit patterns.
            for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
                const float f = float(int(bytes[i]) - 128) / 64.0f + float(bytes[i + 1]) / 16384.0f;
                memcpy(&bytes[i], &f, 4);
            }
        }
        t.storage.push_back(bytes);
        swd3d::TextureLevel& l = t.view.levels[t.view.levelCount++];
        l.data = t.storage.back().data();
        l.width = w, l.height = h, l.pitch = w * bpp;
        if (w == 1 && h == 1) break;
    }
    return t;
}

TEST(Sampler, PreparationChoosesTheWrappedLookupForTheCommonCase) {
    Texture argb = randomChain(D3DFMT_A8R8G8B8, 8, 4, 1), v8u8 = randomChain(D3DFMT_V8U8, 4, 4, 2);
    Texture r32f = randomChain(D3DFMT_A8R8G8B8, 4, 4, 3);
    r32f.view.format = D3DFMT_R32F;
    Texture odd = std::move(Texture(D3DFMT_A8R8G8B8).level<uint32_t>(3, 2, std::vector<uint32_t>(6, 0)));
    // A chain whose second level is not a power of two: only a sampler that
    // never reads it may take the wrapped lookup.
    Texture oddSecond = randomChain(D3DFMT_X8R8G8B8, 4, 4, 4);
    oddSecond.view.levels[1].width = 3;
    struct Case {
        const char* name;
        const Texture* texture;
        uint32_t minFilter, magFilter, mipFilter, addressU, addressV;
        bool wrapped;
    };
    const uint32_t L = D3DTEXF_LINEAR, P = D3DTEXF_POINT, N = D3DTEXF_NONE, W = D3DTADDRESS_WRAP;
    const Case cases[] = {
        {"trilinear A8R8G8B8", &argb, L, L, L, W, W, true},
        {"bilinear V8U8", &v8u8, L, L, N, W, W, true},
        {"anisotropic counts as linear", &v8u8, D3DTEXF_ANISOTROPIC, L, P, W, W, true},
        {"point minification", &argb, P, L, L, W, W, false},
        {"point magnification", &argb, L, P, N, W, W, false},
        {"clamped u", &argb, L, L, L, D3DTADDRESS_CLAMP, W, false},
        {"mirrored v", &argb, L, L, L, W, D3DTADDRESS_MIRROR, false},
        {"float texels", &r32f, L, L, L, W, W, false},
        {"not a power of two", &odd, L, L, N, W, W, false},
        {"odd level unused", &oddSecond, L, L, N, W, W, true},
        {"odd level read", &oddSecond, L, L, P, W, W, false},
    };
    for (const Case& c : cases) {
        swd3d::SamplerView s = samplerFor(*c.texture);
        s.minFilter = c.minFilter, s.magFilter = c.magFilter, s.mipFilter = c.mipFilter;
        s.addressU = c.addressU, s.addressV = c.addressV;
        swd3d::prepareSampler(&s);
        EXPECT_EQ(s.lookup != 0, c.wrapped) << c.name;
    }
    swd3d::SamplerView none;
    swd3d::prepareSampler(&none);
    EXPECT_EQ(none.lookup, 0);
}

// The wrapped lookup, in both processor versions, gives the general
// lookup's results bit for bit wherever it serves: across formats, mip
// filters, level limits, biases, quads at different levels, coordinates
// far outside the texture and across its edges, NaN and infinity. Each
// level's storage ends with its last texel, so a read beyond shows under
// the address sanitizer (through the baseline version's plain loads).
TEST(Sampler, WrappedLookupMatchesTheGeneralOne) {
    const bool avx2 = swd3d::processorHasAvx2();
    const float special[] = {NAN, INFINITY, -INFINITY, 1e30f, -3e9f, 1.0f, 0.0f, -0.0f, 0.999999f};
    uint32_t seed = 12345;
    auto random = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
    };
    int served = 0, rounds = 0;
    for (uint32_t format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_V8U8}) {
        for (auto size : {std::pair<int, int>{16, 16}, {32, 4}, {2, 8}}) {
            Texture t = randomChain(format, size.first, size.second, format + uint32_t(size.first));
            // A mip filter other than none and point filters between levels.
            for (uint32_t mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC}) {
                for (uint32_t maxLevel : {0u, 2u}) {
                    for (float bias : {0.0f, -0.75f, 1.5f}) {
                        SCOPED_TRACE(testing::Message() << "format " << format << " size " << size.first << "x"
                                                        << size.second << " mip " << mip << " max level "
                                                        << maxLevel << " bias " << bias);
                        swd3d::SamplerView s = samplerFor(t, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
                        s.mipFilter = mip, s.maxMipLevel = maxLevel, s.mipLodBias = bias;
                        swd3d::prepareSampler(&s);
                        ASSERT_NE(s.lookup, 0);
                        for (int round = 0; round < 200; ++round) {
                            swd3d::vf8 u, v;
                            for (int q = 0; q < kLanes; q += 4) {
                                // Steps from a fraction of a texel to the
                                // whole texture per pixel, each quad its own.
                                const float step = exp2f(random(-9, 1)), skew = random(-1, 1);
                                const float u0 = round < 20 ? special[(round + q) % 9] : random(-3, 3);
                                const float v0 = round < 20 ? special[(round + 2 * q) % 9] : random(-3, 3);
                                for (int l = 0; l < 4; ++l) {
                                    u[q + l] = u0 + float(l & 1) * step + float(l >> 1) * step * skew;
                                    v[q + l] = v0 + float(l >> 1) * step - float(l & 1) * step * skew;
                                }
                            }
                            ++rounds;
                            swd3d::vf8 general[4], wrapped[4], wide[4];
                            swd3d::sampleGeneral(s, &u, &v, nullptr, general);
                            const bool baseline = swd3d::sampleWrappedBaseline(s, &u, &v, wrapped);
                            if (avx2) {
                                ASSERT_EQ(swd3d::sampleWrappedAvx2(s, &u, &v, wide), baseline);
                                if (baseline) {
                                    ASSERT_EQ(memcmp(wide, wrapped, sizeof wide), 0) << "round " << round;
                                }
                            }
                            if (!baseline) {
                                // Only a V8U8 level one texel wide is left to the general lookup.
                                ASSERT_EQ(format, uint32_t(D3DFMT_V8U8));
                                continue;
                            }
                            ++served;
                            ASSERT_EQ(memcmp(general, wrapped, sizeof general), 0) << "round " << round;
                        }
                    }
                }
            }
        }
    }
    // Most lookups read levels at least two texels wide.
    EXPECT_GT(served, rounds * 3 / 4);
}

// The lookup prepareSampler picks for each state gives the general
// lookup's results bit for bit: every texel format, every pair of
// minification and magnification filters, every mip filter, every pair of
// address modes, sizes of powers of two and not, full mip chains and single
// levels, with the level limit and bias varied, at random coordinates,
// texel centres and edges, and NaN and infinities.
TEST(Sampler, KeyedLookupsMatchTheGeneralOne) {
    const float special[] = {NAN, INFINITY, -INFINITY, 1e30f, -3e9f, 1.0f, 0.0f, -0.0f, 0.999999f, -1.0f, 2.0f};
    constexpr int kSpecial = sizeof special / sizeof special[0];
    uint32_t seed = 777;
    auto random = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
    };
    const uint32_t formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_V8U8,
                                D3DFMT_R32F,     D3DFMT_G32R32F,  D3DFMT_A32B32G32R32F};
    const uint32_t P = D3DTEXF_POINT, L = D3DTEXF_LINEAR;
    const uint32_t filters[][2] = {{P, P}, {L, L}, {P, L}, {L, P}, {D3DTEXF_ANISOTROPIC, D3DTEXF_NONE}};
    const uint32_t mips[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR};
    struct Size {
        int width, height;
        bool chain;
    };
    const Size sizes[] = {{16, 16, true}, {5, 3, true}, {1, 8, true}, {8, 2, false}, {6, 6, false}, {1, 1, false}};
    int checked = 0, keyed = 0, config = 0;
    for (uint32_t format : formats) {
        for (const Size& size : sizes) {
            Texture t = randomChain(format, size.width, size.height, format * 31u + uint32_t(size.width));
            if (!size.chain) t.view.levelCount = 1;
            for (const auto& filter : filters) {
                for (uint32_t mip : mips) {
                    for (uint32_t addressU = D3DTADDRESS_WRAP; addressU <= D3DTADDRESS_MIRRORONCE; ++addressU) {
                        for (uint32_t addressV = D3DTADDRESS_WRAP; addressV <= D3DTADDRESS_MIRRORONCE; ++addressV) {
                            ++config;
                            swd3d::SamplerView s = samplerFor(t, filter[0], addressU);
                            s.magFilter = filter[1];
                            s.mipFilter = mip, s.addressV = addressV;
                            s.maxMipLevel = config % 5 == 0 ? 1 : 0;
                            s.mipLodBias = config % 3 == 0 ? -0.5f : config % 3 == 1 ? 0.0f : 1.25f;
                            s.borderColor = 0x80FF4020u + uint32_t(config);
                            swd3d::prepareSampler(&s);
                            if (!s.sample) continue;
                            ++keyed;
                            SCOPED_TRACE(testing::Message()
                                         << "format " << format << " size " << size.width << "x" << size.height
                                         << (size.chain ? " chain" : " one level") << " filters " << filter[0]
                                         << "/" << filter[1] << " mip " << mip << " address " << addressU << "/"
                                         << addressV << " max level " << s.maxMipLevel << " bias "
                                         << s.mipLodBias);
                            for (int round = 0; round < 12; ++round) {
                                alignas(32) float u[kLanes], v[kLanes];
                                for (int q = 0; q < kLanes; q += 4) {
                                    const float step = exp2f(random(-7, 1)), skew = random(-1, 1);
                                    float u0 = random(-2.5f, 2.5f), v0 = random(-2.5f, 2.5f);
                                    if (round < 4) {
                                        u0 = special[(round * 3 + q) % kSpecial];
                                        v0 = special[(round * 5 + q + 1) % kSpecial];
                                    } else if (round < 8) {
                                        // Texel centres and edges of the most detailed level.
                                        u0 = float(int(random(-2, 2) * float(size.width * 2))) /
                                             float(size.width * 2);
                                        v0 = float(int(random(-2, 2) * float(size.height * 2))) /
                                             float(size.height * 2);
                                    }
                                    for (int l = 0; l < 4; ++l) {
                                        u[q + l] = u0 + float(l & 1) * step + float(l >> 1) * step * skew;
                                        v[q + l] = v0 + float(l >> 1) * step - float(l & 1) * step * skew;
                                    }
                                }
                                alignas(32) float general[4][kLanes], specialised[4][kLanes];
                                const swd3d::vf8 uv = swd3d::load8(u), vv = swd3d::load8(v);
                                swd3d::sampleGeneral(s, &uv, &vv, nullptr, reinterpret_cast<swd3d::vf8*>(general));
                                s.sample(s, u, v, &specialised[0][0]);
                                ++checked;
                                ASSERT_EQ(memcmp(general, specialised, sizeof general), 0)
                                    << "round " << round << " u " << u[0] << " v " << v[0];
                            }
                        }
                    }
                }
            }
        }
    }
    // Where the processor has AVX2, every state with texels has a keyed
    // lookup; elsewhere only those the wrapped lookup serves.
    if (swd3d::processorHasAvx2()) {
        EXPECT_EQ(keyed, config);
    }
    EXPECT_GT(checked, 0);
}

// texld, texldp and texldb inside a pixel program.
TEST(Sampler, TexldVariantsInAPixelProgram) {
    Texture t = chain();
    swd3d::SamplerView samplers[swd3d::kMaxSamplers];
    samplers[2] = samplerFor(t, D3DTEXF_POINT, D3DTADDRESS_WRAP);
    samplers[2].mipFilter = D3DTEXF_POINT;
    for (uint32_t controls : {0u, TEXLD_PROJECT, TEXLD_BIAS}) {
        SCOPED_TRACE(controls);
        std::string error;
        auto program = translate(Assembler(true, 2, 0)
                                     .dclTexture(0)
                                     .dclSampler(2)
                                     .op(OP_TEX, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0), src(REG_SAMPLER, 2)},
                                         controls)
                                     .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0)})
                                     .end(),
                                 &error);
        ASSERT_TRUE(program) << error;
        // One texel of level 0 per pixel and w = 2: texldb adds two levels;
        // texldp divides by w coordinates given four times larger, which
        // leaves two texels per pixel (level 1).
        swd3d::PixelInputs in{};
        for (int l = 0; l < kLanes; ++l) {
            in.texcoord[0].v[0][l] = 0.25f + float(l & 1) / 8;
            in.texcoord[0].v[1][l] = 0.25f + float((l >> 1) & 1) / 8;
            in.texcoord[0].v[3][l] = 2;
        }
        if (controls == TEXLD_PROJECT)
            for (int l = 0; l < kLanes; ++l)
                for (int c = 0; c < 2; ++c) in.texcoord[0].v[c][l] *= 4;  // 2 texels per pixel after /w
        swd3d::PixelOutputs out{};
        float constants[swd3d::kPixelConstants][4] = {};
        swd3d::runPixelProgram(*program, constants, samplers, in, &out, 0xFF);
        float want = controls == TEXLD_BIAS ? 2 : controls == TEXLD_PROJECT ? 1 : 0;
        for (int l = 0; l < kLanes; ++l) EXPECT_EQ(out.color[0].v[0][l], want) << "lane " << l;
    }
}

}  // namespace

// The specialised output paths against the general ones: random sequences
// of draws under random depth, stencil, alpha-test, blend and write-mask
// states, run once through the versions the draws' keys choose and once
// through the general versions, which read every function and operation
// from the state. Every bit of colour, depth and stencil must agree.
#include <random>
#include <string>

#include "d3d9/src/output_key.h"
#include "device_fixture.h"

namespace devicetest {
namespace {

// Not a multiple of the 8 x 8 blocks or of the tiles, so blocks and tiles
// cut by the edges are drawn too.
constexpr int kWidth = 45, kHeight = 37;

class OutputPathsTest : public DeviceTest {
protected:
    void SetUp() override {
        create(kWidth, kHeight);
        usePrograms(colorPixelProgram());
    }
    void TearDown() override {
        swd3d::useReferenceOutputPaths(false);
        DeviceTest::TearDown();
    }

    // What one run leaves after each round: colour then depth-stencil.
    struct Snapshot {
        std::vector<DWORD> color, depthStencil;
        std::string states;  // the last round's states, to name a difference
    };

    static DWORD pick(std::mt19937& random, std::initializer_list<DWORD> values) {
        return values.begin()[std::uniform_int_distribution<size_t>(0, values.size() - 1)(random)];
    }
    static DWORD between(std::mt19937& random, DWORD low, DWORD high) {
        return std::uniform_int_distribution<DWORD>(low, high)(random);
    }

    void set(D3DRENDERSTATETYPE state, DWORD value, std::string* log) {
        device->SetRenderState(state, value);
        *log += std::to_string(int(state)) + "=" + std::to_string(value) + " ";
    }

    // Random output states, each often at the value that switches a stage
    // off or makes a mask full, so the cheap cases come up as well.
    void randomStates(std::mt19937& r, std::string* log) {
        set(D3DRS_ZENABLE, between(r, 0, 3) != 0 ? D3DZB_TRUE : D3DZB_FALSE, log);
        set(D3DRS_ZWRITEENABLE, between(r, 0, 1), log);
        set(D3DRS_ZFUNC, between(r, D3DCMP_NEVER, D3DCMP_ALWAYS), log);
        set(D3DRS_STENCILENABLE, between(r, 0, 3) != 0, log);
        set(D3DRS_TWOSIDEDSTENCILMODE, between(r, 0, 1), log);
        const D3DRENDERSTATETYPE sides[2][4] = {
            {D3DRS_STENCILFUNC, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS},
            {D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS}};
        for (const auto& side : sides) {
            set(side[0], between(r, 0, 2) == 0 ? DWORD(D3DCMP_ALWAYS) : between(r, D3DCMP_NEVER, D3DCMP_ALWAYS), log);
            for (int op = 1; op < 4; ++op)
                set(side[op],
                    between(r, 0, 2) == 0 ? DWORD(D3DSTENCILOP_KEEP) : between(r, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR),
                    log);
        }
        set(D3DRS_STENCILREF, between(r, 0, 3) == 0 ? pick(r, {0, 255}) : between(r, 0, 255), log);
        set(D3DRS_STENCILMASK, between(r, 0, 1) == 0 ? 0xFF : between(r, 0, 255), log);
        set(D3DRS_STENCILWRITEMASK, pick(r, {0xFF, 0xFF, 0, between(r, 0, 255)}), log);
        set(D3DRS_ALPHATESTENABLE, between(r, 0, 3) == 0, log);
        set(D3DRS_ALPHAFUNC, between(r, D3DCMP_NEVER, D3DCMP_ALWAYS), log);
        set(D3DRS_ALPHAREF, between(r, 0, 255), log);
        set(D3DRS_ALPHABLENDENABLE, between(r, 0, 1), log);
        // Often one of the common pairs of factors by ADD, and then often
        // the same for alpha, set apart or not; else any factors and
        // operations, BOTHSRCALPHA and BOTHINVSRCALPHA among them.
        const DWORD common[][2] = {{D3DBLEND_ONE, D3DBLEND_ONE},          {D3DBLEND_ONE, D3DBLEND_ZERO},
                                   {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
                                   {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},     {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO}};
        auto factor = [&] { return between(r, D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR); };
        auto op = [&] { return between(r, D3DBLENDOP_ADD, D3DBLENDOP_MAX); };
        const bool usual = between(r, 0, 2) != 0;
        const DWORD* pair = common[between(r, 0, sizeof common / sizeof common[0] - 1)];
        const DWORD src = usual ? pair[0] : factor(), dest = usual ? pair[1] : factor();
        const DWORD blendOp = usual ? DWORD(D3DBLENDOP_ADD) : op();
        set(D3DRS_SRCBLEND, src, log);
        set(D3DRS_DESTBLEND, dest, log);
        set(D3DRS_BLENDOP, blendOp, log);
        set(D3DRS_SEPARATEALPHABLENDENABLE, between(r, 0, 1), log);
        const bool sameAlpha = between(r, 0, 1) == 0;
        set(D3DRS_SRCBLENDALPHA, sameAlpha ? src : factor(), log);
        set(D3DRS_DESTBLENDALPHA, sameAlpha ? dest : factor(), log);
        set(D3DRS_BLENDOPALPHA, sameAlpha ? blendOp : op(), log);
        set(D3DRS_BLENDFACTOR, between(r, 0, 0xFFFFFFFFu), log);
        set(D3DRS_COLORWRITEENABLE, pick(r, {0xF, 0xF, 0x7, between(r, 0, 15)}), log);
    }

    // Triangles of both windings, from slivers to ones larger than the
    // target, flat or sloped in depth, with colours of any alpha.
    std::vector<Vertex> randomTriangles(std::mt19937& r, int count) {
        std::uniform_real_distribution<float> position(-1.6f, 1.6f), depth(0.0f, 1.0f);
        std::vector<Vertex> v;
        for (int t = 0; t < count; ++t) {
            const bool flat = between(r, 0, 2) == 0;
            const float z = depth(r);
            for (int k = 0; k < 3; ++k) {
                Vertex x = at(position(r), position(r), flat ? z : depth(r));
                x.color = between(r, 0, 0xFFFFFFFFu);
                v.push_back(x);
            }
        }
        return v;
    }

    void drawList(D3DPRIMITIVETYPE type, const std::vector<Vertex>& vertices) {
        IDirect3DVertexBuffer9* vb = vertexBuffer(vertices.data(), UINT(vertices.size() * sizeof(Vertex)));
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        const UINT count = UINT(type == D3DPT_TRIANGLELIST ? vertices.size() / 3
                                : type == D3DPT_LINELIST  ? vertices.size() / 2
                                                          : vertices.size());
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitive(type, 0, count), D3D_OK);
        device->EndScene();
    }

    std::vector<Snapshot> run(bool reference, uint32_t seed, int rounds) {
        swd3d::useReferenceOutputPaths(reference);
        std::mt19937 r(seed);
        std::vector<Snapshot> out;
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        for (int round = 0; round < rounds; ++round) {
            Snapshot s;
            // A cleared surface, then depths and stencil values laid down
            // by a few draws, so blocks hold one value, several, or a mix.
            device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, between(r, 0, 0xFFFFFFFFu),
                          std::uniform_real_distribution<float>(0.0f, 1.0f)(r), pick(r, {0, 255, between(r, 0, 255)}));
            for (int draw = 0; draw < 4; ++draw) {
                s.states.clear();
                randomStates(r, &s.states);
                const std::vector<Vertex> vertices = randomTriangles(r, int(between(r, 1, 6)));
                // Mostly triangles; lines and points take the same paths.
                const D3DPRIMITIVETYPE type = D3DPRIMITIVETYPE(pick(r, {D3DPT_TRIANGLELIST, D3DPT_TRIANGLELIST,
                                                                        D3DPT_TRIANGLELIST, D3DPT_LINELIST,
                                                                        D3DPT_POINTLIST}));
                drawList(type, vertices);
            }
            s.color = readAll(target);
            s.depthStencil = readAll(depth);
            out.push_back(s);
        }
        swd3d::useReferenceOutputPaths(false);
        return out;
    }
};

TEST_F(OutputPathsTest, SpecialisedPathsAgreeWithTheGeneralOnesBitForBit) {
    const int rounds = 200;
    for (uint32_t seed : {1u, 2u, 3u}) {
        const std::vector<Snapshot> general = run(true, seed, rounds);
        const std::vector<Snapshot> fast = run(false, seed, rounds);
        ASSERT_EQ(general.size(), fast.size());
        for (size_t n = 0; n < general.size(); ++n) {
            ASSERT_EQ(general[n].color, fast[n].color) << "seed " << seed << " round " << n << ", last states "
                                                       << general[n].states;
            ASSERT_EQ(general[n].depthStencil, fast[n].depthStencil)
                << "seed " << seed << " round " << n << ", last states " << general[n].states;
        }
    }
}

// The key tells apart what the output path depends on and nothing else.
TEST(OutputKeyTest, HoldsEachFieldApartAndIgnoresValues) {
    swd3d::OutputState base;
    base.depthTest = true;
    base.depthWrite = true;
    base.depthFunc = D3DCMP_LESSEQUAL;
    const swd3d::OutputKeyInputs inputs;
    const swd3d::OutputKey key = swd3d::outputKeyOf(base, inputs);
    EXPECT_TRUE(key.depthTest());
    EXPECT_TRUE(key.depthWrite());
    EXPECT_EQ(key.depthFunc(), DWORD(D3DCMP_LESSEQUAL));
    EXPECT_EQ(key.colorWriteMask(), 0xFu);
    EXPECT_FALSE(key.twoSided());

    // Values the code reads from the state leave the key as it is.
    swd3d::OutputState values = base;
    values.stencilRef = 77;
    values.alphaRef = 3;
    values.blendFactor = 0x12345678;
    values.stencilMask = 0xF0;  // not full either way
    swd3d::OutputState other = base;
    other.stencilMask = 0x0F;
    EXPECT_EQ(swd3d::outputKeyOf(values, inputs), swd3d::outputKeyOf(other, inputs));

    // Each decision changes it, and reads back as set.
    swd3d::OutputState s = base;
    s.stencil = true;
    s.back.depthFailOp = D3DSTENCILOP_DECR;
    s.front.depthFailOp = D3DSTENCILOP_INCR;
    s.front.func = D3DCMP_GREATEREQUAL;
    s.stencilWriteMask = 0;
    s.blend = true;
    s.destBlendAlpha = D3DBLEND_INVBLENDFACTOR;
    s.blendOpAlpha = D3DBLENDOP_MAX;
    s.alphaTest = true;
    s.alphaFunc = D3DCMP_NEVER;
    s.colorWriteMask = 0x5;
    const swd3d::OutputKey k = swd3d::outputKeyOf(s, inputs);
    EXPECT_NE(k, key);
    EXPECT_TRUE(k.stencil());
    EXPECT_TRUE(k.twoSided());
    EXPECT_EQ(k.side(false).func, D3DCMP_GREATEREQUAL);
    EXPECT_EQ(k.side(false).depthFailOp, D3DSTENCILOP_INCR);
    EXPECT_EQ(k.side(true).depthFailOp, D3DSTENCILOP_DECR);
    EXPECT_EQ(k.side(true).func, D3DCMP_ALWAYS);
    EXPECT_TRUE(k.stencilWriteMaskZero());
    EXPECT_FALSE(k.stencilWriteMaskFull());
    EXPECT_TRUE(k.stencilReadMaskFull());
    EXPECT_TRUE(k.blend());
    EXPECT_EQ(k.destBlendAlpha(), DWORD(D3DBLEND_INVBLENDFACTOR));
    EXPECT_EQ(k.blendOpAlpha(), DWORD(D3DBLENDOP_MAX));
    EXPECT_EQ(k.srcBlend(), DWORD(D3DBLEND_ONE));
    EXPECT_TRUE(k.alphaTest());
    EXPECT_EQ(k.alphaFunc(), DWORD(D3DCMP_NEVER));
    EXPECT_EQ(k.colorWriteMask(), 0x5u);
    // The depth fields are where they were.
    EXPECT_EQ(k.depthFunc(), DWORD(D3DCMP_LESSEQUAL));
    EXPECT_TRUE(k.depthWrite());
}

}  // namespace
}  // namespace devicetest

// The same frame must come out bit for bit the same whatever the number of
// worker threads.
#include <stdlib.h>

#include <random>

#include "device_fixture.h"

namespace devicetest {
namespace {

class ThreadsTest : public DeviceTest {
protected:
    void SetUp() override {}

    // Renders a busy scene on a 200 x 150 target (several tiles, partial ones
    // at the edges) and returns the colour and depth-stencil contents.
    std::vector<DWORD> render(const char* threads) {
        setenv("VELMORA_THREADS", threads, 1);
        create(200, 150);
        unsetenv("VELMORA_THREADS");
        usePrograms(colorPixelProgram());
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> coordinate(-1.6f, 1.6f), depthValue(0.0f, 1.0f),
            wValue(0.5f, 2.0f);
        // Two draws, each with enough triangles that vertex shading, set-up
        // and binning are split over workers.
        std::vector<Vertex> draws[2];
        for (std::vector<Vertex>& v : draws) {
            for (int i = 0; i < 3 * 3000; ++i) {
                float w = wValue(random);
                Vertex vertex = at(coordinate(random) * w, coordinate(random) * w, depthValue(random) * w, w);
                vertex.color = random();
                v.push_back(vertex);
            }
        }
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
        device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040, 1.0f, 128);
        drawTriangles(draws[0]);
        // A partial clear between the draws must land between them in every
        // tile it covers.
        D3DRECT band = {30, 20, 170, 90};
        device->Clear(1, &band, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF605040, 1.0f, 7);
        // The second draw is indexed, its vertices in reverse order, so its
        // vertices are shaded apart from its set-up.
        std::vector<uint16_t> indices(draws[1].size());
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(indices.size() - 1 - i);
        IDirect3DIndexBuffer9* ib = nullptr;
        EXPECT_EQ(device->CreateIndexBuffer(UINT(2 * indices.size()), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_DEFAULT, &ib, NULL),
                  D3D_OK);
        keep(ib);
        void* p = nullptr;
        ib->Lock(0, 0, &p, 0);
        memcpy(p, indices.data(), 2 * indices.size());
        ib->Unlock();
        IDirect3DVertexBuffer9* vb = vertexBuffer(draws[1].data(), UINT(draws[1].size() * sizeof(Vertex)));
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device->SetIndices(ib);
        device->BeginScene();
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(draws[1].size()), 0,
                                     UINT(indices.size() / 3));
        device->EndScene();
        std::vector<DWORD> out = readAll(target);
        std::vector<DWORD> depthStencil = readAll(depth);
        out.insert(out.end(), depthStencil.begin(), depthStencil.end());
        destroy();
        return out;
    }
};

TEST_F(ThreadsTest, OneThreadAndManyRenderIdentically) {
    std::vector<DWORD> serial = render("1");
    std::vector<DWORD> parallel = render("7");
    ASSERT_EQ(serial.size(), parallel.size());
    size_t differing = 0;
    for (size_t i = 0; i < serial.size(); ++i) differing += serial[i] != parallel[i];
    EXPECT_EQ(differing, 0u);
    int drawn = 0;
    for (size_t i = 0; i < 200 * 150; ++i) drawn += serial[i] != 0xFF203040u;
    EXPECT_GT(drawn, 200 * 150 / 2);
}

// A frame holds a bounded number of pieces of draws; past that it runs what
// it has and goes on, even in the middle of a draw. Every draw must still
// land once, in order: each square adds one to the stencil, and each draw
// writes its number as the colour.
TEST_F(ThreadsTest, DrawsBeyondWhatAFrameHoldsLandOnceAndInOrder) {
    setenv("VELMORA_THREADS", "3", 1);
    create(kSize, kSize);
    unsetenv("VELMORA_THREADS");
    usePrograms(constantColorPixelProgram());
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    clear(0xFF000000, 1.0f, 0);
    // Small draws of one square each nearly fill the frame; the last draw,
    // of many squares in several pieces, crosses its end.
    const int smallDraws = 4090, squares = 1500;
    std::vector<Vertex> square = rect(4, 4, 12, 12), many;
    for (int i = 0; i < squares; ++i) many.insert(many.end(), square.begin(), square.end());
    IDirect3DVertexBuffer9* vb = vertexBuffer(many.data(), UINT(many.size() * sizeof(Vertex)));
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->BeginScene();
    for (int i = 0; i <= smallDraws; ++i) {
        setColor(float(i & 0xFF) / 255.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, i < smallDraws ? 2 : 2 * squares), D3D_OK);
    }
    device->EndScene();
    EXPECT_EQ(read(target, 8, 8), 0xFF000000u | DWORD(smallDraws & 0xFF) << 16);
    EXPECT_EQ(read(depth, 8, 8) & 0xFF, DWORD((smallDraws + squares) & 0xFF));
    EXPECT_EQ(read(depth, 2, 2) & 0xFF, 0u);
    destroy();
}

}  // namespace
}  // namespace devicetest

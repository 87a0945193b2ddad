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
        drawTriangles(draws[1]);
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

}  // namespace
}  // namespace devicetest

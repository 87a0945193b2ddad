// Draws are recorded and run when the frame is flushed (at Present, at a
// lock, at a change of targets). Whatever the application does with the
// buffers, textures and programs of a recorded draw in between must not
// change what the draw reads, nor let it read outside them.
#include <functional>
#include <initializer_list>

#include "device_fixture.h"

namespace devicetest {
namespace {

// The pieces of a textured, indexed draw, made and bound by hand so that
// the test can let go of them before the draw runs.
struct DrawPieces {
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* vertexProgram = nullptr;
    IDirect3DPixelShader9* pixelProgram = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;

    void releaseAll() {
        for (IUnknown* object : std::initializer_list<IUnknown*>{declaration, vertexProgram, pixelProgram,
                                                                 vertices, indices, texture})
            object->Release();
    }
};

class RecordedDrawTest : public DeviceTest {
protected:
    static constexpr DWORD kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

    int pixelsOf(DWORD color) {
        int count = 0;
        for (DWORD pixel : readAll(target)) count += pixel == color;
        return count;
    }

    // A full-target rectangle as two indexed triangles, sampling a 1 x 1
    // red texture, everything bound.
    DrawPieces bindTexturedRectangle() {
        DrawPieces p;
        static const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 32, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            D3DDECL_END()};
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &p.declaration), D3D_OK);
        EXPECT_EQ(device->CreateVertexShader(passThroughVertexProgram().data(), &p.vertexProgram), D3D_OK);
        EXPECT_EQ(device->CreatePixelShader(texturePixelProgram().data(), &p.pixelProgram), D3D_OK);
        std::vector<Vertex> v = rect(0, 0, kSize, kSize);
        v.erase(v.begin() + 3, v.begin() + 5);  // a, b, c, d
        EXPECT_EQ(device->CreateVertexBuffer(UINT(v.size() * sizeof(Vertex)), 0, 0, D3DPOOL_DEFAULT, &p.vertices,
                                             NULL),
                  D3D_OK);
        write(p.vertices, v.data(), v.size() * sizeof(Vertex));
        const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
        EXPECT_EQ(device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &p.indices, NULL),
                  D3D_OK);
        write(p.indices, indices, sizeof indices);
        EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p.texture, NULL), D3D_OK);
        fill(p.texture, kRed);
        device->SetVertexDeclaration(p.declaration);
        device->SetVertexShader(p.vertexProgram);
        device->SetPixelShader(p.pixelProgram);
        device->SetStreamSource(0, p.vertices, 0, sizeof(Vertex));
        device->SetIndices(p.indices);
        device->SetTexture(0, p.texture);
        return p;
    }

    void drawRectangle() {
        device->BeginScene();
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        device->EndScene();
    }

    template <class Buffer>
    static void write(Buffer* buffer, const void* data, size_t bytes) {
        void* p = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &p, 0), D3D_OK);
        memcpy(p, data, bytes);
        buffer->Unlock();
    }

    static void fill(IDirect3DTexture9* texture, DWORD color) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, NULL, 0), D3D_OK);
        memcpy(locked.pBits, &color, 4);
        texture->UnlockRect(0);
    }
};

// Every object of a recorded draw unbound and released before Present: the
// device keeps them until the draw has run.
TEST_F(RecordedDrawTest, EverythingADrawUsesMayBeReleasedBeforeItRuns) {
    for (bool unbind : {false, true}) {
        SCOPED_TRACE(unbind ? "unbound, then released" : "released while bound, then replaced");
        clear(kBlack);
        DrawPieces p = bindTexturedRectangle();
        drawRectangle();
        if (unbind) {
            device->SetTexture(0, NULL);
            device->SetStreamSource(0, NULL, 0, 0);
            device->SetIndices(NULL);
            device->SetVertexDeclaration(NULL);
            device->SetVertexShader(NULL);
            device->SetPixelShader(NULL);
            p.releaseAll();
        } else {
            p.releaseAll();
            DrawPieces other = bindTexturedRectangle();
            other.releaseAll();
        }
        EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
        EXPECT_EQ(pixelsOf(kRed), kSize * kSize);
    }
}

// A lock after a draw runs the draw first: what the application then
// writes does not reach it.
TEST_F(RecordedDrawTest, LocksAfterADrawLeaveItWhatItSaw) {
    struct Case {
        const char* name;
        std::function<void(DrawPieces&)> change;
    };
    const Case cases[] = {
        {"vertices moved off the target",
         [](DrawPieces& p) {
             std::vector<Vertex> far(4, at(5, 5));
             write(p.vertices, far.data(), far.size() * sizeof(Vertex));
         }},
        {"indices made degenerate",
         [](DrawPieces& p) {
             const uint16_t zeros[6] = {};
             write(p.indices, zeros, sizeof zeros);
         }},
        {"texture turned green", [](DrawPieces& p) { fill(p.texture, kGreen); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear(kBlack);
        DrawPieces p = bindTexturedRectangle();
        drawRectangle();
        c.change(p);
        EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
        EXPECT_EQ(pixelsOf(kRed), kSize * kSize);
        device->SetTexture(0, NULL);
        device->SetStreamSource(0, NULL, 0, 0);
        device->SetIndices(NULL);
        p.releaseAll();
    }
}

// Indices rewritten through a lock held over the draw reach it unchecked:
// those that name vertices outside what the draw checked and shaded drop
// their triangles, and nothing outside the draw's vertices is read.
TEST_F(RecordedDrawTest, IndicesRewrittenUnderAHeldLockStayInsideTheDraw) {
    clear(kBlack);
    DrawPieces p = bindTexturedRectangle();
    void* held = nullptr;
    ASSERT_EQ(p.indices->Lock(0, 0, &held, 0), D3D_OK);
    drawRectangle();
    // The first triangle now names vertices far past the four drawn; the
    // second stays as it was.
    const uint16_t stray[3] = {0xFFFF, 0x8000, 7};
    memcpy(held, stray, sizeof stray);
    p.indices->Unlock();
    EXPECT_EQ(device->Present(NULL, NULL, NULL, NULL), D3D_OK);
    const int red = pixelsOf(kRed);
    EXPECT_GT(red, 0);
    EXPECT_LT(red, kSize * kSize);
    EXPECT_EQ(red + pixelsOf(kBlack), kSize * kSize);
    device->SetTexture(0, NULL);
    device->SetStreamSource(0, NULL, 0, 0);
    device->SetIndices(NULL);
    p.releaseAll();
}

}  // namespace
}  // namespace devicetest

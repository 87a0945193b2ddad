// The owner of the output window and the Direct3D 9 device, with the small
// per-frame services every pass uses.
#ifndef VELMORA_RENDER_RENDERER_H
#define VELMORA_RENDER_RENDERER_H

#include <d3d9.h>
#include <windows.h>

class Renderer {
public:
    // Creates the window and the device; afterwards geometryBytes is 0.
    void init(int width, int height);
    bool createWindow(int width, int height);
    bool createDevice();

    IDirect3DDevice9* getDevice();

    // Handles every message waiting in the queue, without waiting for more.
    void pumpMessages();
    void clear(D3DCOLOR color, DWORD stencil);
    void clearStencil(DWORD stencil);
    void beginScene();
    void endScene();
    void present();

    // Static geometry: a write-only buffer filled once from data.
    IDirect3DVertexBuffer9* createVertexBuffer(const void* data, int count, int stride);
    IDirect3DIndexBuffer9* createIndexBuffer(const void* data, int count);

    // Mip-mapped textures from a 32-bit image; both overwrite the image.
    IDirect3DTexture9* createDiffuseMap(unsigned int* pixels, int width, int height);
    IDirect3DTexture9* createNormalMap(unsigned int* pixels, int width, int height);

    IDirect3D9* direct3d;
    IDirect3DDevice9* device;
    HWND window;
    int geometryBytes;
    IDirect3DSurface9* backBuffer;
    IDirect3DSurface9* depthSurface;
};

#endif  // VELMORA_RENDER_RENDERER_H

// The software Direct3D 9 device. State setters keep the current state;
// draws are checked and recorded, with a snapshot of the state they use,
// into the draw queue. When the frame is presented, or a surface or texture
// the recorded work uses is read or changed, the queue shades, sets up and
// bins its draws into the frame, and the tile runner draws the frame tile by
// tile on the worker pool.
#ifndef VELMORA_PLATFORM_D3D9_DEVICE_H
#define VELMORA_PLATFORM_D3D9_DEVICE_H

#include <memory>
#include <vector>

#include "d3d9.h"
#include "d3d9/src/com_object.h"
#include "d3d9/src/draw_queue.h"
#include "d3d9/src/frame.h"
#include "d3d9/src/tile_runner.h"
#include "d3d9/src/limits.h"
#include "d3d9/src/profile.h"
#include "d3d9/src/resources.h"
#include "d3d9/src/state.h"
#include "d3d9/src/vertex_stage.h"
#include "d3d9/src/workers.h"

namespace swd3d {

// The capabilities this device reports, for IDirect3D9 and the device alike.
void fillDeviceCaps(D3DCAPS9* caps);

struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

class Device final : public ComObject<IDirect3DDevice9> {
public:
    // Creates a device for a window; the window may be null (a headless
    // target of 640 x 480 unless the parameters name a size).
    static HRESULT create(HWND window, D3DPRESENT_PARAMETERS* parameters, Device** device);

    // ---- IDirect3DDevice9 ----
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect,
                                      HWND destWindowOverride, const RGNDATA* dirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool,
                                                  IDirect3DVolumeTexture9** volumeTexture,
                                                  HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture,
                                                HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** vertexBuffer,
                                                 HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DIndexBuffer9** indexBuffer,
                                                HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample,
                                                 DWORD multisampleQuality, BOOL lockable,
                                                 IDirect3DSurface9** surface,
                                                 HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE multiSample,
                                                        DWORD multisampleQuality, BOOL discard,
                                                        IDirect3DSurface9** surface,
                                                        HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                  IDirect3DSurface9* destSurface) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** target) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                    float z, DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                              DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                              DWORD* value) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                            UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                                   UINT minVertexIndex, UINT numVertices,
                                                   UINT startIndex, UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                                     UINT numVertices, UINT primitiveCount,
                                                     const void* indexData, D3DFORMAT indexFormat,
                                                     const void* vertexData, UINT stride) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** decl) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function,
                                                 IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT start, const float* data,
                                                       UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer,
                                              UINT offset, UINT stride) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function,
                                                IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT start, const float* data,
                                                      UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;

    // ---- For the device's own objects ----
    // Runs everything recorded so far and waits for it; with a copy, the
    // frame's colour is copied there tile by tile as it is finished.
    void flush(const ColorCopy* copy = nullptr);
    // Children (resources) keep the device's storage alive after the
    // application's last reference is gone.
    void retainChild() { ++children_; }
    void releaseChild();

private:
    Device(HWND window, const D3DPRESENT_PARAMETERS& parameters, int width, int height);
    ~Device() override;
    void destroy() override;

    // Replaces a bound object, keeping the old one alive while recorded work
    // may still use it.
    template <class T>
    void bind(T*& slot, T* object);
    void retire(IUnknown* object);
    void releasePins();
    void unbindAll();
    // Starts the frame on the current targets, flushing first if recorded
    // work was made for other targets.
    void prepareFrame();
    PixelRect viewportRect() const;
    // The viewport, and the scissor rectangle when the scissor test is on:
    // the pixels a draw or a Clear may change.
    PixelRect writableRect() const;

    // Checks what every draw needs and fills the fetch plan for the
    // vertices first .. last.
    HRESULT prepareDraw(uint32_t first, uint32_t last, FetchPlan* plan);
    // Records the pixel-stage state of a draw; false when the draw can have
    // no effect at all.
    bool recordDrawState(uint32_t* index, VertexLayout* layout);
    // The indices of an indexed draw, checked to name vertices in range.
    struct IndexSource {
        const uint8_t* data;
        int size;  // bytes per index
        INT base;
    };
    // Records a draw of vertices first .. last; indices null for a draw
    // without them. Any primitive type: points and lines are set up into
    // the same lists as triangles.
    HRESULT drawTriangles(D3DPRIMITIVETYPE type, UINT primitiveCount, uint32_t first, uint32_t last,
                          const IndexSource* indices);
    // A new buffer holding a copy of the application's memory, for the draws
    // from it; null when it cannot be made.
    IDirect3DVertexBuffer9* userVertices(const void* data, uint64_t bytes);
    IDirect3DIndexBuffer9* userIndices(const void* data, uint64_t bytes, D3DFORMAT format);

    HWND window_;
    D3DPRESENT_PARAMETERS parameters_;
    Surface* backBuffer_ = nullptr;
    Surface* autoDepthStencil_ = nullptr;
    Surface* renderTarget_ = nullptr;
    Surface* depthStencil_ = nullptr;
    D3DVIEWPORT9 viewport_{};
    bool inScene_ = false;
    RECT scissor_ = {};
    // With D3DSWAPEFFECT_COPY: what the window shows, kept between presents
    // so that a present of a rectangle leaves the rest as it was.
    std::vector<uint32_t> shown_;
    int shownWidth_ = 0, shownHeight_ = 0;
    void presentCopy(HWND window, const RECT* sourceRect, const RECT* destRect);

    RenderStates renderStates_;
    SamplerStates samplerStates_[kMaxSamplers];
    IDirect3DBaseTexture9* textures_[kMaxTextureStages] = {};
    const TextureView* textureViews_[kMaxTextureStages] = {};
    VertexDeclaration* declaration_ = nullptr;
    VertexProgram* vertexProgram_ = nullptr;
    PixelProgram* pixelProgram_ = nullptr;
    StreamBinding streams_[kMaxStreams];
    IndexBuffer* indices_ = nullptr;
    alignas(32) float vertexConstants_[kVertexConstants][4] = {};
    alignas(32) float pixelConstants_[kPixelConstants][4] = {};
    // Integer and boolean constants (16 of each), as the programs' flow
    // control reads them.
    int vertexIntConstants_[kIntConstants][4] = {};
    int pixelIntConstants_[kIntConstants][4] = {};
    BOOL vertexBoolConstants_[kBoolConstants] = {};
    BOOL pixelBoolConstants_[kBoolConstants] = {};
    // The vertex program the draw being made runs (its flow resolved).
    const ShaderProgram* drawProgram_ = nullptr;

    // Whether the pixel constants or samplers changed since the last draw
    // took a copy of them, and where that copy is.
    bool pixelConstantsDirty_ = true;
    bool samplersDirty_ = true;
    uint32_t constantBlock_ = 0;
    uint32_t samplerBlock_ = 0;

    std::unique_ptr<WorkerPool> workers_;
    // Timing of the device's phases when VELMORA_PROFILE asks for it.
    std::unique_ptr<Profile> profile_;
    Frame frame_;
    // Objects unbound while recorded work may still read them.
    std::vector<IUnknown*> pins_;
    // The draws waiting for their vertices and set-up.
    DrawQueue queue_;
    // Draws the frame's tiles.
    TileRunner tiles_;

    int children_ = 0;
    bool released_ = false;
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_DEVICE_H

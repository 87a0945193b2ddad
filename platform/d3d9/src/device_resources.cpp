// Resource creation on the device.
#include <string.h>

#include <string>

#include "d3d9/src/device.h"

namespace swd3d {
namespace {

bool validSize(UINT width, UINT height) {
    return width > 0 && height > 0 && width <= UINT(kMaxSurfaceSize) && height <= UINT(kMaxSurfaceSize);
}

}  // namespace

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (sharedHandle != nullptr || !validSize(width, height) || !Texture::isSupportedFormat(format))
        return D3DERR_INVALIDCALL;
    // A full chain adds a third to the top level.
    if (uint64_t(width) * height * Texture::bytesPerTexel(format) / 3 * 4 > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    // Render-target and depth textures are not offered by this device.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    int full = Texture::fullChainLength(int(width), int(height));
    if (levels == 0 || levels > UINT(full)) {
        if (levels > UINT(full)) return D3DERR_INVALIDCALL;
        levels = UINT(full);
    }
    *texture = new Texture(this, int(width), int(height), int(levels), format, usage, pool);
    return D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture,
                                    HANDLE* sharedHandle) {
    if (volumeTexture == nullptr) return D3DERR_INVALIDCALL;
    *volumeTexture = nullptr;
    if (sharedHandle != nullptr || !validSize(width, height) || depth == 0 || depth > UINT(kMaxSurfaceSize) ||
        !Texture::isSupportedFormat(format) || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    // A full chain adds at most a seventh to the top level.
    if (uint64_t(width) * height * depth * Texture::bytesPerTexel(format) / 7 * 8 > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    const int full = Texture::fullChainLength(int(width), int(height), int(depth));
    if (levels > UINT(full)) return D3DERR_INVALIDCALL;
    if (levels == 0) levels = UINT(full);
    *volumeTexture = new VolumeTexture(this, int(width), int(height), int(depth), int(levels), format, usage, pool);
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) {
    if (cubeTexture == nullptr) return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    if (sharedHandle != nullptr || !validSize(edgeLength, edgeLength) || !Texture::isSupportedFormat(format) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    // Six faces, each with a chain that adds a third.
    if (uint64_t(edgeLength) * edgeLength * Texture::bytesPerTexel(format) * 6 / 3 * 4 > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    const int full = Texture::fullChainLength(int(edgeLength), int(edgeLength));
    if (levels > UINT(full)) return D3DERR_INVALIDCALL;
    if (levels == 0) levels = UINT(full);
    *cubeTexture = new CubeTexture(this, int(edgeLength), int(levels), format, usage, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) {
    if (vertexBuffer == nullptr) return D3DERR_INVALIDCALL;
    *vertexBuffer = nullptr;
    if (length == 0 || sharedHandle != nullptr) return D3DERR_INVALIDCALL;
    if (length > kMaxResourceBytes) return D3DERR_OUTOFVIDEOMEMORY;
    *vertexBuffer = new VertexBuffer(this, length, usage, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) {
    if (indexBuffer == nullptr) return D3DERR_INVALIDCALL;
    *indexBuffer = nullptr;
    if (length == 0 || sharedHandle != nullptr || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (length > kMaxResourceBytes) return D3DERR_OUTOFVIDEOMEMORY;
    *indexBuffer = new IndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                   BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!validSize(width, height) || sharedHandle != nullptr || !Surface::isColorFormat(format))
        return D3DERR_INVALIDCALL;
    // One sample per pixel is all the device renders.
    if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (multisampleQuality != 0) return D3DERR_INVALIDCALL;
    if (uint64_t(width) * height * (format == D3DFMT_A32B32G32R32F ? 16 : 4) > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    *surface = new Surface(this, int(width), int(height), format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                           lockable != FALSE);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Managed plain surfaces do not exist; the colour formats are those the
    // device stores.
    if (!validSize(width, height) || sharedHandle != nullptr || !Surface::isColorFormat(format) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    if (uint64_t(width) * height * (format == D3DFMT_A32B32G32R32F ? 16 : 4) > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    *surface = new Surface(this, int(width), int(height), format, 0, pool, true);
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
    if (renderTarget == nullptr || destSurface == nullptr || renderTarget == destSurface) return D3DERR_INVALIDCALL;
    Surface* source = static_cast<Surface*>(renderTarget);
    Surface* dest = static_cast<Surface*>(destSurface);
    // From a render target of the default pool into a system-memory surface
    // of the same size and format.
    if (source->device() != this || dest->device() != this || !(source->usage() & D3DUSAGE_RENDERTARGET) ||
        source->pool() != D3DPOOL_DEFAULT || dest->pool() != D3DPOOL_SYSTEMMEM ||
        (dest->usage() & D3DUSAGE_RENDERTARGET) || source->width() != dest->width() ||
        source->height() != dest->height() || source->format() != dest->format())
        return D3DERR_INVALIDCALL;
    flush();
    const size_t rowBytes = size_t(source->width()) * (source->kind() == SurfaceKind::ColorFloat ? 16 : 4);
    for (int y = 0; y < source->height(); ++y) memcpy(dest->row(y), source->row(y), rowBytes);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                          BOOL discard, IDirect3DSurface9** surface,
                                          HANDLE* sharedHandle) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!validSize(width, height) || sharedHandle != nullptr || !Surface::isDepthFormat(format))
        return D3DERR_INVALIDCALL;
    if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (multisampleQuality != 0) return D3DERR_INVALIDCALL;
    *surface = new Surface(this, int(width), int(height), format, D3DUSAGE_DEPTHSTENCIL);
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** decl) {
    if (decl == nullptr) return D3DERR_INVALIDCALL;
    *decl = nullptr;
    int count = 0;
    if (!VertexDeclaration::validate(elements, &count)) return D3DERR_INVALIDCALL;
    *decl = new VertexDeclaration(this, elements, count);
    return D3D_OK;
}


HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (function == nullptr) return D3DERR_INVALIDCALL;
    std::string error;
    FlowProgram flow;
    if (!readFlowProgram(function, kMaxProgramTokens, &flow, &error)) return D3DERR_INVALIDCALL;
    if (flow.hasFlow) {
        // Every instruction must translate, whichever path a draw takes.
        std::vector<uint32_t> every = expandFlow(flow, FlowConstants(), true);
        ShaderProgramPtr program = translateShader(every.data(), every.size(), &error);
        if (program == nullptr || isPixelProgram(*program)) return D3DERR_INVALIDCALL;
        setProgramTokens(*program, flow.tokens);
        *shader = new VertexProgram(this, std::move(program), std::move(flow));
        return D3D_OK;
    }
    ShaderProgramPtr program = translateShader(function, kMaxProgramTokens, &error);
    if (program == nullptr || isPixelProgram(*program)) return D3DERR_INVALIDCALL;
    *shader = new VertexProgram(this, std::move(program));
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (function == nullptr) return D3DERR_INVALIDCALL;
    std::string error;
    ShaderProgramPtr program = translateShader(function, kMaxProgramTokens, &error);
    if (program == nullptr || !isPixelProgram(*program)) return D3DERR_INVALIDCALL;
    *shader = new PixelProgram(this, std::move(program));
    return D3D_OK;
}

}  // namespace swd3d

// The device object: creation, lifetime, bindings, states, targets, clears,
// scenes and presentation.
#include "d3d9/src/device.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "d3d9/src/clip.h"
#include "d3d9/src/pixel_stage.h"
#include "win32/src/window_system.h"

namespace swd3d {

// The structure is zeroed first, so a capability that is not named below reads as absent or 0.
// Limits such as kMaxSurfaceSize, kMaxStreams and kVertexConstants are the same constants the
// device's own checks use, so changing one moves the reported limit and the check together. The
// pointer is written through untested; GetDeviceCaps refuses null before calling.
void fillDeviceCaps(D3DCAPS9* caps) {
    memset(caps, 0, sizeof *caps);
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = D3DADAPTER_DEFAULT;
    // Present shows the frame at once: it never waits for a retrace.
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE;
    // The device transforms (runs vertex programs) and rasterizes itself,
    // ignores the creation's behaviour flags, and keeps drawing while a
    // frame is presented.
    caps->DevCaps = D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_CANRENDERAFTERFLIP |
                    D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    // No fixed-function texture stages: their temporary register, per-stage
    // constants and fog with specular alpha are absent. One render target.
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                              D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    // D3DZB_USEW is an ordinary z-buffer, so no WBUFFER; no dithering;
    // D3DTEXF_ANISOTROPIC filters as D3DTEXF_LINEAR, so no ANISOTROPY. Fog
    // from oFog or from a table of z; never of w, and no range fog, which
    // is fixed-function vertex fog's.
    caps->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_COLORPERSPECTIVE |
                       D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS |
                       D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_ZFOG;
    // One mask serves both the depth and the alpha comparison, so the two always report the same
    // set.
    const DWORD allCompares = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                              D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                              D3DPCMPCAPS_ALWAYS;
    caps->ZCmpCaps = allCompares;
    caps->AlphaCmpCaps = allCompares;
    // Every factor but BOTHSRCALPHA, BOTHINVSRCALPHA and the second
    // colour's, on either side.
    const DWORD blends = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
                         D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                         D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR |
                         D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BLENDFACTOR;
    caps->SrcBlendCaps = blends;
    caps->DestBlendCaps = blends;
    caps->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    // 2D, cube and volume textures of any size up to the largest, with
    // mipmaps; texld divides by w (texldp).
    caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                        D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP |
                        D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP;
    // Every texture type filters alike.
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                              D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->CubeTextureFilterCaps = caps->TextureFilterCaps;
    caps->VolumeTextureFilterCaps = caps->TextureFilterCaps;
    caps->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                               D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV |
                               D3DPTADDRESSCAPS_MIRRORONCE;
    caps->VolumeTextureAddressCaps = caps->TextureAddressCaps;
    // Lines take textures, the depth test, blending, the alpha test and fog
    // as triangles do; no antialiasing.
    caps->LineCaps =
        D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    caps->MaxTextureWidth = kMaxSurfaceSize;
    caps->MaxTextureHeight = kMaxSurfaceSize;
    caps->MaxVolumeExtent = kMaxSurfaceSize;
    caps->MaxTextureRepeat = kMaxSurfaceSize;
    caps->MaxTextureAspectRatio = kMaxSurfaceSize;
    // 1 is the value of a device without anisotropic filtering, in step with the ANISOTROPY bit
    // left out of RasterCaps.
    caps->MaxAnisotropy = 1;
    // Triangles are clipped only where they leave kGuardBandPixels around
    // the viewport's centre, which lies inside the largest target.
    caps->GuardBandLeft = float(kMaxSurfaceSize) - kGuardBandPixels;
    // The four edges must hold for a viewport centre anywhere from 0 to kMaxSurfaceSize. A centre
    // at kMaxSurfaceSize reaches up only to kMaxSurfaceSize - kGuardBandPixels, and a centre at 0
    // reaches down only to kGuardBandPixels, so these are the tightest bounds on each side.
    caps->GuardBandTop = float(kMaxSurfaceSize) - kGuardBandPixels;
    caps->GuardBandRight = kGuardBandPixels;
    caps->GuardBandBottom = kGuardBandPixels;
    caps->StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                        D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR |
                        D3DSTENCILCAPS_TWOSIDED;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxPointSize = kMaxPointSize;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = kMaxStreams;
    caps->MaxStreamStride = 255;
    caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps->MaxVertexShaderConst = kVertexConstants;
    caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET;
    caps->MasterAdapterOrdinal = D3DADAPTER_DEFAULT;
    caps->AdapterOrdinalInGroup = 0;
    caps->NumberOfAdaptersInGroup = 1;
    caps->DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N;
    caps->NumSimultaneousRTs = 1;
    // vs_2_0 and vs_2_x programs: 32 temporaries in vs_2_x, one level of
    // loop and call nesting, no predicates or dynamic flow control.
    caps->VS20Caps.Caps = 0;
    caps->VS20Caps.DynamicFlowControlDepth = 0;
    caps->VS20Caps.NumTemps = D3DVS20_MAX_NUMTEMPS;
    caps->VS20Caps.StaticFlowControlDepth = 1;
    // ps_2_x: 32 temporaries, no flow control. The translator takes any
    // swizzle, any chain of dependent reads and any number of texture
    // instructions, and programs of any length: the most ps_2_x allows;
    // and the gradient instructions dsx, dsy and texldd.
    caps->PS20Caps.Caps = D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_GRADIENTINSTRUCTIONS |
                          D3DPS20CAPS_NODEPENDENTREADLIMIT | D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT;
    caps->PS20Caps.DynamicFlowControlDepth = 0;
    caps->PS20Caps.NumTemps = D3DPS20_MAX_NUMTEMPS;
    caps->PS20Caps.StaticFlowControlDepth = 0;
    caps->PS20Caps.NumInstructionSlots = D3DPS20_MAX_NUMINSTRUCTIONSLOTS;
}

// ---- Creation and lifetime ---------------------------------------------------

HRESULT Device::create(HWND window, D3DPRESENT_PARAMETERS* parameters, Device** device) {
    // The format is settled in a local, and so is the size further down. The caller's structure is
    // written only after every check has passed, so a refused call leaves both it and *device as
    // they were.
    D3DFORMAT format = parameters->BackBufferFormat;
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    // Both accepted formats take 32 bits a pixel. presentCopy depends on this, as it reads back
    // buffer rows as uint32_t; a format of another width would need that loop changed too.
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    if (parameters->EnableAutoDepthStencil && !Surface::isDepthFormat(parameters->AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    // The device renders one sample per pixel, as CheckDeviceMultiSampleType
    // reports; NONE has the one quality level 0.
    if (parameters->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    // This test follows the one on the type, so a request that fails both is answered with
    // D3DERR_NOTAVAILABLE.
    if (parameters->MultiSampleQuality != 0) return D3DERR_INVALIDCALL;
    const DWORD knownFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL |
                             D3DPRESENTFLAG_DEVICECLIP | D3DPRESENTFLAG_VIDEO;
    // A bit outside the known set fails the whole call instead of being dropped, so a caller
    // learns that its request was not understood.
    if ((parameters->Flags & ~knownFlags) != 0) return D3DERR_INVALIDCALL;
    // A size too large for int turns negative here, 0xFFFFFFFF becoming -1 for example, and is
    // then refused by the range test below together with sizes above kMaxSurfaceSize.
    int width = int(parameters->BackBufferWidth);
    int height = int(parameters->BackBufferHeight);
    if (width == 0 || height == 0) {
        // A zero size takes the window's client area; without a window the
        // device falls back to 640 x 480.
        int clientWidth = 0, clientHeight = 0;
        // A window whose client area is empty counts the same as no client size at all, since a
        // surface needs at least one pixel each way.
        if (!win32::clientSize(window, &clientWidth, &clientHeight) || clientWidth <= 0 ||
            clientHeight <= 0) {
            clientWidth = 640;
            clientHeight = 480;
        }
        // Each dimension is filled in on its own. A request of 0 x 600 for a window with an 800 x
        // 500 client area gives 800 x 600.
        if (width == 0) width = clientWidth;
        if (height == 0) height = clientHeight;
    }
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize)
        return D3DERR_INVALIDCALL;
    // The settled values go back to the caller, who may have passed zeros. This must come before
    // the constructor call, because the device keeps its own copy of the structure and Present
    // later reads SwapEffect from that copy.
    parameters->BackBufferWidth = UINT(width);
    parameters->BackBufferHeight = UINT(height);
    parameters->BackBufferFormat = format;
    if (parameters->BackBufferCount == 0) parameters->BackBufferCount = 1;
    *device = new Device(window, *parameters, width, height);
    return D3D_OK;
}

// The queue is sized by the pool's thread count, so workers_ must be set up before queue_. Members
// are initialized in the order the class declares them, whatever the order written here, so the
// declarations must keep workers_ ahead of queue_.
Device::Device(HWND window, const D3DPRESENT_PARAMETERS& parameters, int width, int height)
    : window_(window),
      parameters_(parameters),
      workers_(std::make_unique<WorkerPool>(WorkerPool::configuredThreadCount())),
      queue_(workers_->threadCount()) {
    backBuffer_ = new Surface(this, width, height, parameters.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                              D3DPOOL_DEFAULT, (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    // backBuffer_ and renderTarget_ each own a reference. Binding another render target therefore
    // drops only the second one, and the back buffer stays alive for GetBackBuffer and Present.
    renderTarget_ = addRef(backBuffer_);
    if (parameters.EnableAutoDepthStencil) {
        autoDepthStencil_ =
            new Surface(this, width, height, parameters.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL);
        // The depth surface is held twice in the same way: once as the device's own, which destroy
        // lets go, and once as the current binding, which the application may replace.
        depthStencil_ = addRef(autoDepthStencil_);
    }
    // The starting viewport and scissor cover the whole back buffer with depths 0 to 1, the same
    // state SetRenderTarget establishes for a new target.
    viewport_ = {0, 0, DWORD(width), DWORD(height), 0.0f, 1.0f};
    scissor_ = {0, 0, width, height};
    setDefaultRenderStates(&renderStates_, parameters.EnableAutoDepthStencil != FALSE);
    for (SamplerStates& sampler : samplerStates_) setDefaultSamplerStates(&sampler);
    // The profile may be null, which is why Present tests it before calling endFrame. The pool
    // gets a plain pointer, while profile_ keeps the ownership.
    profile_ = Profile::fromEnvironment(workers_->threadCount());
    workers_->setProfile(profile_.get());
}

Device::~Device() = default;

// The order matters here. released_ is set first so that the count may delete the device, the
// extra child holds it while surfaces and bindings are let go, and the closing releaseChild gives
// that hold back.
void Device::destroy() {
    // The application is done with the device: finish recorded work and let
    // go of everything bound. The storage lives on while any child does.
    released_ = true;
    ++children_;  // keeps the device alive until the unbinding below is over
    // Recorded work still uses the bound objects, so it has to run before they are unbound. With
    // the frame then empty, retire releases each object at once instead of pinning it.
    flush();
    unbindAll();
    release(backBuffer_);
    release(autoDepthStencil_);
    // This may delete the device, so no member can be touched after it and it has to stay the last
    // statement.
    releaseChild();
}

// Reaching zero deletes the device only once destroy has set released_; before that, an
// application may drop its last child and go on using the device. If one child is alive when
// destroy runs, the count goes from 1 to 2 and back to 1, and that child's own releaseChild later
// deletes the device.
void Device::releaseChild() {
    if (--children_ == 0 && released_) delete this;
}

// Each binding slot owns one reference to its object. The new object is referenced before the old
// one is let go, and the old one goes through retire because recorded draws may still need it.
// Null is a valid object and empties the slot.
template <class T>
void Device::bind(T*& slot, T* object) {
    // Binding the same object again leaves its count alone and adds nothing to the pins, so
    // repeated identical calls cost next to nothing.
    if (slot == object) return;
    addRef(object);
    if (slot != nullptr) retire(slot);
    slot = object;
}

// Takes over the reference the slot held, without adding one. If texture A is bound, a draw is
// recorded and texture B replaces A, then A's reference moves to pins_ and is dropped by flush
// after the draw has run. With no frame under way nothing can need the object, so it is released
// directly.
void Device::retire(IUnknown* object) {
    if (frame_.empty())
        object->Release();
    else
        pins_.push_back(object);
}

// An object can stand in the list several times, once for each binding it was retired from. Each
// entry is a reference of its own, so duplicates must not be merged.
void Device::releasePins() {
    for (IUnknown* object : pins_) object->Release();
    pins_.clear();
}

// The template argument is spelled out in these calls because T cannot be deduced from nullptr.
void Device::unbindAll() {
    bind<Surface>(renderTarget_, nullptr);
    bind<Surface>(depthStencil_, nullptr);
    for (IDirect3DBaseTexture9*& texture : textures_) bind<IDirect3DBaseTexture9>(texture, nullptr);
    // The views are plain pointers that hold no reference, so they are cleared along with the
    // textures they were taken from; otherwise they could outlive them.
    for (const TextureView*& view : textureViews_) view = nullptr;
    bind<VertexDeclaration>(declaration_, nullptr);
    bind<VertexProgram>(vertexProgram_, nullptr);
    bind<PixelProgram>(pixelProgram_, nullptr);
    for (StreamBinding& stream : streams_) bind<VertexBuffer>(stream.buffer, nullptr);
    bind<IndexBuffer>(indices_, nullptr);
    // Had a frame still been under way, the calls above would have moved their references to pins_
    // instead of dropping them. This lets go of those as well, so no reference is left behind.
    releasePins();
}

// Brings the recorded work to the pixels. The queue runs first, since it is handed frame_ to work
// on; the tiles then draw that frame, and only afterwards are the pinned objects let go. A
// non-null copy also sends the finished tiles to the window and is passed only by Present. With
// nothing recorded, both stages are skipped.
void Device::flush(const ColorCopy* copy) {
    if (!queue_.empty()) queue_.run(*workers_, frame_, profile_.get());
    if (!frame_.empty()) {
        // The scope sits inside this block so that the Raster phase covers the tiles alone; the
        // queue receives the profile itself.
        PhaseScope phase(profile_.get(), Phase::Raster);
        tiles_.run(frame_, *workers_, copy);
        frame_.reset();
    }
    // The references can go only now: the frame that could use these objects has been drawn and
    // reset. Releasing them earlier could free a texture or target in the middle of drawing.
    releasePins();
    // The next draw takes fresh copies into the next frame.
    pixelConstantsDirty_ = true;
    samplersDirty_ = true;
}

// A frame draws into one colour and one depth surface, so a change of either ends it. The
// comparison is made here and not when a target is set: switching from A to B and back to A with
// no draw or clear between them causes no flush.
void Device::prepareFrame() {
    // Comparing addresses is enough, because a target replaced during the frame is pinned by
    // retire. It cannot be freed and its address handed to a new surface while the frame still
    // names it.
    if (!frame_.empty() && (frame_.color() != renderTarget_ || frame_.depth() != depthStencil_)) flush();
    if (frame_.empty()) frame_.begin(renderTarget_, depthStencil_);
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    fillDeviceCaps(caps);
    return D3D_OK;
}

// ---- Targets and viewport ------------------------------------------------------

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                              IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Only back buffer 0 of swap chain 0 can be asked for. The result was set to null beforehand,
    // so a refused call does not leave a stale pointer; on success the caller receives a reference
    // of its own and must release it.
    if (swapChain != 0 || backBuffer != 0 || backBuffer_ == nullptr) return D3DERR_INVALIDCALL;
    *surface = addRef(backBuffer_);
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
    // Unlike the depth surface, the render target cannot be unbound by passing null.
    if (index != 0 || target == nullptr) return D3DERR_INVALIDCALL;
    // Only surfaces made to be rendered into are Surface objects; the faces
    // of cube textures are not.
    D3DSURFACE_DESC desc;
    // The description is asked for through the interface, before the cast below. Casting an object
    // that is not a Surface and then using its members would be undefined behaviour, so this test
    // must stay ahead of the cast.
    if (target->GetDesc(&desc) != D3D_OK || !(desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    Surface* surface = static_cast<Surface*>(target);
    // Now that the cast is valid, the surface's own fields can be read. A surface of another
    // device is refused.
    if (surface->device() != this || !(surface->usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // Nothing is flushed here. Draws already recorded keep the old target, which retire pins if
    // need be, and prepareFrame starts a new frame when the next one is needed.
    bind(renderTarget_, surface);
    // Setting a render target resets the viewport and the scissor rectangle
    // to the whole target.
    viewport_ = {0, 0, DWORD(surface->width()), DWORD(surface->height()), 0.0f, 1.0f};
    scissor_ = {0, 0, surface->width(), surface->height()};
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** target) {
    if (target == nullptr) return D3DERR_INVALIDCALL;
    *target = nullptr;
    if (index != 0 || renderTarget_ == nullptr) return D3DERR_INVALIDCALL;
    *target = addRef(renderTarget_);
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
    D3DSURFACE_DESC desc;
    // Null is allowed and means drawing without a depth buffer; Clear then refuses depth and
    // stencil flags. For a surface, the usage is checked through the interface before the cast, as
    // in SetRenderTarget.
    if (newZStencil != nullptr &&
        (newZStencil->GetDesc(&desc) != D3D_OK || !(desc.Usage & D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    Surface* surface = static_cast<Surface*>(newZStencil);
    if (surface != nullptr && (surface->device() != this || surface->kind() != SurfaceKind::Depth))
        return D3DERR_INVALIDCALL;
    // Changing the depth surface leaves the viewport and the scissor rectangle as they are, unlike
    // changing the render target.
    bind(depthStencil_, surface);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencil) {
    if (zStencil == nullptr) return D3DERR_INVALIDCALL;
    *zStencil = nullptr;
    // Having no depth surface is a normal state, so it is reported by a different code from a bad
    // argument.
    if (depthStencil_ == nullptr) return D3DERR_NOTAVAILABLE;
    *zStencil = addRef(depthStencil_);
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (viewport == nullptr || renderTarget_ == nullptr) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& v = *viewport;
    // The sums are made in 64 bits because they could wrap in 32. With X = 0xFFFFFFFF and Width =
    // 2 a 32-bit sum would be 1 and pass, whereas here it is 4294967297 and is refused.
    // viewportRect relies on this when it converts the edges to int.
    if (v.Width == 0 || v.Height == 0 || uint64_t(v.X) + v.Width > uint64_t(renderTarget_->width()) ||
        uint64_t(v.Y) + v.Height > uint64_t(renderTarget_->height()))
        return D3DERR_INVALIDCALL;
    // The test is written as the negation of the accepted range so that NaN, which fails every
    // comparison, is refused too. MinZ may be greater than MaxZ.
    if (!(v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
    viewport_ = v;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    // An empty rectangle is accepted, and so is one that reaches outside the target or has
    // negative edges. writableRect cuts it to the viewport when it is used.
    if (rect == nullptr || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
    scissor_ = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    *rect = scissor_;
    return D3D_OK;
}

// The area that drawing and clearing may touch: the viewport, cut by the scissor rectangle when
// that test is on. If the two do not meet, the edges cross; a viewport over x 0 to 100 and a
// scissor over 200 to 300 give x0 = 200 and x1 = 100. Callers therefore have to test the result
// for being empty.
PixelRect Device::writableRect() const {
    PixelRect rect = viewportRect();
    if (renderStates_.value[D3DRS_SCISSORTESTENABLE] != FALSE) {
        rect.x0 = int(std::max<LONG>(rect.x0, scissor_.left));
        rect.y0 = int(std::max<LONG>(rect.y0, scissor_.top));
        rect.x1 = int(std::min<LONG>(rect.x1, scissor_.right));
        rect.y1 = int(std::min<LONG>(rect.y1, scissor_.bottom));
    }
    return rect;
}

// The clamp uses the current frame's target area, so a frame must have been begun first; Clear
// calls prepareFrame before it asks for the rectangle.
PixelRect Device::viewportRect() const {
    PixelRect rect{int(viewport_.X), int(viewport_.Y), int(viewport_.X + viewport_.Width),
                   int(viewport_.Y + viewport_.Height)};
    const PixelRect& target = frame_.targetRect();
    rect.x0 = std::max(rect.x0, target.x0);
    rect.y0 = std::max(rect.y0, target.y0);
    rect.x1 = std::min(rect.x1, target.x1);
    rect.y1 = std::min(rect.y1, target.y1);
    return rect;
}

// ---- Scenes, clears and presentation ---------------------------------------------

HRESULT Device::BeginScene() {
    // Scenes cannot be nested. The flag only records the state: neither BeginScene nor EndScene
    // flushes, but Present refuses to run while a scene is open.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
    // All checks come before prepareFrame, so a refused clear neither flushes the current frame
    // nor begins a new one.
    if (count != 0 && rects == nullptr) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_TARGET) && renderTarget_ == nullptr) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depthStencil_ == nullptr)
        return D3DERR_INVALIDCALL;
    // Stencil can be cleared only in D24S8. The previous test has already ruled out a null depth
    // surface for this flag, so the pointer can be followed.
    if ((flags & D3DCLEAR_STENCIL) && depthStencil_->format() != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
    // Other bits are ignored. If none of the three remains, the call succeeds without touching the
    // frame.
    flags &= D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (flags == 0) return D3D_OK;

    prepareFrame();
    ClearCommand clear;
    clear.flags = flags;
    clear.color = color;
    // NaN clears to 0, like any other depth below the range.
    float depth = z >= 0.0f ? (z <= 1.0f ? z : 1.0f) : 0.0f;
    // The depth is converted once to the surface's own precision, so the clear carries a ready
    // value. The 0 used without a depth surface is a filler: such a clear cannot carry the depth
    // flag, which was refused above.
    clear.depth = depthStencil_ != nullptr ? quantizeDepth(depth, depthStencil_->depthBits()) : 0;
    // Only the low 8 bits count, the width of the stencil in D24S8: 0x1FF clears to 0xFF.
    clear.stencil = uint8_t(stencil & 0xFF);
    // Clear works on the viewport, or on the given rectangles within it,
    // and within the scissor rectangle when the scissor test is on.
    PixelRect viewport = writableRect();
    if (count == 0) {
        clear.rect = viewport;
        if (!clear.rect.empty()) frame_.addClear(clear);
        return D3D_OK;
    }
    // Each rectangle becomes a clear of its own, cut to the writable area. With that area spanning
    // x 0 to 640, a rectangle from -10 to 50 becomes 0 to 50, while one from 700 to 800 becomes
    // 700 to 640 and is dropped as empty.
    for (DWORD i = 0; i < count; ++i) {
        clear.rect.x0 = std::max<LONG>(rects[i].x1, viewport.x0);
        clear.rect.y0 = std::max<LONG>(rects[i].y1, viewport.y0);
        clear.rect.x1 = std::min<LONG>(rects[i].x2, viewport.x1);
        clear.rect.y1 = std::min<LONG>(rects[i].y2, viewport.y1);
        if (!clear.rect.empty()) frame_.addClear(clear);
    }
    return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion) {
    // The scene must be closed first. This and the argument checks come before the flush, so a
    // refused call leaves the recorded work pending.
    if (inScene_) return D3DERR_INVALIDCALL;
    // Rectangles and a dirty region belong to a swap chain that copies.
    const bool copies = parameters_.SwapEffect == D3DSWAPEFFECT_COPY;
    if (!copies && (sourceRect != nullptr || destRect != nullptr || dirtyRegion != nullptr))
        return D3DERR_INVALIDCALL;
    // Reversed edges are refused, but an empty rectangle passes; presentCopy then copies nothing
    // and shows the earlier picture again.
    for (const RECT* r : {sourceRect, destRect})
        if (r != nullptr && (r->left > r->right || r->top > r->bottom)) return D3DERR_INVALIDCALL;
    // Present returns when the frame is finished, as a GPU program measures it.
    HWND window = destWindowOverride != NULL ? destWindowOverride : window_;
    if (copies) {
        // presentCopy reads the back buffer's pixels, so the whole frame has to be finished first.
        // The tiles cannot go straight to the window here, because the picture may be stretched or
        // placed in only a part of it.
        flush();
        PhaseScope phase(profile_.get(), Phase::Present);
        presentCopy(window, sourceRect, destRect);
        if (profile_ != nullptr) profile_->endFrame();
        return D3D_OK;
    }
    const int width = backBuffer_->width(), height = backBuffer_->height();
    // This refers to the frame's own rectangle, which flush resets, so it is used only in the
    // condition below, before either flush.
    const PixelRect& covered = frame_.targetRect();
    win32::PresentTarget target;
    // A frame drawn over the whole back buffer copies each tile into the
    // window as the tile is finished, on the thread that drew it, rather
    // than the whole picture afterwards on this one.
    if (!frame_.empty() && frame_.color() == backBuffer_ && covered.x1 == width && covered.y1 == height &&
        win32::beginPresent(window, width, height, &target)) {
        // From here on beginPresent has succeeded, and endPresent must follow it. The flush stands
        // between them because the tiles write into the memory that target describes.
        const ColorCopy copy{target.pixels, target.pitch, target.columns, target.rows};
        flush(&copy);
        PhaseScope phase(profile_.get(), Phase::Present);
        win32::endPresent(window, target);
    } else {
        // Taken when nothing is pending, when the last frame went to another surface or did not
        // cover the whole back buffer, or when beginPresent declined. The complete back buffer is
        // shown, including what earlier flushes left in it.
        flush();
        PhaseScope phase(profile_.get(), Phase::Present);
        win32::presentFrame(window, backBuffer_->pixels(), width, height, backBuffer_->pitch());
    }
    if (profile_ != nullptr) profile_->endFrame();
    return D3D_OK;
}

// Copies the source rectangle of the back buffer (all of it by default)
// into the destination rectangle of the window's client area (all of it by
// default), stretched by the nearest pixel, over what the window showed
// before, and shows the result. The dirty region is only a hint.
void Device::presentCopy(HWND window, const RECT* sourceRect, const RECT* destRect) {
    const int width = backBuffer_->width(), height = backBuffer_->height();
    int clientWidth = 0, clientHeight = 0;
    // Without a usable client area the back buffer's size stands in for it, so the default
    // rectangles copy one to one.
    if (!win32::clientSize(window, &clientWidth, &clientHeight) || clientWidth <= 0 || clientHeight <= 0) {
        clientWidth = width;
        clientHeight = height;
    }
    // The cap bounds the size of shown_, whatever size the window reports.
    clientWidth = std::min(clientWidth, kMaxSurfaceSize);
    clientHeight = std::min(clientHeight, kMaxSurfaceSize);
    // shown_ keeps the picture from one Present to the next, so areas outside the destination
    // rectangle retain what was there. A change of size starts again from all zeros, as the old
    // rows would no longer line up with the new width.
    if (clientWidth != shownWidth_ || clientHeight != shownHeight_) {
        shownWidth_ = clientWidth;
        shownHeight_ = clientHeight;
        shown_.assign(size_t(clientWidth) * size_t(clientHeight), 0u);
    }
    const RECT source = sourceRect != nullptr ? *sourceRect : RECT{0, 0, width, height};
    const RECT dest = destRect != nullptr ? *destRect : RECT{0, 0, clientWidth, clientHeight};
    // The differences are taken in 64 bits because the caller's edges can be far apart; right =
    // 2000000000 with left = -2000000000 would overflow 32 bits.
    const int64_t sourceWidth = int64_t(source.right) - source.left, sourceHeight = int64_t(source.bottom) - source.top;
    const int64_t destWidth = int64_t(dest.right) - dest.left, destHeight = int64_t(dest.bottom) - dest.top;
    // Positive destination sizes are also what keeps the divisions below from dividing by zero.
    if (sourceWidth > 0 && sourceHeight > 0 && destWidth > 0 && destHeight > 0) {
        // Only the loop bounds are cut to the window. The mapping goes on using the uncut dest, so
        // a partly hidden picture keeps its scale: for a source of 0 to 100 and a destination of
        // -100 to 100, window column 0 reads source column 201 * 100 / 400 = 50.
        const int x0 = int(std::max<int64_t>(dest.left, 0)), x1 = int(std::min<int64_t>(dest.right, clientWidth));
        const int y0 = int(std::max<int64_t>(dest.top, 0)), y1 = int(std::min<int64_t>(dest.bottom, clientHeight));
        for (int y = y0; y < y1; ++y) {
            // The source pixel whose centre is nearest the destination's,
            // held inside the back buffer.
            const int64_t sy = source.top + ((2 * (y - int64_t(dest.top)) + 1) * sourceHeight) / (2 * destHeight);
            // The source rectangle is not checked against the back buffer, so the row is clamped;
            // lines that fall outside repeat the nearest edge row.
            const uint32_t* row =
                reinterpret_cast<const uint32_t*>(backBuffer_->row(int(std::clamp<int64_t>(sy, 0, height - 1))));
            uint32_t* out = shown_.data() + size_t(y) * size_t(clientWidth);
            for (int x = x0; x < x1; ++x) {
                // Pixel centres lie at half steps, and doubling both sides keeps the arithmetic in
                // whole numbers. Stretching 2 pixels to 4 gives (2x + 1) * 2 / 8 = 0, 0, 1, 1;
                // shrinking 4 to 2 gives (2x + 1) * 4 / 4 = 1, 3.
                const int64_t sx = source.left + ((2 * (x - int64_t(dest.left)) + 1) * sourceWidth) / (2 * destWidth);
                out[x] = row[std::clamp<int64_t>(sx, 0, width - 1)];
            }
        }
    }
    // This runs even if nothing was copied, so the window still gets the retained picture. The
    // last argument is the row pitch in bytes, at 4 bytes a pixel.
    win32::presentFrame(window, shown_.data(), clientWidth, clientHeight, clientWidth * 4);
}

// ---- States ----------------------------------------------------------------------

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The state number indexes the array directly, so this range test guards the memory around it.
    // Numbers within the range are stored without checking that they name a state or that the
    // value suits it.
    if (int(state) <= 0 || int(state) > kLastRenderState) return D3DERR_INVALIDCALL;
    renderStates_.value[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr || int(state) <= 0 || int(state) > kLastRenderState) return D3DERR_INVALIDCALL;
    *value = renderStates_.value[state];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= DWORD(kMaxSamplers) || int(type) <= 0 || int(type) > kLastSamplerState)
        return D3DERR_INVALIDCALL;
    // Only a real change marks the samplers dirty, so repeating a value does not make the next
    // draw take a new copy of them. The comparison has to come before the store.
    if (samplerStates_[sampler].value[type] != value) samplersDirty_ = true;
    samplerStates_[sampler].value[type] = value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (value == nullptr || sampler >= DWORD(kMaxSamplers) || int(type) <= 0 ||
        int(type) > kLastSamplerState)
        return D3DERR_INVALIDCALL;
    *value = samplerStates_[sampler].value[type];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= DWORD(kMaxTextureStages)) return D3DERR_INVALIDCALL;
    const TextureView* view = nullptr;
    if (texture != nullptr) {
        Device* owner = nullptr;
        // textureParts supplies both the view used for sampling and the owning device. An object
        // it does not recognize, or a texture of another device, is refused before any binding
        // changes.
        if (!textureParts(texture, &view, &owner) || owner != this) return D3DERR_INVALIDCALL;
    }
    // This has to come before bind, which makes the slot equal to texture and would hide the
    // change.
    if (textures_[stage] != texture) samplersDirty_ = true;
    bind(textures_[stage], texture);
    // The view is kept without a reference of its own, so it must be replaced in step with the
    // texture; null clears both.
    textureViews_[stage] = view;
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
    VertexDeclaration* object = static_cast<VertexDeclaration*>(decl);
    // Null is allowed and unbinds. The shaders, vertex buffers and index buffer below follow the
    // same pattern: cast, refuse objects of another device, then let bind exchange the references.
    if (object != nullptr && object->device() != this) return D3DERR_INVALIDCALL;
    bind(declaration_, object);
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    VertexProgram* object = static_cast<VertexProgram*>(shader);
    if (object != nullptr && object->device() != this) return D3DERR_INVALIDCALL;
    bind(vertexProgram_, object);
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    PixelProgram* object = static_cast<PixelProgram*>(shader);
    if (object != nullptr && object->device() != this) return D3DERR_INVALIDCALL;
    bind(pixelProgram_, object);
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    // Testing start first keeps the subtraction from wrapping, and subtracting avoids the sum
    // start + count, which could wrap: 10 + 0xFFFFFFFF is 9 in 32 bits. A start equal to the
    // file's size passes only with a count of 0, which copies nothing.
    if (data == nullptr || start > UINT(kVertexConstants) || count > UINT(kVertexConstants) - start)
        return D3DERR_INVALIDCALL;
    memcpy(vertexConstants_[start], data, size_t(count) * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    if (data == nullptr || start > UINT(kPixelConstants) || count > UINT(kPixelConstants) - start)
        return D3DERR_INVALIDCALL;
    memcpy(pixelConstants_[start], data, size_t(count) * 4 * sizeof(float));
    // Set without comparing values, so every accepted call makes the next draw take a fresh copy
    // of the constants. Draws recorded earlier keep the copy they were given.
    pixelConstantsDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    if (data == nullptr || start > UINT(kVertexConstants) || count > UINT(kVertexConstants) - start)
        return D3DERR_INVALIDCALL;
    memcpy(data, vertexConstants_[start], size_t(count) * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    if (data == nullptr || start > UINT(kPixelConstants) || count > UINT(kPixelConstants) - start)
        return D3DERR_INVALIDCALL;
    memcpy(data, pixelConstants_[start], size_t(count) * 4 * sizeof(float));
    return D3D_OK;
}

// Whether registers start .. start + count - 1 lie in a file of `size`.
static bool inFile(const void* data, UINT start, UINT count, int size) {
    // In a file of 16 registers, start 12 allows a count of up to 4. Null data is refused even
    // when the count is 0.
    return data != nullptr && start <= UINT(size) && count <= UINT(size) - start;
}

HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
    if (!inFile(data, start, count, kIntConstants)) return D3DERR_INVALIDCALL;
    memcpy(vertexIntConstants_[start], data, size_t(count) * 4 * sizeof(int));
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
    if (!inFile(data, start, count, kIntConstants)) return D3DERR_INVALIDCALL;
    memcpy(data, vertexIntConstants_[start], size_t(count) * 4 * sizeof(int));
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
    if (!inFile(data, start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
    // A boolean register holds TRUE or FALSE.
    for (UINT k = 0; k < count; ++k) vertexBoolConstants_[start + k] = data[k] ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
    if (!inFile(data, start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
    // The values come back as TRUE or FALSE, not necessarily as the caller passed them: a 5 that
    // was set reads back as 1.
    memcpy(data, vertexBoolConstants_ + start, size_t(count) * sizeof(BOOL));
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
    if (!inFile(data, start, count, kIntConstants)) return D3DERR_INVALIDCALL;
    memcpy(pixelIntConstants_[start], data, size_t(count) * 4 * sizeof(int));
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
    if (!inFile(data, start, count, kIntConstants)) return D3DERR_INVALIDCALL;
    memcpy(data, pixelIntConstants_[start], size_t(count) * 4 * sizeof(int));
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
    if (!inFile(data, start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
    // Normalized in the same way as the vertex registers, so any nonzero value is stored as TRUE.
    for (UINT k = 0; k < count; ++k) pixelBoolConstants_[start + k] = data[k] ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
    if (!inFile(data, start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
    memcpy(data, pixelBoolConstants_ + start, size_t(count) * sizeof(BOOL));
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream >= UINT(kMaxStreams)) return D3DERR_INVALIDCALL;
    VertexBuffer* object = static_cast<VertexBuffer*>(buffer);
    if (object != nullptr && object->device() != this) return D3DERR_INVALIDCALL;
    bind(streams_[stream].buffer, object);
    // The offset and stride are stored even when the buffer is unchanged and bind returned early,
    // so an application can step through one buffer by changing the offset alone. They are not
    // checked against the buffer here.
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
    IndexBuffer* object = static_cast<IndexBuffer*>(indexData);
    if (object != nullptr && object->device() != this) return D3DERR_INVALIDCALL;
    // The previous index buffer may still be needed by recorded draws; bind passes it to retire,
    // which holds it until the flush.
    bind(indices_, object);
    return D3D_OK;
}

}  // namespace swd3d

#include "render/Renderer.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// The SDK version that the program was built against.
const UINT sdkVersion = 31;

// Shader versions below these cannot run the program's techniques.
const DWORD minimumVertexShaderVersion = 0x0100;
const DWORD minimumPixelShaderVersion = 0x0103;

struct RenderStateValue {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// The states every pass starts from. Blending stays off until a lighting
// pass turns it on, and then adds (ONE, ONE); the alpha test is on but
// passes everything until a pass gives it a function.
const RenderStateValue defaultRenderStates[] = {
    {D3DRS_CULLMODE, D3DCULL_CW},
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_ZFUNC, D3DCMP_LESS},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ONE},
    {D3DRS_ALPHATESTENABLE, TRUE},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
};

// The byte length of count elements of size bytes, or -1 when it is
// negative, empty or does not fit a 32-bit signed length.
int bufferLength(int count, int size) {
    int64_t length = static_cast<int64_t>(count) * size;
    if (count <= 0 || size <= 0 || length > INT_MAX) return -1;
    return static_cast<int>(length);
}

// Copies length bytes into a newly created buffer; false when the buffer
// could not be locked.
template <typename Buffer>
bool fillBuffer(Buffer* buffer, const void* data, int length) {
    void* target = NULL;
    if (FAILED(buffer->Lock(0, 0, &target, 0)) || target == NULL) return false;
    memcpy(target, data, static_cast<size_t>(length));
    buffer->Unlock();
    return true;
}

}  // namespace

void Renderer::init(int width, int height) {
    createWindow(width, height);
    createDevice();
    geometryBytes = 0;
}

bool Renderer::createWindow(int width, int height) {
    HINSTANCE instance = GetModuleHandleA(NULL);

    // The program handles no window message itself: the default procedure
    // does all, including destroying the window when it is closed.
    static WNDCLASSA windowClass;
    static bool described = false;
    if (!described) {
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hInstance = instance;
        windowClass.hIcon = NULL;
        windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
        windowClass.hbrBackground = NULL;
        windowClass.lpszMenuName = NULL;
        windowClass.lpszClassName = "velmora";
        described = true;
    }
    RegisterClassA(&windowClass);

    // The size given is the outer size; the client area is what the frame
    // and caption leave of it.
    window = CreateWindowExA(0, "velmora", "velmora",
                             WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW, 0,
                             0, width, height, NULL, NULL, instance, NULL);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetFocus(window);
    return true;
}

bool Renderer::createDevice() {
    direct3d = Direct3DCreate9(sdkVersion);
    if (direct3d == NULL) return false;

    // The probe only informs; the device is created without multisampling.
    // A failed probe prints 0.
    DWORD qualityLevels = 0;
    direct3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                         D3DMULTISAMPLE_6_SAMPLES, &qualityLevels);
    printf("antialias levels: %d \n", static_cast<int>(qualityLevels));

    // A back buffer of 0 x 0 takes the size of the window's client area.
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 0;
    parameters.BackBufferHeight = 0;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 0;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
    if (device == NULL) return false;

    // The low 16 bits of a version word are major version and minor version.
    D3DCAPS9 caps = {};
    direct3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    if ((caps.VertexShaderVersion & 0xFFFF) < minimumVertexShaderVersion ||
        (caps.PixelShaderVersion & 0xFFFF) < minimumPixelShaderVersion) {
        return false;
    }

    for (const RenderStateValue& setting : defaultRenderStates) {
        device->SetRenderState(setting.state, setting.value);
    }

    // The frame loop binds this depth-stencil surface, of the back buffer's
    // size, rather than the automatic one. Without a back buffer there is
    // nothing to draw into, and the device counts as not created.
    device->GetRenderTarget(0, &backBuffer);
    if (backBuffer == NULL) return false;
    D3DSURFACE_DESC description = {};
    backBuffer->GetDesc(&description);
    device->CreateDepthStencilSurface(description.Width, description.Height, D3DFMT_D24S8,
                                      D3DMULTISAMPLE_NONE, 0, FALSE, &depthSurface, NULL);
    return true;
}

IDirect3DDevice9* Renderer::getDevice() { return device; }

void Renderer::pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE) == 1) {
        // A quit message is taken from the queue and dropped.
        if (GetMessageA(&message, NULL, 0, 0) != 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

void Renderer::clear(D3DCOLOR color, DWORD stencil) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color, 1.0f,
                  stencil & 0xFF);
}

void Renderer::clearStencil(DWORD stencil) {
    device->Clear(0, NULL, D3DCLEAR_STENCIL, 0, 1.0f, stencil & 0xFF);
}

void Renderer::beginScene() { device->BeginScene(); }

void Renderer::endScene() { device->EndScene(); }

void Renderer::present() { device->Present(NULL, NULL, NULL, NULL); }

// The buffers hold static geometry: write-only, in the default pool, filled
// once here. A buffer that cannot be made or filled is reported and not
// counted, and the caller gets null.
IDirect3DVertexBuffer9* Renderer::createVertexBuffer(const void* data, int count, int stride) {
    int length = bufferLength(count, stride);
    IDirect3DVertexBuffer9* buffer = NULL;
    if (data != NULL && length > 0) {
        device->CreateVertexBuffer(static_cast<UINT>(length), D3DUSAGE_WRITEONLY, 0,
                                   D3DPOOL_DEFAULT, &buffer, NULL);
    }
    if (buffer == NULL || !fillBuffer(buffer, data, length)) {
        printf("cannot create a vertex buffer of %d vertices of %d bytes\n", count, stride);
        if (buffer != NULL) buffer->Release();
        return NULL;
    }
    geometryBytes += length;
    return buffer;
}

IDirect3DIndexBuffer9* Renderer::createIndexBuffer(const void* data, int count) {
    int length = bufferLength(count, 2);
    IDirect3DIndexBuffer9* buffer = NULL;
    if (data != NULL && length > 0) {
        device->CreateIndexBuffer(static_cast<UINT>(length), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                  D3DPOOL_DEFAULT, &buffer, NULL);
    }
    if (buffer == NULL || !fillBuffer(buffer, data, length)) {
        printf("cannot create an index buffer of %d indices\n", count);
        if (buffer != NULL) buffer->Release();
        return NULL;
    }
    geometryBytes += length;
    return buffer;
}

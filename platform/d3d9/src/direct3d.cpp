// IDirect3D9: the adapter's description and device creation.
#include "d3d9.h"
#include "d3d9/src/com_object.h"
#include "d3d9/src/device.h"

namespace swd3d {
namespace {

// Answers questions about the single adapter and creates devices on it. Calls that take an adapter
// number accept D3DADAPTER_DEFAULT alone. Capabilities come from fillDeviceCaps, and device
// creation is handed to Device::create once the window is chosen.
class Direct3D final : public ComObject<IDirect3D9> {
public:
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }

    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType,
                                                         D3DFORMAT format, BOOL windowed,
                                                         D3DMULTISAMPLE_TYPE type,
                                                         DWORD* qualityLevels) override {
        if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
        bool colorFormat = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
        // For example, D24S8 with four samples gives D3D_OK and one quality level, while sixteen
        // samples gives D3DERR_NOTAVAILABLE and zero.
        bool depthFormat = format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
        // The adapter advertises up to eight samples for its 8-bit colour and
        // depth formats, one quality level each; the device itself renders
        // without multisampling.
        bool supported = (colorFormat || depthFormat) &&
                         ((type >= D3DMULTISAMPLE_NONE && type <= D3DMULTISAMPLE_8_SAMPLES));
        // The count is optional, and it is also written when the answer is no.
        if (qualityLevels != nullptr) *qualityLevels = supported ? 1 : 0;
        return supported ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType,
                                            D3DCAPS9* caps) override {
        if (adapter != D3DADAPTER_DEFAULT || caps == nullptr) return D3DERR_INVALIDCALL;
        fillDeviceCaps(caps);
        // fillDeviceCaps is not told the device type, so the type asked about goes in afterwards,
        // where the fill cannot overwrite it.
        caps->DeviceType = deviceType;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                           DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                           IDirect3DDevice9** device) override {
        if (device == nullptr) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (adapter != D3DADAPTER_DEFAULT || parameters == nullptr) return D3DERR_INVALIDCALL;
        // The window named in the parameters wins over the focus window. If both are null the
        // device is headless.
        HWND window = parameters->hDeviceWindow != NULL ? parameters->hDeviceWindow : focusWindow;
        Device* created = nullptr;
        // Device::create fills a Device pointer, not an interface pointer, hence the local. On
        // failure its result code is passed on and the caller's pointer stays null.
        HRESULT result = Device::create(window, parameters, &created);
        if (FAILED(result)) return result;
        *device = created;
        return D3D_OK;
    }
};

}  // namespace
}  // namespace swd3d

// Any SDK version is accepted: the interface this layer offers is the same.
extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) { return new swd3d::Direct3D(); }

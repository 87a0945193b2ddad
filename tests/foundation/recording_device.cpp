// The stand-in for d3d9.dll's entry point: it hands out the test's
// Direct3D and notes the version asked for.
#include "recording_device.h"

namespace recording {

Direct3D* nextDirect3D = NULL;
UINT requestedSdkVersion = 0;

}  // namespace recording

extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
    recording::requestedSdkVersion = sdkVersion;
    return recording::nextDirect3D;
}

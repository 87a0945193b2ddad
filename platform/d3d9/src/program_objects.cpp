/*
 * Hands a shader program's tokens back to the application: a call with null data only reports the
 * size in bytes, and a second call with a buffer of that size receives the copy.
 */
#include <string.h>

#include "d3d9/src/resources.h"

namespace swd3d {

HRESULT copyProgramFunction(const ShaderProgram& program, void* data, UINT* size) {
    if (size == nullptr) return D3DERR_INVALIDCALL;
    size_t count = 0;
    const uint32_t* tokens = programTokens(program, &count);
    UINT bytes = UINT(count * sizeof(uint32_t));
    if (data != nullptr) {
        // Tested before anything is written, so a short buffer leaves both it and *size unchanged.
        if (*size < bytes) return D3DERR_INVALIDCALL;
        memcpy(data, tokens, bytes);
    }
    *size = bytes;
    return D3D_OK;
}

HRESULT VertexProgram::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

HRESULT VertexProgram::GetFunction(void* data, UINT* size) { return copyProgramFunction(*program_, data, size); }

HRESULT PixelProgram::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

HRESULT PixelProgram::GetFunction(void* data, UINT* size) { return copyProgramFunction(*program_, data, size); }

}  // namespace swd3d

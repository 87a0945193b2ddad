/*
 * Serves locks on vertex and index buffers from plain byte storage: the wrappers flush the device
 * first, then BufferStorage checks the range, counts the open lock and hands out a pointer into
 * its own bytes.
 */
#include "d3d9/src/resources.h"

#include "d3d9/src/device.h"

namespace swd3d {

HRESULT BufferStorage::lock(UINT offset, UINT size, void** data) {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (offset > data_.size()) return D3DERR_INVALIDCALL;
    // The subtraction cannot wrap because offset is already known to be within the size. In 100
    // bytes, offset 60 allows a size of 40 but not 41.
    if (size != 0 && size > data_.size() - offset) return D3DERR_INVALIDCALL;
    ++locks_;
    ++lockCount_;
    *data = data_.data() + offset;
    return D3D_OK;
}

HRESULT BufferStorage::unlock() {
    if (locks_ == 0) return D3DERR_INVALIDCALL;
    --locks_;
    return D3D_OK;
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

// Recorded draws read their vertex and index buffers when the frame runs,
// so locking one runs them first.
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    device()->flush();
    return storage_.lock(offset, size, data);
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    device()->flush();
    return storage_.lock(offset, size, data);
}

}  // namespace swd3d

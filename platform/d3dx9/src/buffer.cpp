#include "buffer.h"

namespace hlsl {

HRESULT STDMETHODCALLTYPE Buffer::QueryInterface(REFIID, void** object) {
    // The buffer is its only interface: any request yields it.
    if (!object) return E_INVALIDARG;
    *object = static_cast<ID3DXBuffer*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE Buffer::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

}  // namespace hlsl

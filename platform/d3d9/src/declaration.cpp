/*
 * Checks an application's vertex layout and keeps its own copy of it. The validation walks the raw
 * array up to the end marker and yields the element count, which the constructor needs to copy the
 * elements alone. The marker is not stored; it is added back when the layout is read out.
 */
#include "d3d9/src/resources.h"

namespace swd3d {

// A size of 0 means the type is not supported, and validation refuses it on that basis.
int VertexDeclaration::typeSize(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return 4;
        case D3DDECLTYPE_FLOAT2: return 8;
        case D3DDECLTYPE_FLOAT3: return 12;
        case D3DDECLTYPE_FLOAT4: return 16;
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_UBYTE4N:
        case D3DDECLTYPE_SHORT2: return 4;
        case D3DDECLTYPE_SHORT4: return 8;
        default: return 0;
    }
}

bool VertexDeclaration::validate(const D3DVERTEXELEMENT9* elements, int* count) {
    if (elements == nullptr) return false;
    // The bound limits how far an array without an end marker is read; running out of it is a
    // failure.
    for (int i = 0; i < kMaxDeclarationElements; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Stream == 0xFF) {
            if (e.Type != D3DDECLTYPE_UNUSED) return false;
            *count = i;
            return true;
        }
        if (e.Stream >= kMaxStreams || typeSize(e.Type) == 0 || e.Method != D3DDECLMETHOD_DEFAULT ||
            e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex > MAXD3DDECLUSAGEINDEX)
            return false;
        for (int j = 0; j < i; ++j)
            if (elements[j].Usage == e.Usage && elements[j].UsageIndex == e.UsageIndex) return false;
    }
    return false;
}

VertexDeclaration::VertexDeclaration(Device* device, const D3DVERTEXELEMENT9* elements, int count)
    : DeviceChild(device), elements_(elements, elements + count) {}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (count == nullptr) return D3DERR_INVALIDCALL;
    // Passing null elements asks for the count alone; two stored elements report 3.
    UINT total = UINT(elements_.size()) + 1;  // with the end marker
    if (elements != nullptr) {
        if (*count < total) return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < elements_.size(); ++i) elements[i] = elements_[i];
        elements[elements_.size()] = D3DDECL_END();
    }
    *count = total;
    return D3D_OK;
}

}  // namespace swd3d

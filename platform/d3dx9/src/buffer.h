// ID3DXBuffer: a reference-counted block of bytes.
#ifndef VELMORA_D3DX9_BUFFER_H
#define VELMORA_D3DX9_BUFFER_H

#include <d3dx9.h>

#include <atomic>
#include <vector>

namespace hlsl {

// Owns a moved-in byte vector behind a COM reference count: the count starts at 1 for the creator,
// the Release() that brings it to zero deletes the object, and the private destructor keeps
// outside code from destroying it directly.
class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return DWORD(bytes_.size()); }

private:
    ~Buffer() = default;
    std::vector<unsigned char> bytes_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace hlsl

#endif

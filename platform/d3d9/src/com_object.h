// Reference counting shared by every object the device hands out.
#ifndef VELMORA_PLATFORM_D3D9_COM_OBJECT_H
#define VELMORA_PLATFORM_D3D9_COM_OBJECT_H

#include <atomic>

#include "d3d9.h"

namespace swd3d {

// Implements IUnknown for one interface. The object deletes itself when the
// last reference goes. This subset of the API declares no interface
// identifiers, so QueryInterface hands out the object itself for any of them.
template <class Interface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        if (object == nullptr) return E_INVALIDARG;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG current = references_.load();
        // A release beyond the last reference is ignored rather than freeing twice.
        while (current != 0 && !references_.compare_exchange_weak(current, current - 1)) {
        }
        if (current == 0) return 0;
        if (current == 1) destroy();
        return current - 1;
    }

protected:
    virtual ~ComObject() = default;
    // Called when the count reaches zero; the device overrides it to unbind
    // what it holds before it goes.
    virtual void destroy() { delete this; }

private:
    std::atomic<ULONG> references_{1};
};

// Adds a reference to an object that may be null.
template <class T>
inline T* addRef(T* object) {
    if (object != nullptr) object->AddRef();
    return object;
}

template <class T>
inline void release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_COM_OBJECT_H

// An owning pointer to a Direct3D object: releases it when it goes.
#ifndef VELMORA_TOOLS_SHADERTEST_D3D9_COM_H
#define VELMORA_TOOLS_SHADERTEST_D3D9_COM_H

#include <utility>

namespace shadertest {

template <typename T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Com& operator=(Com&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~Com() { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // For the out-parameter of a Create call; drops what was held.
    T** out() {
        reset();
        return &object_;
    }

    void reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_D3D9_COM_H

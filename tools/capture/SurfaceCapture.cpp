#include "tools/capture/SurfaceCapture.h"

#include <string.h>

#include "render/Renderer.h"

bool captureSurface(IDirect3DSurface9* surface, CapturedImage* image) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (!surface || surface->GetDesc(&desc) != D3D_OK ||
        surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return false;
    image->width = static_cast<int>(desc.Width);
    image->height = static_cast<int>(desc.Height);
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    const unsigned char* rows = static_cast<const unsigned char*>(locked.pBits);
    for (int y = 0; y < image->height; ++y)
        memcpy(&image->pixels[static_cast<size_t>(y) * image->width], rows + y * locked.Pitch,
               image->width * sizeof(unsigned int));
    surface->UnlockRect();
    return true;
}

void StencilCapture::drawPass(Renderer* renderer, Light* light) {
    size_t slot = 0;
    while (slot < lights_.size() && lights_[slot] != light) ++slot;
    if (slot == lights_.size()) {
        lights_.push_back(light);
        stencils_.emplace_back();
    }
    CapturedImage& stencil = stencils_[slot];
    if (!captureSurface(renderer->depthSurface, &stencil)) return;
    for (unsigned int& value : stencil.pixels) value &= 0xFF;
}

const CapturedImage& StencilCapture::stencilOf(const Light* light) const {
    static const CapturedImage none;
    for (size_t slot = 0; slot < lights_.size(); ++slot)
        if (lights_[slot] == light) return stencils_[slot];
    return none;
}

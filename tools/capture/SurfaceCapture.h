// Reading what a frame left on the device: the back buffer's colours and,
// through a technique registered with the scene, the stencil buffer as it
// stands after a light's shadow pass.
#ifndef VELMORA_TOOLS_CAPTURE_SURFACECAPTURE_H
#define VELMORA_TOOLS_CAPTURE_SURFACECAPTURE_H

#include <d3d9.h>

#include <vector>

#include "shading/Shader.h"

// An image read back from a surface, rows from the top.
struct CapturedImage {
    int width = 0;
    int height = 0;
    // One per pixel: A8R8G8B8 colours, or stencil values in the low byte.
    std::vector<unsigned int> pixels;
};

// Copies a locked 32-bit surface (the back buffer, or the D24S8 depth-stencil
// surface, whose stencil is the low byte of each element). False when the
// surface cannot be locked.
bool captureSurface(IDirect3DSurface9* surface, CapturedImage* image);

// A technique that draws nothing: registered as the scene's last surface
// shader, its drawPass runs in every light's lighting step, after the
// light's shadow pass and lighting, which leave the stencil as the shadow
// pass made it. It keeps the stencil of every light it is given.
class StencilCapture : public Shader {
public:
    explicit StencilCapture(Renderer* renderer) : Shader(renderer) {}

    void addMesh(Mesh*) override {}
    void beginPass(Renderer*, Light*) override {}
    void drawPass(Renderer* renderer, Light* light) override;

    // The stencil of the light's last pass; an empty image before one ran.
    const CapturedImage& stencilOf(const Light* light) const;

private:
    std::vector<const Light*> lights_;
    std::vector<CapturedImage> stencils_;
};

#endif  // VELMORA_TOOLS_CAPTURE_SURFACECAPTURE_H

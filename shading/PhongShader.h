// Per-pixel lighting with one colour texture, added once per light wherever
// the stencil shows no shadow.
#ifndef VELMORA_SHADING_PHONGSHADER_H
#define VELMORA_SHADING_PHONGSHADER_H

#include "shading/Shader.h"

class PhongShader : public Shader {
public:
    // textureFile is a TGA file, or null for a mid-grey texture.
    PhongShader(Renderer* renderer, const char* textureFile);

    void addMesh(Mesh* mesh) override;
    void beginPass(Renderer* renderer, Light* light) override;
    void drawPass(Renderer* renderer, Light* light) override;

    IDirect3DTexture9* diffuseMap;
};

#endif  // VELMORA_SHADING_PHONGSHADER_H

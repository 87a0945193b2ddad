// Per-pixel lighting with a colour texture and a normal map derived from a
// height image, added once per light wherever the stencil shows no shadow.
#ifndef VELMORA_SHADING_BUMPSHADER_H
#define VELMORA_SHADING_BUMPSHADER_H

#include "shading/Shader.h"

class BumpShader : public Shader {
public:
    // Both files are TGA images and may be the same; the blue channel of the
    // height file is the height.
    BumpShader(Renderer* renderer, const char* diffuseFile, const char* heightFile);

    void addMesh(Mesh* mesh) override;
    void beginPass(Renderer* renderer, Light* light) override;
    void drawPass(Renderer* renderer, Light* light) override;

    IDirect3DTexture9* diffuseMap;
    // V8U8: the normal's x in U, its y in V.
    IDirect3DTexture9* normalMap;
};

#endif  // VELMORA_SHADING_BUMPSHADER_H

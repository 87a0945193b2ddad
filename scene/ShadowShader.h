// The stencil shadow pass: for each light, the shadow volumes of the
// shadow-casting meshes counted into the stencil buffer with depth-fail
// two-sided stencil, so that afterwards 128 marks the pixels the light
// reaches and 128 + k those inside k volumes.
#ifndef VELMORA_SCENE_SHADOWSHADER_H
#define VELMORA_SCENE_SHADOWSHADER_H

#include "shading/Shader.h"

class ShadowShader : public Shader {
public:
    explicit ShadowShader(Renderer* renderer);

    // Builds the mesh's volume buffers once (see buildShadowVolume). A mesh
    // of more than 21845 triangles, whose copies 16-bit indices cannot
    // number, is reported and casts no shadow.
    void addMesh(Mesh* mesh) override;
    // Adds this light's share of the frame's volume cycles.
    void beginPass(Renderer* renderer, Light* light) override;
    void drawPass(Renderer* renderer, Light* light) override;
};

#endif  // VELMORA_SCENE_SHADOWSHADER_H

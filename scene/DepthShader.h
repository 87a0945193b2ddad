// The depth pre-pass: every mesh of the scene drawn into the depth buffer
// only, from indexed positions, before any light is considered.
#ifndef VELMORA_SCENE_DEPTHSHADER_H
#define VELMORA_SCENE_DEPTHSHADER_H

#include "shading/Shader.h"

class DepthShader : public Shader {
public:
    explicit DepthShader(Renderer* renderer);

    void addMesh(Mesh* mesh) override;
    void beginPass(Renderer* renderer, Light* light) override;
    void drawPass(Renderer* renderer, Light* light) override;
};

#endif  // VELMORA_SCENE_DEPTHSHADER_H

// What one frame draws and in which order: the registered meshes, lights and
// surface shaders, the camera, and the two techniques every frame needs
// whatever the surfaces look like, the depth pre-pass and the shadow pass.
#ifndef VELMORA_SCENE_SCENE_H
#define VELMORA_SCENE_SCENE_H

#include "shading/List.h"

class DepthShader;
class Renderer;
class Shader;
class ShadowShader;
struct Camera;
struct Light;
struct Mesh;

class Scene {
public:
    // The renderer's device must exist: the two techniques load their
    // programs here, the depth shader first.
    explicit Scene(Renderer* renderer);

    // Every mesh gets its matrices each frame and writes depth; with bit 0
    // of flags set it also casts shadows. Other bits are ignored.
    void addMesh(Mesh* mesh, int flags);
    void addLight(Light* light);
    // A surface shader for the lighting passes; it draws the meshes that
    // were registered with it directly.
    void addShader(Shader* shader);
    void setCamera(Camera* camera);

    // One frame's passes between BeginScene and EndScene: matrices, depth,
    // and for each light its shadow pass and every surface shader, with the
    // stencil reset to 128 between two lights. setCamera must have been
    // called.
    void render();

    List<Mesh> meshes;
    List<Light> lights;
    List<Shader> shaders;
    Camera* camera;
    Renderer* renderer;
    DepthShader* depthShader;
    ShadowShader* shadowShader;
};

#endif  // VELMORA_SCENE_SCENE_H

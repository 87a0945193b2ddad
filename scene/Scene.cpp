#include "scene/Scene.h"

#include "geometry/Matrix4.h"
#include "geometry/Mesh.h"
#include "geometry/SceneTypes.h"
#include "render/Renderer.h"
#include "scene/DepthShader.h"
#include "scene/ShadowShader.h"

Scene::Scene(Renderer* renderer)
    : camera(nullptr),
      renderer(renderer),
      depthShader(new DepthShader(renderer)),
      shadowShader(new ShadowShader(renderer)) {}

void Scene::addMesh(Mesh* mesh, int flags) {
    meshes.append(mesh);
    depthShader->addMesh(mesh);
    if (flags & 1) shadowShader->addMesh(mesh);
}

void Scene::addLight(Light* light) { lights.append(light); }

void Scene::addShader(Shader* shader) { shaders.append(shader); }

void Scene::setCamera(Camera* camera) { this->camera = camera; }

void Scene::render() {
    Matrix4 view;
    view.setLookAt(camera->eye, camera->target, 1.0f);
    Matrix4 projection;
    // A horizontal field of view of 90 degrees on a 4:3 picture.
    projection.setPerspective(1.0f, 1.33f);
    meshes.forEach([&](Mesh* mesh) { mesh->updateMatrices(view, projection, *camera); });

    renderer->beginScene();
    depthShader->beginPass(renderer, nullptr);
    depthShader->drawPass(renderer, nullptr);
    // The frame loop has just cleared the stencil to 128 for the first
    // light; every following light starts from a fresh 128 as well.
    bool firstLight = true;
    lights.forEach([&](Light* light) {
        if (!firstLight) renderer->clearStencil(128);
        firstLight = false;
        shadowShader->beginPass(renderer, light);
        shadowShader->drawPass(renderer, light);
        shaders.forEach([&](Shader* shader) {
            shader->beginPass(renderer, light);
            shader->drawPass(renderer, light);
        });
    });
    renderer->endScene();
}

/*
 * Draws whole frames through the program's own frame step, and cut-off frames by replaying the
 * scene's pass order up to a chosen count. Pass numbers tie the functions together: 0 is depth, 1
 * is shadow, and the surface shaders follow from 2 in the order in which the scene's list yields
 * them. Counting, naming and partial drawing walk that same list, so a number means the same pass
 * in all three.
 */
#include "bench/frame/Frames.h"

#include "app/Demonstration.h"
#include "app/FrameLoop.h"
#include "render/Renderer.h"
#include "scene/DepthShader.h"
#include "scene/Scene.h"
#include "scene/ShadowShader.h"
#include "shading/BumpShader.h"
#include "shading/PhongShader.h"

namespace {

// Has to match the stencil value that beginFrame clears to, or the second light would start from a
// different count than the first.
const DWORD clearStencil = 128;

// The passes before the surface shaders' lighting passes.
const int depthPass = 0;
const int shadowPass = 1;
const int firstLightingPass = 2;

void runPass(Shader* shader, Renderer* renderer, Light* light) {
    shader->beginPass(renderer, light);
    shader->drawPass(renderer, light);
}

}  // namespace

void drawFrame(const BenchScene& scene, float t) {
    renderFrameAt(scene.renderer, scene.demonstration, t);
}

int passCount(const BenchScene& scene) {
    int surfaceShaders = 0;
    scene.demonstration->scene->shaders.forEach([&](Shader*) { ++surfaceShaders; });
    return firstLightingPass + surfaceShaders;
}

PassName passName(const BenchScene& scene, int pass) {
    if (pass == depthPass) return {"depth", "depth pre-pass"};
    if (pass == shadowPass) return {"shadow", "shadow volumes"};
    Shader* surface = nullptr;
    int index = firstLightingPass;
    scene.demonstration->scene->shaders.forEach([&](Shader* shader) {
        if (index++ == pass) surface = shader;
    });
    if (surface == scene.demonstration->phongShader) return {"phong", "lighting: Phong"};
    if (surface == scene.demonstration->bumpShader) return {"bump", "lighting: bump"};
    // Reached by shaders other than the demonstration's own two: a third one, at pass 4, becomes
    // surface3.
    std::string number = std::to_string(pass - firstLightingPass + 1);
    return {"surface" + number, "lighting: surface shader " + number};
}

// The order is Scene::render's; only the passes from `passes` on are left
// out. The stencil is reset between two lights whenever the shadow pass
// runs, since that reset belongs to it.
void drawPartialFrame(const BenchScene& scene, int passes) {
    Renderer* renderer = scene.renderer;
    Scene* frameScene = scene.demonstration->scene;
    beginFrame(renderer);
    renderer->beginScene();
    if (passes > depthPass) runPass(frameScene->depthShader, renderer, nullptr);
    if (passes > shadowPass) {
        bool firstLight = true;
        frameScene->lights.forEach([&](Light* light) {
            if (!firstLight) renderer->clearStencil(clearStencil);
            firstLight = false;
            runPass(frameScene->shadowShader, renderer, light);
            // The numbering restarts for each light, so passes = 3 runs the first surface shader
            // under every light and the second under none.
            int pass = firstLightingPass;
            frameScene->shaders.forEach([&](Shader* shader) {
                if (pass++ < passes) runPass(shader, renderer, light);
            });
        });
    }
    renderer->endScene();
    renderer->present();
}

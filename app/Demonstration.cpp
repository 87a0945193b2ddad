/*
 * Builds the torus-and-box scene once, then redraws it for whatever time it is given. Start-up
 * allocates one Demonstration and hands out the addresses of its meshes, lights and camera, so
 * that object must stay where it is while the scene renders. Each step writes new values into
 * those same members before calling render, so nothing is registered again per frame.
 */
#include "app/Demonstration.h"

#include <math.h>
#include <stdio.h>

#include "geometry/Generators.h"
#include "render/Renderer.h"
#include "scene/Scene.h"
#include "shading/BumpShader.h"
#include "shading/PhongShader.h"

Demonstration* startDemonstration(Renderer* renderer) {
    Demonstration* demonstration = new Demonstration();
    Scene* scene = new Scene(renderer);
    demonstration->scene = scene;
    demonstration->phongShader = new PhongShader(renderer, "data\\plates.tga");
    // The colour image doubles as the height image: its blue channel.
    demonstration->bumpShader = new BumpShader(renderer, "data\\diffuse.tga", "data\\diffuse.tga");

    Mesh* torus = &demonstration->torus;
    generateTorus(*torus, 1.3f, 0.5f, 2.0f);
    torus->world.setIdentity();
    // The torus is registered twice: with the scene, where the 1 marks it as a shadow caster, and
    // with the shader that draws it.
    scene->addMesh(torus, 1);
    demonstration->phongShader->addMesh(torus);

    Mesh* box = &demonstration->box;
    generateBox(*box, -6.0f, 2.0f);
    box->world.setIdentity();
    box->world.translate(0.0f, 0.0f, -4.0f);
    scene->addMesh(box, 0);
    demonstration->bumpShader->addMesh(box);

    // The lights and the camera get their values in the first frame step.
    scene->addLight(&demonstration->light0);
    scene->addLight(&demonstration->light1);
    scene->addShader(demonstration->phongShader);
    scene->addShader(demonstration->bumpShader);
    scene->setCamera(&demonstration->camera);

    printf("geometry data: %dkb \n", renderer->geometryBytes >> 10);
    return demonstration;
}

void stepDemonstration(Demonstration* demonstration, Renderer* renderer, float t) {
    Mesh& torus = demonstration->torus;
    // The angles come from t itself and not from the previous frame, so frames can be drawn at
    // times in any order.
    torus.world.setRotation(t, t * 0.5f, 0.0f);
    torus.world.translate(0.0f, 0.0f, 0.5f);

    // The camera swings around the origin at a slowly varying distance.
    double distance = 3.0 * sin(t * 0.5) + 5.0;
    // The distance runs from 2 to 8 and the angle stays within 1.5 radians either way, so
    // cos(angle) stays above 0.07 and the eye keeps a positive y. At t = 0 the eye is at (0, 5,
    // -1).
    double angle = 1.5 * sin(t * static_cast<double>(0.16666667f));
    Camera& camera = demonstration->camera;
    camera.eye = Vector4(static_cast<float>(distance * sin(angle)),
                         static_cast<float>(distance * cos(angle)), -1.0f, 1.0f);
    camera.target = Vector4(0.0f, 0.0f, 0.0f, 1.0f);

    Light& light1 = demonstration->light1;
    light1.position = Vector4(-4.0f, -4.0f, -1.0f, 1.0f);
    light1.range = 10.0f;
    light1.color = Vector4(0.9f, 0.6f, 0.3f, 1.0f);
    Light& light0 = demonstration->light0;
    light0.position = Vector4(2.0f, 2.0f, -1.0f, 1.0f);
    light0.range = 10.0f;
    light0.color = Vector4(0.2f, 0.45f, 0.8f, 1.0f);

    demonstration->scene->render();
}

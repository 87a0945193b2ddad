// The one fixed scene: a tumbling torus shadowing the inside of a bump-mapped
// box under two point lights, seen by a swinging camera.
#ifndef VELMORA_APP_DEMONSTRATION_H
#define VELMORA_APP_DEMONSTRATION_H

#include "geometry/Mesh.h"
#include "geometry/SceneTypes.h"

class BumpShader;
class PhongShader;
class Renderer;
class Scene;

// Everything the demonstration creates; it lives until the process ends,
// and the scene and the techniques keep pointers into it. Tools reach the
// scene through it, for instance to register a technique of their own.
struct Demonstration {
    Scene* scene;
    PhongShader* phongShader;
    BumpShader* bumpShader;
    // Casts shadows; drawn by the Phong shader.
    Mesh torus;
    // Inward-facing, casts no shadow; drawn by the bump shader.
    Mesh box;
    Light light0;
    Light light1;
    Camera camera;
};

// Creates the scene, its techniques, meshes, lights and camera, registers
// them and prints the geometry size. Called once, after Renderer::init.
Demonstration* startDemonstration(Renderer* renderer);

// Animates the torus and the camera for time t (seconds), sets the lights
// and renders the scene. Called once per frame between clear and present.
void stepDemonstration(Demonstration* demonstration, Renderer* renderer, float t);

#endif  // VELMORA_APP_DEMONSTRATION_H

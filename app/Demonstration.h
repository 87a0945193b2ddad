// The one fixed scene: a tumbling torus shadowing the inside of a bump-mapped
// box under two point lights, seen by a swinging camera.
#ifndef VELMORA_APP_DEMONSTRATION_H
#define VELMORA_APP_DEMONSTRATION_H

class Renderer;
struct Demonstration;

// Creates the scene, its techniques, meshes, lights and camera, registers
// them and prints the geometry size. Called once, after Renderer::init.
Demonstration* startDemonstration(Renderer* renderer);

// Animates the torus and the camera for time t (seconds), sets the lights
// and renders the scene. Called once per frame between clear and present.
void stepDemonstration(Demonstration* demonstration, Renderer* renderer, float t);

#endif  // VELMORA_APP_DEMONSTRATION_H

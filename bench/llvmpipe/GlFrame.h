// The demonstration's frame drawn with OpenGL: the same meshes and shadow
// volumes (from geometry/ and scene/), the same textures (from the same
// images and mip reductions), the same animation, camera and lights, and the
// passes of Scene::render with the device states that render/, scene/ and
// shading/ set for them, in OpenGL's terms.
#ifndef VELMORA_BENCH_LLVMPIPE_GLFRAME_H
#define VELMORA_BENCH_LLVMPIPE_GLFRAME_H

#include <string>
#include <vector>

struct GlScene;

// Builds the meshes, volumes, buffers, textures (from data/plates.tga and
// data/diffuse.tga in the current directory) and programs into the current
// context, for a width x height framebuffer. Null with the reason in error
// when a program does not compile or link.
GlScene* startGlScene(int width, int height, std::string* error);

// One whole frame at animation time t: clear (colour 0, depth 1, stencil
// 128), animate, the depth pre-pass, then per light its shadow volumes and
// both lighting passes, and glFinish.
void drawGlFrame(GlScene* scene, float t);

// The passes in the frame's order: depth pre-pass, shadow volumes, Phong
// lighting, bump lighting; key and label as velmora-bench names them.
struct GlPassName {
    const char* key;
    const char* label;
};
const std::vector<GlPassName>& glPassNames();

// A frame like drawGlFrame that runs only the first `passes` passes (0:
// only the clear) at the animation the last drawGlFrame left, ending with
// glFinish as well. The stencil is reset between the lights whenever the
// shadow pass runs, since that reset belongs to it.
void drawGlPartialFrame(GlScene* scene, int passes);

// The colour buffer as 8-bit RGB, top row first.
std::vector<unsigned char> readGlPicture(int width, int height);

#endif  // VELMORA_BENCH_LLVMPIPE_GLFRAME_H

// The demonstration's eight programs (assets/shaders/*.vsh, *.psh) in GLSL
// 4.50, with the same arithmetic in the same order. The vertex programs read
// the same constants as their originals, as the array c at uniform
// locations 0 to 7 (c[0]..c[3] the rows of the world-view-projection matrix,
// c[4] the light, c[5] and c[6] its diffuse and specular colours, c[7] the
// eye), and the pixel offset at location 8.
#ifndef VELMORA_BENCH_LLVMPIPE_GLSLPROGRAMS_H
#define VELMORA_BENCH_LLVMPIPE_GLSLPROGRAMS_H

struct GlslProgram {
    const char* name;
    const char* vertex;
    const char* fragment;
};

extern const GlslProgram depthProgram;
extern const GlslProgram volumeProgram;
extern const GlslProgram phongProgram;
extern const GlslProgram bumpProgram;

#endif  // VELMORA_BENCH_LLVMPIPE_GLSLPROGRAMS_H

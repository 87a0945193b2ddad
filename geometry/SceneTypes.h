// The two records the application owns and the scene and shaders read by
// pointer: a point light and the viewer.
#ifndef VELMORA_GEOMETRY_SCENETYPES_H
#define VELMORA_GEOMETRY_SCENETYPES_H

#include "geometry/Vector4.h"

struct Light {
    // World space, w = 1; only x, y and z are read.
    Vector4 position;
    // The surface shaders attenuate with 1 / (range · range).
    float range = 0.0f;
    // Red, green, blue and alpha; the surface shaders use red, green and blue.
    Vector4 color;
};

// The camera has no up vector: the view's screen-up follows from the eye, the
// target and the world z axis.
struct Camera {
    // World-space points, w = 1.
    Vector4 eye;
    Vector4 target;
};

#endif  // VELMORA_GEOMETRY_SCENETYPES_H

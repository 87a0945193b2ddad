// The back end that judges our HLSL compiler (D3DXCompileShader) and our
// software Direct3D 9 device: pixel shaders compile as ps_2_0, vertex
// shaders as vs_2_0 or, where the compiler refuses that, vs_1_1. Each draw
// covers its float render target; probes read the exact 32-bit values.
#ifndef VELMORA_TOOLS_SHADERTEST_D3D9_BACKEND_H
#define VELMORA_TOOLS_SHADERTEST_D3D9_BACKEND_H

#include <memory>
#include <string>

#include "backend.h"

namespace shadertest {

// Creates a hidden window and a device for one file's run. Returns null
// with a message when Direct3D 9 is not available.
std::unique_ptr<Backend> createD3D9Backend(std::string* error);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_D3D9_BACKEND_H

// What each fuzz target does with one input. The fuzz targets call these;
// the robustness tests replay the seed corpora and every crasher ever found
// through the same functions in the ordinary (and the sanitizer) build.
#ifndef VELMORA_FUZZ_INPUTS_H
#define VELMORA_FUZZ_INPUTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Writes the bytes to a temporary file, reads it with readTga and, when the
// reader accepts it, touches every pixel and builds both textures' mip
// chains on the result in memory, as the texture builders would.
void runTgaInput(const uint8_t* data, size_t size);

// Compiles the bytes as program source with D3DXCompileShader for vs_1_1
// and for ps_2_0, once without and once with an error buffer, and checks
// that whatever comes back is a well-formed, terminated buffer.
void runHlslInput(const uint8_t* data, size_t size);

// Takes the bytes as a shader token stream, translates it with the device's
// shader machine and, when it is accepted, runs it once on zeroed inputs.
void runShaderCodeInput(const uint8_t* data, size_t size);

// Translates count tokens and, when the machine accepts them, runs the
// program on awkward inputs (infinities, NaN, huge values) with textures on
// some sampler stages and none on others. False, with the reason in *error,
// when the translation refuses the stream.
bool runShaderCode(const uint32_t* tokens, size_t count, std::string* error);

#endif  // VELMORA_FUZZ_INPUTS_H

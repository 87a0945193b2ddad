#include "bench/llvmpipe/GlslPrograms.h"

// What every vertex program starts with. The clip position is computed by one
// function from a four-component position (w = 1 from the buffers), so that
// the depth pre-pass, a shadow volume's lit triangles and the lighting passes
// get exactly the same depth, as the originals do with the same dp4s.
//
// Direct3D 9 maps NDC x = -1 to the centre of pixel 0, OpenGL to its left
// edge: the pixel offset, (1 / width, -1 / height) in NDC units, moves every
// vertex half a pixel right and down so that the pictures line up.
#define VERTEX_PRELUDE                                                        \
    "#version 450 core\n"                                                     \
    "layout(location = 0) uniform vec4 c[8];\n"                               \
    "layout(location = 8) uniform vec2 pixelOffset;\n"                        \
    "invariant gl_Position;\n"                                                \
    "vec4 clipPosition(vec4 p) {\n"                                           \
    "    vec4 clip = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));\n" \
    "    return vec4(clip.xy + pixelOffset * clip.w, clip.zw);\n"             \
    "}\n"

// zpass.psh and volumepass.psh: colour writes are off, the colour is never
// seen.
#define BLACK_FRAGMENT                                                        \
    "#version 450 core\n"                                                     \
    "layout(location = 0) out vec4 colour;\n"                                 \
    "void main() { colour = vec4(0.0); }\n"

const GlslProgram depthProgram = {
    "zpass",
    VERTEX_PRELUDE R"(
layout(location = 0) in vec4 position;
void main() {
    gl_Position = clipPosition(position);
}
)",
    BLACK_FRAGMENT};

// volumepass.vsh: triangles facing the light stay; the others move along the
// ray from the light to 30 units from it.
const GlslProgram volumeProgram = {
    "volumepass",
    VERTEX_PRELUDE R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 normal;
const float extrusion = 30.0;
void main() {
    vec3 fromLight = position.xyz - c[4].xyz;
    bool facesLight = dot(normal.xyz, fromLight) < 0.0;
    vec3 extruded = c[4].xyz + normalize(fromLight) * extrusion;
    vec4 p = facesLight ? position : vec4(extruded, 1.0);
    gl_Position = clipPosition(p);
}
)",
    BLACK_FRAGMENT};

// phong.vsh and phong.psh.
const GlslProgram phongProgram = {
    "phong",
    VERTEX_PRELUDE R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 uvIn;
layout(location = 2) in vec3 normalIn;
out vec2 uv;
out vec3 normal;
out vec4 toLight;
out vec3 halfway;
out vec3 diffuse;
out vec3 specular;
void main() {
    gl_Position = clipPosition(position);
    uv = uvIn;
    normal = normalIn;
    toLight = vec4(c[4].xyz - position.xyz, c[4].w);
    halfway = normalize(c[4].xyz - position.xyz) + normalize(c[7].xyz - position.xyz);
    diffuse = c[5].rgb;
    specular = c[6].rgb;
}
)",
    R"(#version 450 core
layout(binding = 0) uniform sampler2D colorMap;
in vec2 uv;
in vec3 normal;
in vec4 toLight;
in vec3 halfway;
in vec3 diffuse;
in vec3 specular;
layout(location = 0) out vec4 colour;
const float shininess = 32.0;
void main() {
    vec3 n = normalize(normal);
    vec3 l = normalize(toLight.xyz);
    vec3 h = normalize(halfway);
    float attenuation = clamp(1.0 - dot(toLight.xyz, toLight.xyz) * toLight.w, 0.0, 1.0);
    float diffuseTerm = clamp(dot(n, l), 0.0, 1.0);
    float specularTerm = pow(clamp(dot(n, h), 0.0, 1.0), shininess);
    vec4 texel = texture(colorMap, uv);
    vec3 rgb = (texel.rgb * diffuse * diffuseTerm + specular * specularTerm) * attenuation;
    colour = vec4(rgb, texel.a);
}
)"};

// bumpmapping.vsh and bumpmapping.psh: the light and half vectors go into the
// tangent space (-tangent, -binormal, normal), where the map's slopes are.
const GlslProgram bumpProgram = {
    "bumpmapping",
    VERTEX_PRELUDE R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 uvIn;
layout(location = 2) in vec3 normalIn;
layout(location = 3) in vec3 tangentIn;
out vec2 uv;
out vec4 toLight;
out vec3 halfway;
out vec3 diffuse;
out vec3 specular;
vec3 toTangentSpace(vec3 t, vec3 b, vec3 n, vec3 v) {
    return vec3(dot(-t, v), dot(-b, v), dot(n, v));
}
void main() {
    vec3 binormal = cross(normalIn, tangentIn);
    gl_Position = clipPosition(position);
    uv = uvIn;
    vec3 lightVector = c[4].xyz - position.xyz;
    toLight = vec4(toTangentSpace(tangentIn, binormal, normalIn, lightVector), c[4].w);
    halfway = toTangentSpace(tangentIn, binormal, normalIn,
                             normalize(lightVector) + normalize(c[7].xyz - position.xyz));
    diffuse = c[5].rgb;
    specular = c[6].rgb * 0.5;
}
)",
    R"(#version 450 core
layout(binding = 0) uniform sampler2D normalMap;
layout(binding = 1) uniform sampler2D colorMap;
in vec2 uv;
in vec4 toLight;
in vec3 halfway;
in vec3 diffuse;
in vec3 specular;
layout(location = 0) out vec4 colour;
const float shininess = 24.0;
void main() {
    vec2 slope = texture(normalMap, uv).xy;
    vec3 n = vec3(slope, sqrt(clamp(1.0 - dot(slope, slope), 0.0, 1.0)));
    vec3 l = normalize(toLight.xyz);
    vec3 h = normalize(halfway);
    float attenuation = clamp(1.0 - dot(toLight.xyz, toLight.xyz) * toLight.w, 0.0, 1.0);
    float diffuseTerm = clamp(dot(n, l), 0.0, 1.0);
    float specularTerm = pow(clamp(dot(n, h), 0.0, 1.0), shininess);
    vec4 texel = texture(colorMap, uv);
    vec3 rgb = (texel.rgb * diffuse + specular * specularTerm) * (diffuseTerm * attenuation);
    colour = vec4(rgb, texel.a);
}
)"};

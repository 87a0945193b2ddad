/*
 * Draws an animated torus that casts stencil shadows into a box lit by two lights, and reads the
 * picture back. startGlScene sets the lasting OpenGL state and builds programs, textures and
 * vertex arrays. drawGlFrame then clears, moves the scene and runs a depth pass, followed for each
 * light by a shadow volume pass and two additive lighting passes. The passes are coupled through
 * the depth and stencil buffers and through the context's state, so their order matters.
 * drawGlPartialFrame repeats the first passes with the matrices and lights left by the last
 * drawGlFrame, which must therefore come first. All of it needs a current context and a bound
 * framebuffer.
 */
#include "bench/llvmpipe/GlFrame.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>

#include "bench/llvmpipe/GlContext.h"
#include "bench/llvmpipe/GlslPrograms.h"
#include "geometry/Generators.h"
#include "geometry/Matrix4.h"
#include "geometry/Mesh.h"
#include "geometry/SceneTypes.h"
#include "scene/ShadowVolume.h"
#include "shading/ImageFile.h"
#include "shading/ImageReduction.h"

namespace {

// Both the clear value and the reference the lighting compares with, so a pixel still at 128 is
// lit. Lying in the middle of the 8-bit range, it leaves room for counts to move either way.
const GLint stencilClear = 128;

// Uniform locations of the programs in GlslPrograms.cpp.
const GLint constantsLocation = 0;
// A matrix sent as four vec4 from constantsLocation covers 0 to 3, and the single vec4 values
// follow from 4. The locations are not queried from the linked programs, so these numbers must
// agree with the shader sources.
const GLint lightRegister = 4;
const GLint diffuseRegister = 5;
const GLint specularRegister = 6;
const GLint eyeRegister = 7;
const GLint pixelOffsetLocation = 8;

// One mesh in one technique's vertex layout.
struct Draw {
    GLuint vertexArray = 0;
    GLsizei count = 0;  // indices, or vertices for an unindexed draw
    bool indexed = false;
};

}  // namespace

// Keeps the meshes themselves beside the OpenGL names, because their matrices change with each
// animated frame while the vertex data sent to OpenGL stays as it was built.
struct GlScene {
    int width = 0;
    int height = 0;

    // The demonstration's content (app/Demonstration.cpp): the torus casts
    // shadows and is lit by the Phong technique, the inward box receives
    // them and is bump mapped.
    Mesh torus;
    Mesh box;
    Light light0;
    Light light1;
    Camera camera;

    GLuint depthProgram = 0;
    GLuint volumeProgram = 0;
    GLuint phongProgram = 0;
    GLuint bumpProgram = 0;

    // One vertex array for each pairing of mesh and technique, since the layouts differ: bare
    // positions for depth, two Vector4 for the volume, 8 or 11 floats per corner for lighting.
    Draw torusDepth;
    Draw boxDepth;
    Draw torusVolume;
    Draw torusPhong;
    Draw boxBump;

    GLuint plates = 0;       // the Phong technique's colour texture
    GLuint boxNormals = 0;   // the bump technique's normal map
    GLuint boxColours = 0;   // and its colour texture
};

namespace {

// --- Programs ---------------------------------------------------------------

GLuint compileStage(GLenum stage, const char* source, const char* name, std::string* error) {
    GLuint shader = gl.CreateShader(stage);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[2048] = "";
        gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
        *error = std::string(name) + (stage == GL_VERTEX_SHADER ? " vertex" : " fragment") +
                 " program: " + log;
        return 0;
    }
    return shader;
}

// Compiles and links both stages and returns 0 with the reason in error if either step fails. On
// success the program is left in use.
GLuint buildProgram(const GlslProgram& source, const float pixelOffset[2], std::string* error) {
    GLuint vertex = compileStage(GL_VERTEX_SHADER, source.vertex, source.name, error);
    if (vertex == 0) return 0;
    GLuint fragment = compileStage(GL_FRAGMENT_SHADER, source.fragment, source.name, error);
    if (fragment == 0) return 0;
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.LinkProgram(program);
    // An attached shader is only marked for deletion here and lives on until the program lets go
    // of it.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[2048] = "";
        gl.GetProgramInfoLog(program, sizeof(log), nullptr, log);
        *error = std::string(source.name) + " program does not link: " + log;
        return 0;
    }
    // glUniform writes to the program in use, so this has to come first. The value is stored in
    // the program and survives switching, which is why the passes don't send the pixel offset
    // again.
    gl.UseProgram(program);
    gl.Uniform2fv(pixelOffsetLocation, 1, pixelOffset);
    return program;
}

// --- Buffers ----------------------------------------------------------------

GLuint makeBuffer(GLenum target, const void* data, size_t bytes) {
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    gl.BindBuffer(target, buffer);
    gl.BufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    return buffer;
}

// Attribute location of a float attribute of `size` components at `offset`
// bytes into a vertex of `stride` bytes, from the bound array buffer. A
// position of three floats reads as (x, y, z, 1).
void attribute(GLuint location, GLint size, GLsizei stride, size_t offset) {
    gl.EnableVertexAttribArray(location);
    gl.VertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offset));
}

// DepthShader::addMesh: one position per mesh position, 16-bit indices.
Draw depthDraw(const Mesh& mesh) {
    std::vector<Vector4> vertices(mesh.positionCount);
    for (int i = 0; i < mesh.positionCount; ++i) {
        const Vector4& p = mesh.positions[i];
        // Sets w to 1 whatever the mesh stores there, because all four components go to the
        // shader.
        vertices[i] = Vector4(p.x, p.y, p.z, 1.0f);
    }
    // submit draws with GL_UNSIGNED_SHORT, so the element type here must stay 16 bits wide, and a
    // position index above 65535 would not fit.
    std::vector<uint16_t> indices;
    indices.reserve(3 * mesh.triangleCount);
    for (int t = 0; t < mesh.triangleCount; ++t)
        for (const TriangleCorner& corner : mesh.triangles[t].corners) indices.push_back(corner.positionIndex);

    Draw draw;
    gl.GenVertexArrays(1, &draw.vertexArray);
    gl.BindVertexArray(draw.vertexArray);
    makeBuffer(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(Vector4));
    attribute(0, 4, sizeof(Vector4), 0);
    makeBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.data(), indices.size() * sizeof(uint16_t));
    draw.count = static_cast<GLsizei>(indices.size());
    draw.indexed = true;
    return draw;
}

// ShadowShader::addMesh: the volume of buildShadowVolume, position and face
// normal per vertex.
Draw volumeDraw(const Mesh& mesh) {
    // The volume is built from the mesh alone, without a light, so one set of buffers serves both
    // lights; shadowPass sends the light's position with each draw.
    ShadowVolume volume = buildShadowVolume(mesh);
    Draw draw;
    gl.GenVertexArrays(1, &draw.vertexArray);
    gl.BindVertexArray(draw.vertexArray);
    makeBuffer(GL_ARRAY_BUFFER, volume.vertices.data(), volume.vertices.size() * sizeof(VolumeVertex));
    attribute(0, 4, sizeof(VolumeVertex), 0);
    // The second attribute starts one Vector4 into the vertex, so the order of the first two
    // members of VolumeVertex is part of this layout.
    attribute(1, 4, sizeof(VolumeVertex), sizeof(Vector4));
    makeBuffer(GL_ELEMENT_ARRAY_BUFFER, volume.indices.data(), volume.indices.size() * sizeof(uint16_t));
    draw.count = static_cast<GLsizei>(volume.indices.size());
    draw.indexed = true;
    return draw;
}

// The lighting techniques' vertices (cornerVertices in shading/LightingPass):
// one per triangle corner, position, texture coordinates, normal and, for
// the bump technique, the tangent at the corner's normal index.
Draw cornerDraw(const Mesh& mesh, bool withTangent) {
    // A corner picks its position, texture coordinates and normal by separate indices, which a
    // single OpenGL index cannot express. The corners are therefore written out in full and drawn
    // without indices.
    std::vector<float> vertices;
    vertices.reserve(3 * mesh.triangleCount * (withTangent ? 11 : 8));
    for (int t = 0; t < mesh.triangleCount; ++t) {
        for (const TriangleCorner& corner : mesh.triangles[t].corners) {
            const Vector4& position = mesh.positions[corner.positionIndex];
            const Vector4& texCoord = mesh.texCoords[corner.texCoordIndex];
            const Vector4& normal = mesh.normals[corner.normalIndex];
            vertices.insert(vertices.end(), {position.x, position.y, position.z, texCoord.x, texCoord.y,
                                             normal.x, normal.y, normal.z});
            if (withTangent) {
                const Vector4& tangent = mesh.tangents[corner.normalIndex];
                vertices.insert(vertices.end(), {tangent.x, tangent.y, tangent.z});
            }
        }
    }
    // Must match the order of the inserts above. Without a tangent a vertex is 8 floats or 32
    // bytes, with texture coordinates at byte 12 and the normal at 20; the tangent begins at 32
    // and makes it 44 bytes.
    const GLsizei stride = (withTangent ? 11 : 8) * sizeof(float);
    Draw draw;
    gl.GenVertexArrays(1, &draw.vertexArray);
    gl.BindVertexArray(draw.vertexArray);
    makeBuffer(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(float));
    attribute(0, 3, stride, 0);
    attribute(1, 2, stride, 3 * sizeof(float));
    attribute(2, 3, stride, 5 * sizeof(float));
    if (withTangent) attribute(3, 3, stride, 8 * sizeof(float));
    // indexed stays false, so submit takes this as a number of vertices: 100 triangles give 300.
    draw.count = 3 * mesh.triangleCount;
    return draw;
}

void submit(const Draw& draw) {
    gl.BindVertexArray(draw.vertexArray);
    if (draw.indexed) {
        // The null pointer is an offset of 0 into the element buffer recorded in the vertex array.
        gl.DrawElements(GL_TRIANGLES, draw.count, GL_UNSIGNED_SHORT, nullptr);
    } else {
        gl.DrawArrays(GL_TRIANGLES, 0, draw.count);
    }
}

// --- Textures ---------------------------------------------------------------

// A texture with the full chain of levels down to 1 x 1, as the device's
// CreateTexture makes it for 0 levels, each level uploaded from image and
// the image then reduced in place by nextLevel (the renderer's own
// reductions, so that every level holds the same texels).
GLuint chainTexture(GLenum internalFormat, GLenum format, GLenum type, void* image, int width, int height,
                    void (*nextLevel)(void*, int, int)) {
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    int w = width, h = height, level = 0;
    // Ends after uploading the 1 x 1 level, with level as its index. An image of 256 x 64 reaches
    // 4 x 1 at level 6, where the shorter side stays at 1, and 1 x 1 at level 8.
    for (;; ++level) {
        gl.TexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(internalFormat), w, h, 0, format, type, image);
        if (w == 1 && h == 1) break;
        // Takes the size of the level just uploaded, so it has to run before w and h are halved.
        // It overwrites the image, and the caller's pixels no longer hold the first level
        // afterwards.
        nextLevel(image, w, h);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // The last level uploaded, so that sampling never asks for one that does not exist.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    return texture;
}

// Adapts nextMipLevelArgb, which wants unsigned int words, to the void pointer signature that
// chainTexture calls.
void nextArgbLevel(void* image, int width, int height) {
    nextMipLevelArgb(static_cast<unsigned int*>(image), width, height);
}

// setLightingSampler: linear magnification and minification, wrapping, and
// linear mip filtering or (mipmapped false) the first level alone.
void setSampler(GLuint texture, bool mipmapped) {
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// Renderer::createDiffuseMap: A8R8G8B8, that is 0xAARRGGBB words.
GLuint colourTexture(const char* fileName) {
    Image image = readImage(fileName);
    // The packed type reads each texel as a whole word, with blue in the lowest byte and alpha in
    // the highest. 0xFF336699 becomes red 0x33, green 0x66, blue 0x99 and alpha 0xFF.
    GLuint texture = chainTexture(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image.pixels, image.width,
                                  image.height, nextArgbLevel);
    freeImage(image);
    return texture;
}

// Renderer::createNormalMap: heights (blue) to V8U8 slopes, U the first
// byte; signed normalised like V8U8 (c / 127).
GLuint normalTexture(const char* fileName) {
    // Reads the file for itself even where colourTexture has used the same one, since the steps
    // below overwrite the pixels.
    Image image = readImage(fileName);
    // Replaces the colour words in place with two signed bytes per texel, the form in which
    // chainTexture uploads them as GL_RG and GL_BYTE.
    heightToNormals(image.pixels, image.width, image.height, 128.0f);
    GLuint texture =
        chainTexture(GL_RG8_SNORM, GL_RG, GL_BYTE, image.pixels, image.width, image.height, nextMipLevelUv);
    freeImage(image);
    return texture;
}

// --- Frame ------------------------------------------------------------------

// stepDemonstration's animation (app/Demonstration.cpp), value for value.
void animate(GlScene* scene, float t) {
    scene->torus.world.setRotation(t, t * 0.5f, 0.0f);
    scene->torus.world.translate(0.0f, 0.0f, 0.5f);

    // The distance swings between 2 and 8, and the angle between -1.5 and 1.5 radians. At t = 0
    // they are 5 and 0, which puts the eye at (0, 5, -1).
    double distance = 3.0 * sin(t * 0.5) + 5.0;
    double angle = 1.5 * sin(t * static_cast<double>(0.16666667f));
    scene->camera.eye = Vector4(static_cast<float>(distance * sin(angle)),
                                static_cast<float>(distance * cos(angle)), -1.0f, 1.0f);
    scene->camera.target = Vector4(0.0f, 0.0f, 0.0f, 1.0f);

    // The lights don't move, but this is the only place that sets them, so no pass may run before
    // the first call of animate.
    scene->light1.position = Vector4(-4.0f, -4.0f, -1.0f, 1.0f);
    scene->light1.range = 10.0f;
    scene->light1.color = Vector4(0.9f, 0.6f, 0.3f, 1.0f);
    scene->light0.position = Vector4(2.0f, 2.0f, -1.0f, 1.0f);
    scene->light0.range = 10.0f;
    scene->light0.color = Vector4(0.2f, 0.45f, 0.8f, 1.0f);

    // Scene::render's matrices.
    Matrix4 view;
    view.setLookAt(scene->camera.eye, scene->camera.target, 1.0f);
    Matrix4 projection;
    projection.setPerspective(1.0f, 1.33f);
    // Comes last because it depends on the torus's new world matrix and the new eye. The box
    // stands still but needs it too, as the view has changed. The passes read worldViewProjection,
    // inverseWorld and objectEye from the meshes and derive none of them.
    scene->torus.updateMatrices(view, projection, scene->camera);
    scene->box.updateMatrices(view, projection, scene->camera);
}

// Renderer::clear: every buffer, whatever the write masks were.
void clearAll() {
    // glClear obeys the write masks, and the passes leave some of them off: colour after
    // depthPass, depth after shadowPass and lightingPass. Without this reset the old contents
    // would remain.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.StencilMask(0xFF);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Clears the counts between lights and nothing else: the depth is still needed by the next light,
// and the colour buffer holds the sum so far.
void clearStencil() {
    gl.StencilMask(0xFF);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
}

// DepthShader::drawPass.
void depthPass(GlScene* scene) {
    gl.UseProgram(scene->depthProgram);
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The previous frame's passes leave the stencil test on, and it would reject fragments here.
    gl.Disable(GL_STENCIL_TEST);
    gl.DepthMask(GL_TRUE);
    gl.Enable(GL_CULL_FACE);
    gl.DepthFunc(GL_LEQUAL);
    gl.Disable(GL_BLEND);
    for (Mesh* mesh : {&scene->torus, &scene->box}) {
        gl.Uniform4fv(constantsLocation, 4, mesh->worldViewProjection.data());
        submit(mesh == &scene->torus ? scene->torusDepth : scene->boxDepth);
    }
}

// ShadowShader::drawPass: stencil only, both windings, depth-fail counting.
// Clockwise triangles on screen (OpenGL's back faces with counter-clockwise
// front faces) add one, counter-clockwise ones take one away, wrapping.
void shadowPass(GlScene* scene, const Light& light) {
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.Disable(GL_BLEND);
    // The volume is not a visible surface. Writing its depth would spoil the stored depths that
    // the lighting passes compare with.
    gl.DepthMask(GL_FALSE);
    gl.DepthFunc(GL_LESS);
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilFunc(GL_ALWAYS, stencilClear, 0xFF);
    gl.StencilMask(0xFF);
    // The third argument is the one applied when the depth test fails. For a surface inside the
    // volume, the front face lies nearer and passes, the back face lies behind and fails, and 128
    // becomes 129: shadow. For a surface in front of the whole volume both faces fail and cancel
    // to 128; for one behind it both pass and the count stays 128.
    gl.StencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    gl.StencilOpSeparate(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);

    gl.UseProgram(scene->volumeProgram);
    Mesh& mesh = scene->torus;
    // The volume's vertices are in the torus's object space, so the light is brought there rather
    // than the vertices into world space.
    Vector4 objectLight = transformPoint(mesh.inverseWorld, light.position);
    objectLight.w = 1.0f;
    gl.Uniform4fv(constantsLocation, 4, mesh.worldViewProjection.data());
    gl.Uniform4fv(lightRegister, 1, objectLight.data());
    submit(scene->torusVolume);

    // lightingPass sets the stencil test but not the operations. Left as above, its own depth
    // failures would change the counts that the next lighting pass of this light still needs.
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

// setLightingStates and drawLitItems: where the stencil is 128, nearest
// surfaces only, clockwise culled, each light added.
void lightingPass(GlScene* scene, const Light& light, GLuint program, Mesh& mesh, const Draw& draw) {
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilFunc(GL_EQUAL, stencilClear, 0xFF);
    gl.DepthMask(GL_FALSE);
    gl.Enable(GL_CULL_FACE);
    // The same surfaces were drawn in depthPass, so the visible fragment arrives with a depth
    // equal to the stored one. GL_LESS would reject it.
    gl.DepthFunc(GL_LEQUAL);
    gl.UseProgram(program);
    // startGlScene set the blend function to one plus one, so each draw adds to the black
    // background or to the light already there.
    gl.Enable(GL_BLEND);
    float inverseRangeSquared = 1.0f / (light.range * light.range);
    float colour[4] = {light.color.x, light.color.y, light.color.z, 0.0f};
    gl.Uniform4fv(diffuseRegister, 1, colour);
    gl.Uniform4fv(specularRegister, 1, colour);
    Vector4 objectLight = transformPoint(mesh.inverseWorld, light.position);
    // The free w component carries the falloff factor: a range of 10 gives 1 / 100 = 0.01. The
    // range must not be zero.
    objectLight.w = inverseRangeSquared;
    gl.Uniform4fv(constantsLocation, 4, mesh.worldViewProjection.data());
    gl.Uniform4fv(lightRegister, 1, objectLight.data());
    gl.Uniform4fv(eyeRegister, 1, mesh.objectEye.data());
    submit(draw);
}

void phongPass(GlScene* scene, const Light& light) {
    // Selected explicitly because bumpPass leaves unit 1 active, and the bind would otherwise go
    // there.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, scene->plates);
    lightingPass(scene, light, scene->phongProgram, scene->torus, scene->torusPhong);
}

void bumpPass(GlScene* scene, const Light& light) {
    // Normal map on unit 0 and colours on unit 1; exchanging them would feed each sampler the
    // other's texture.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, scene->boxNormals);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, scene->boxColours);
    lightingPass(scene, light, scene->bumpProgram, scene->box, scene->boxBump);
}

// Positions in the order of glPassNames. A pass runs when the requested count is greater than its
// index, so these numbers, the names and the tests in drawPasses have to change together.
const int depthPassIndex = 0;
const int shadowPassIndex = 1;
const int phongPassIndex = 2;
const int bumpPassIndex = 3;

// Scene::render from the depth pre-pass on, the passes from `passes` on left
// out.
void drawPasses(GlScene* scene, int passes) {
    if (passes > depthPassIndex) depthPass(scene);
    if (passes > shadowPassIndex) {
        bool firstLight = true;
        for (const Light* light : {&scene->light0, &scene->light1}) {
            // The first light finds the stencil at 128 from clearAll. The second must not inherit
            // the first one's shadows.
            if (!firstLight) clearStencil();
            firstLight = false;
            shadowPass(scene, *light);
            if (passes > phongPassIndex) phongPass(scene, *light);
            if (passes > bumpPassIndex) bumpPass(scene, *light);
        }
    }
}

}  // namespace

// Needs the loaded functions and a width and height above zero, which are divided by below.
// Returns a scene allocated with new, or null with the reason in error when a program cannot be
// built.
GlScene* startGlScene(int width, int height, std::string* error) {
    GlScene* scene = new GlScene();
    scene->width = width;
    scene->height = height;

    // Direct3D's depth range: clip z from 0 to w.
    gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // Set once and relied on in every frame: the passes switch culling and blending on and off but
    // leave the depth test, the winding, the culled side and the blend function alone.
    gl.Enable(GL_DEPTH_TEST);
    gl.FrontFace(GL_CCW);
    gl.CullFace(GL_BACK);
    gl.BlendFunc(GL_ONE, GL_ONE);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.ClearDepth(1.0);
    gl.ClearStencil(stencilClear);
    // Rows are taken as tightly packed. A slope level one texel wide has rows of 2 bytes, which
    // the default alignment of 4 would read 4 bytes apart.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);

    // Clip space is 2 units across the viewport, so 1 / width is half a pixel to the right and -1
    // / height half a pixel down. For 640 x 480 that is 0.0015625 and about -0.00208.
    const float pixelOffset[2] = {1.0f / static_cast<float>(width), -1.0f / static_cast<float>(height)};
    // The tests stop at the first program that fails, so error keeps that one's message.
    if (!(scene->depthProgram = buildProgram(depthProgram, pixelOffset, error)) ||
        !(scene->volumeProgram = buildProgram(volumeProgram, pixelOffset, error)) ||
        !(scene->phongProgram = buildProgram(phongProgram, pixelOffset, error)) ||
        !(scene->bumpProgram = buildProgram(bumpProgram, pixelOffset, error))) {
        delete scene;
        return nullptr;
    }

    // startDemonstration's textures and meshes.
    scene->plates = colourTexture("data/plates.tga");
    setSampler(scene->plates, true);
    scene->boxColours = colourTexture("data/diffuse.tga");
    setSampler(scene->boxColours, false);
    scene->boxNormals = normalTexture("data/diffuse.tga");
    setSampler(scene->boxNormals, true);

    generateTorus(scene->torus, 1.3f, 0.5f, 2.0f);
    scene->torus.world.setIdentity();
    generateBox(scene->box, -6.0f, 2.0f);
    scene->box.world.setIdentity();
    scene->box.world.translate(0.0f, 0.0f, -4.0f);

    // The builders copy the vertex data, so the meshes must be generated by now, and a later
    // change to their positions would not reach OpenGL. Moving a mesh works through its matrices
    // instead.
    scene->torusDepth = depthDraw(scene->torus);
    scene->boxDepth = depthDraw(scene->box);
    scene->torusVolume = volumeDraw(scene->torus);
    scene->torusPhong = cornerDraw(scene->torus, false);
    scene->boxBump = cornerDraw(scene->box, true);
    // Unbinds the last vertex array, so that a later element buffer binding cannot replace the one
    // recorded in it.
    gl.BindVertexArray(0);
    return scene;
}

// Draws the whole frame for time t. glFinish returns only once the rendering is complete, so a
// time measured around this call includes it.
void drawGlFrame(GlScene* scene, float t) {
    clearAll();
    animate(scene, t);
    drawPasses(scene, bumpPassIndex + 1);
    gl.Finish();
}

// The order follows the pass indices, so the entry at i names the pass that is added when the
// count goes from i to i + 1. The list is built on the first call and shared afterwards.
const std::vector<GlPassName>& glPassNames() {
    static const std::vector<GlPassName> names = {{"depth", "depth pre-pass"},
                                                  {"shadow", "shadow volumes"},
                                                  {"phong", "lighting: Phong"},
                                                  {"bump", "lighting: bump"}};
    return names;
}

// Does not call animate, so every count draws the same instant, that of the last drawGlFrame, and
// the results differ only in the passes.
void drawGlPartialFrame(GlScene* scene, int passes) {
    clearAll();
    drawPasses(scene, passes);
    gl.Finish();
}

// Reads the bound framebuffer and returns width x height x 3 bytes of RGB, top row first and
// without alpha. The size must lie within the framebuffer.
std::vector<unsigned char> readGlPicture(int width, int height) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // OpenGL's first row is the bottom one.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Turns the rows over: at height 480, output row 0 comes from row 479 and output row 479
        // from row 0. The cast makes the offsets size_t, so that large pictures don't overflow
        // int.
        const unsigned char* in = rgba.data() + static_cast<size_t>(height - 1 - y) * width * 4;
        unsigned char* out = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = in[4 * x];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x + 2];
        }
    }
    return rgb;
}

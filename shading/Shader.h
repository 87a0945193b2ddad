// A rendering technique: one vertex declaration, one vertex program and one
// pixel program, compiled at start-up, and a draw item for every mesh
// registered with it. The scene drives every technique through the same
// operations: addMesh at registration, then beginPass and drawPass once per
// pass and frame.
#ifndef VELMORA_SHADING_SHADER_H
#define VELMORA_SHADING_SHADER_H

#include <d3d9.h>

#include "shading/DrawItem.h"
#include "shading/List.h"

class Renderer;
struct Light;
struct Mesh;

class Shader {
public:
    // Builds the technique's buffers for the mesh once and appends a draw
    // item holding them.
    virtual void addMesh(Mesh* mesh) = 0;
    // Called immediately before drawPass; light is null for the depth pass.
    virtual void beginPass(Renderer* renderer, Light* light) = 0;
    // Sets the technique's states, textures and programs on the renderer's
    // device and draws every item.
    virtual void drawPass(Renderer* renderer, Light* light) = 0;

    // Compile a program source file ("vs_1_1" or "ps_2_0", entry point
    // "main") and create the program; loadVertexProgram also creates the
    // vertex declaration from elements (closed by D3DDECL_END()). Failures
    // are reported on the console and leave the program handle null.
    virtual void loadVertexProgram(const char* fileName, const D3DVERTEXELEMENT9* elements);
    virtual void loadPixelProgram(const char* fileName);

    IDirect3DVertexDeclaration9* vertexDeclaration = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    // Owned; in registration order.
    List<DrawItem> drawItems;
    // Not owned: the renderer whose device the program loading uses.
    Renderer* renderer;

protected:
    explicit Shader(Renderer* renderer) : renderer(renderer) {}
    // Techniques live until the process ends and are never destroyed
    // through this base.
    ~Shader() = default;
};

#endif  // VELMORA_SHADING_SHADER_H

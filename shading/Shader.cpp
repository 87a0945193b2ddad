// Program loading shared by every technique.
#include "shading/Shader.h"

#include <d3dx9.h>
#include <stdio.h>

#include "render/Renderer.h"

namespace {

// Compiles fileName for profile; null when the compiler reports a failure.
ID3DXBuffer* compileProgram(const char* fileName, const char* profile) {
    // Constants are set by register number, so neither the compiler's
    // messages nor its constant table are asked for.
    ID3DXBuffer* code = nullptr;
    HRESULT result = D3DXCompileShaderFromFileA(fileName, nullptr, nullptr, "main", profile, 0,
                                                &code, nullptr, nullptr);
    if (result != D3D_OK) {
        printf("error compiling shader \n");
        return nullptr;
    }
    return code;
}

}  // namespace

void Shader::loadVertexProgram(const char* fileName, const D3DVERTEXELEMENT9* elements) {
    printf("creating vertex shader: %s \n", fileName);
    IDirect3DDevice9* device = renderer->getDevice();
    if (device->CreateVertexDeclaration(elements, &vertexDeclaration) != D3D_OK)
        printf("bad vertex format!\n");

    ID3DXBuffer* code = compileProgram(fileName, "vs_1_1");
    if (!code) {
        vertexShader = nullptr;
        return;
    }
    HRESULT result = device->CreateVertexShader(
        static_cast<const DWORD*>(code->GetBufferPointer()), &vertexShader);
    code->Release();
    if (result != D3D_OK) {
        vertexShader = nullptr;
        printf("error creating shader\n");
    }
}

void Shader::loadPixelProgram(const char* fileName) {
    printf("creating pixel shader: %s \n", fileName);
    ID3DXBuffer* code = compileProgram(fileName, "ps_2_0");
    if (!code) {
        pixelShader = nullptr;
        return;
    }
    HRESULT result = renderer->getDevice()->CreatePixelShader(
        static_cast<const DWORD*>(code->GetBufferPointer()), &pixelShader);
    code->Release();
    if (result != D3D_OK) {
        pixelShader = nullptr;
        printf("error creating shader \n");
    }
}

#include "shading/PhongShader.h"

#include <stdio.h>

#include "geometry/Mesh.h"
#include "render/Renderer.h"
#include "shading/ImageFile.h"
#include "shading/LightingPass.h"

namespace {

// Position, texture coordinates, normal: 32 bytes, one vertex per corner.
const D3DVERTEXELEMENT9 phongElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 20, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END()};
const int phongStride = 32;

}  // namespace

PhongShader::PhongShader(Renderer* renderer, const char* textureFile) : Shader(renderer) {
    printf("phong shader:\n");
    Image image = textureFile ? readImage(textureFile) : greyImage();
    diffuseMap = renderer->createDiffuseMap(image.pixels, image.width, image.height);
    freeImage(image);
    Shader::loadVertexProgram("phong.vsh", phongElements);
    Shader::loadPixelProgram("phong.psh");
    printf("\n");
}

void PhongShader::addMesh(Mesh* mesh) {
    std::vector<float> vertices = cornerVertices(*mesh, false);
    int vertexCount = 3 * mesh->triangleCount;
    printf("phong     - index: %8d  vertex: %8d \n", 0, vertexCount);
    DrawItem* item = new DrawItem(mesh);
    item->batch->vertexBuffer = renderer->createVertexBuffer(vertices.data(), vertexCount, phongStride);
    item->batch->primitiveCount = mesh->triangleCount;
    drawItems.append(item);
}

void PhongShader::beginPass(Renderer*, Light*) {}

void PhongShader::drawPass(Renderer* renderer, Light* light) {
    IDirect3DDevice9* device = renderer->getDevice();
    device->SetTexture(0, diffuseMap);
    setLightingSampler(device, 0, D3DTEXF_LINEAR);
    setLightingStates(device);
    device->SetVertexDeclaration(vertexDeclaration);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    drawLitItems(device, drawItems, *light, phongStride);
}

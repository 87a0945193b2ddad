#include "shading/BumpShader.h"

#include <stdio.h>

#include "geometry/Mesh.h"
#include "render/Renderer.h"
#include "shading/ImageFile.h"
#include "shading/LightingPass.h"

namespace {

// Position, texture coordinates, normal and the tangent as the second
// texture coordinate set: 44 bytes, one vertex per corner.
const D3DVERTEXELEMENT9 bumpElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 20, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END()};
const int bumpStride = 44;

}  // namespace

BumpShader::BumpShader(Renderer* renderer, const char* diffuseFile, const char* heightFile)
    : Shader(renderer) {
    printf("bump shader:\n");
    Image colour = readImage(diffuseFile);
    diffuseMap = renderer->createDiffuseMap(colour.pixels, colour.width, colour.height);
    freeImage(colour);
    Image height = readImage(heightFile);
    normalMap = renderer->createNormalMap(height.pixels, height.width, height.height);
    freeImage(height);
    Shader::loadVertexProgram("bumpmapping.vsh", bumpElements);
    Shader::loadPixelProgram("bumpmapping.psh");
    printf("\n");
}

void BumpShader::addMesh(Mesh* mesh) {
    std::vector<float> vertices = cornerVertices(*mesh, true);
    int vertexCount = 3 * mesh->triangleCount;
    printf("bump      - index: %8d  vertex: %8d \n", 0, vertexCount);
    DrawItem* item = new DrawItem(mesh);
    item->batch->vertexBuffer = renderer->createVertexBuffer(vertices.data(), vertexCount, bumpStride);
    item->batch->primitiveCount = mesh->triangleCount;
    drawItems.append(item);
}

void BumpShader::beginPass(Renderer*, Light*) {}

void BumpShader::drawPass(Renderer* renderer, Light* light) {
    IDirect3DDevice9* device = renderer->getDevice();
    device->SetTexture(0, normalMap);
    setLightingSampler(device, 0, D3DTEXF_LINEAR);
    // The colour texture is sampled without mip filtering.
    device->SetTexture(1, diffuseMap);
    setLightingSampler(device, 1, D3DTEXF_NONE);
    setLightingStates(device);
    device->SetVertexDeclaration(vertexDeclaration);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    drawLitItems(device, drawItems, *light, bumpStride);
}

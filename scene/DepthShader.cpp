#include "scene/DepthShader.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "geometry/Mesh.h"
#include "render/Renderer.h"

namespace {

// One 16-byte position per distinct mesh position, shared by the triangles.
const D3DVERTEXELEMENT9 depthElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
const int depthStride = 16;

}  // namespace

DepthShader::DepthShader(Renderer* renderer) : Shader(renderer) {
    printf("depth shader:\n");
    Shader::loadVertexProgram("zpass.vsh", depthElements);
    Shader::loadPixelProgram("zpass.psh");
    printf("\n");
}

void DepthShader::addMesh(Mesh* mesh) {
    std::vector<Vector4> vertices(mesh->positionCount);
    for (int i = 0; i < mesh->positionCount; ++i) {
        const Vector4& p = mesh->positions[i];
        vertices[i] = Vector4(p.x, p.y, p.z, 1.0f);
    }
    std::vector<uint16_t> indices;
    indices.reserve(3 * mesh->triangleCount);
    for (int t = 0; t < mesh->triangleCount; ++t)
        for (const TriangleCorner& corner : mesh->triangles[t].corners)
            indices.push_back(corner.positionIndex);

    int indexCount = static_cast<int>(indices.size());
    printf("depthonly - index: %8d  vertex: %8d \n", indexCount, mesh->positionCount);
    DrawItem* item = new DrawItem(mesh);
    item->batch->vertexBuffer =
        renderer->createVertexBuffer(vertices.data(), mesh->positionCount, depthStride);
    item->batch->indexBuffer = renderer->createIndexBuffer(indices.data(), indexCount);
    item->batch->primitiveCount = mesh->triangleCount;
    item->batch->vertexCount = mesh->positionCount;
    drawItems.append(item);
}

void DepthShader::beginPass(Renderer*, Light*) {}

void DepthShader::drawPass(Renderer* renderer, Light*) {
    IDirect3DDevice9* device = renderer->getDevice();
    device->SetVertexDeclaration(vertexDeclaration);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Alpha testing is on from device creation; here it passes everything.
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, nullptr);
    drawItems.forEach([&](DrawItem* item) {
        device->SetVertexShaderConstantF(0, item->mesh->worldViewProjection.data(), 4);
        device->SetStreamSource(0, item->batch->vertexBuffer, 0, depthStride);
        device->SetIndices(item->batch->indexBuffer);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, item->batch->vertexCount, 0,
                                     item->batch->primitiveCount);
    });
}

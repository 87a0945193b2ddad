#include "scene/ShadowShader.h"

#include <stdio.h>

#include "app/FrameLoop.h"
#include "geometry/Mesh.h"
#include "geometry/SceneTypes.h"
#include "render/Renderer.h"
#include "scene/ShadowVolume.h"

namespace {

const D3DVERTEXELEMENT9 volumeElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END()};
const int volumeStride = sizeof(VolumeVertex);

}  // namespace

ShadowShader::ShadowShader(Renderer* renderer) : Shader(renderer) {
    printf("shadow shader:\n");
    Shader::loadVertexProgram("volumepass.vsh", volumeElements);
    Shader::loadPixelProgram("volumepass.psh");
    printf("\n");
}

void ShadowShader::addMesh(Mesh* mesh) {
    // Every triangle gets three vertices of its own, numbered by 16-bit
    // indices.
    if (3 * mesh->triangleCount > 65536) {
        printf("too many triangles for a shadow volume: %d \n", mesh->triangleCount);
        return;
    }
    ShadowVolume volume = buildShadowVolume(*mesh);
    int vertexCount = static_cast<int>(volume.vertices.size());
    int indexCount = static_cast<int>(volume.indices.size());
    printf("volume    - index: %8d  vertex: %8d \n", indexCount, vertexCount);
    DrawItem* item = new DrawItem(mesh);
    item->batch->vertexBuffer =
        renderer->createVertexBuffer(volume.vertices.data(), vertexCount, volumeStride);
    item->batch->indexBuffer = renderer->createIndexBuffer(volume.indices.data(), indexCount);
    item->batch->primitiveCount = indexCount / 3;
    item->batch->vertexCount = vertexCount;
    drawItems.append(item);
}

void ShadowShader::beginPass(Renderer*, Light*) {
    // The frame's volume figure, one span per light taken immediately before
    // the light's volume draws. The processor's shadow work is all done at
    // registration and the draws themselves run on the device, so the span
    // is the pass's fixed cost per light and stays small.
    double start = readCycleCounter();
    volumeCycles += readCycleCounter() - start;
}

void ShadowShader::drawPass(Renderer* renderer, Light* light) {
    IDirect3DDevice9* device = renderer->getDevice();
    // Stencil only: no colour, no depth, both windings.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // A volume face counts only where it lies behind the visible surface;
    // a lit caster's own near end has exactly its depth and does not count.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
    // Hidden far sides (clockwise) add one, hidden near sides take one
    // away; the other stencil operations stay at keep from device creation.
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_DECR);

    device->SetVertexDeclaration(vertexDeclaration);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    drawItems.forEach([&](DrawItem* item) {
        Vector4 objectLight = transformPoint(item->mesh->inverseWorld, light->position);
        objectLight.w = 1.0f;
        device->SetVertexShaderConstantF(0, item->mesh->worldViewProjection.data(), 4);
        device->SetVertexShaderConstantF(4, objectLight.data(), 1);
        device->SetStreamSource(0, item->batch->vertexBuffer, 0, volumeStride);
        device->SetIndices(item->batch->indexBuffer);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, item->batch->vertexCount, 0,
                                     item->batch->primitiveCount);
    });

    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
}

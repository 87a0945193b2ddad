#include "shading/LightingPass.h"

#include "geometry/Mesh.h"
#include "geometry/SceneTypes.h"

std::vector<float> cornerVertices(const Mesh& mesh, bool withTangent) {
    std::vector<float> vertices;
    vertices.reserve(3 * mesh.triangleCount * (withTangent ? 11 : 8));
    for (int t = 0; t < mesh.triangleCount; ++t) {
        for (const TriangleCorner& corner : mesh.triangles[t].corners) {
            const Vector4& position = mesh.positions[corner.positionIndex];
            const Vector4& texCoord = mesh.texCoords[corner.texCoordIndex];
            const Vector4& normal = mesh.normals[corner.normalIndex];
            vertices.insert(vertices.end(), {position.x, position.y, position.z, texCoord.x,
                                             texCoord.y, normal.x, normal.y, normal.z});
            if (withTangent) {
                const Vector4& tangent = mesh.tangents[corner.normalIndex];
                vertices.insert(vertices.end(), {tangent.x, tangent.y, tangent.z});
            }
        }
    }
    return vertices;
}

void setLightingSampler(IDirect3DDevice9* device, DWORD sampler, D3DTEXTUREFILTERTYPE mipFilter) {
    device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

void setLightingStates(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The shadow pass has left 128 exactly on the pixels this light reaches.
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILREF, 128);
    device->SetRenderState(D3DRS_STENCILMASK, 0xffff);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    // Depth comes from the pre-pass: only the nearest surfaces pass.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

void drawLitItems(IDirect3DDevice9* device, List<DrawItem>& items, const Light& light,
                  UINT stride) {
    // The blend factors are ONE and ONE from device creation: each light's
    // contribution adds to what the frame holds.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    float inverseRangeSquared = 1.0f / (light.range * light.range);
    float color[4] = {light.color.x, light.color.y, light.color.z, 0.0f};
    device->SetVertexShaderConstantF(5, color, 1);
    device->SetVertexShaderConstantF(6, color, 1);
    items.forEach([&](DrawItem* item) {
        const Mesh* mesh = item->mesh;
        Vector4 objectLight = transformPoint(mesh->inverseWorld, light.position);
        objectLight.w = inverseRangeSquared;
        device->SetVertexShaderConstantF(0, mesh->worldViewProjection.data(), 4);
        device->SetVertexShaderConstantF(4, objectLight.data(), 1);
        device->SetVertexShaderConstantF(7, mesh->objectEye.data(), 1);
        device->SetStreamSource(0, item->batch->vertexBuffer, 0, stride);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, item->batch->primitiveCount);
    });
}

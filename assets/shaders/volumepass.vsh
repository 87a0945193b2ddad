// Shadow volume pass, vertex program.
//
// Every vertex carries the normal of the face it belongs to. Vertices of
// faces turned towards the light stay where they are (and get exactly the
// depth pass's clip position); the others move away from the light, along
// the ray from the light through them, to a distance of 30 units: out of
// the scene's box but well in front of the far plane.

float4x4 worldViewProjection : register(c0);
float4 lightPosition : register(c4);  // object space, w = 1

static const float extrusion = 30.0;

float4 main(float4 position : POSITION, float4 normal : NORMAL) : POSITION
{
    float3 fromLight = position.xyz - lightPosition.xyz;
    bool facesLight = dot(normal.xyz, fromLight) < 0;
    float3 extruded = lightPosition.xyz + normalize(fromLight) * extrusion;
    float4 p = facesLight ? position : float4(extruded, 1);
    return mul(p, worldViewProjection);
}

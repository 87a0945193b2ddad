// Phong lighting, vertex program: hands the pixel program everything it
// needs per pixel, since no pixel program constant is set. The half vector's
// direction is summed here and normalised per pixel.
//
//   c0-c3  rows of the world-view-projection matrix
//   c4     light position (object space); w: 1 / range^2
//   c5     light colour for the diffuse term
//   c6     light colour for the specular term
//   c7     eye position (object space)

float4x4 worldViewProjection : register(c0);
float4 light : register(c4);
float4 diffuseColor : register(c5);
float4 specularColor : register(c6);
float4 eye : register(c7);

struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float4 toLight : TEXCOORD2;  // xyz: towards the light; w: 1 / range^2
    float3 halfway : TEXCOORD3;  // the light and eye directions' sum
    float3 diffuse : TEXCOORD4;
    float3 specular : TEXCOORD5;
};

Output main(float4 position : POSITION, float2 uv : TEXCOORD0, float3 normal : NORMAL)
{
    Output o;
    o.position = mul(position, worldViewProjection);
    o.uv = uv;
    o.normal = normal;
    o.toLight = float4(light.xyz - position.xyz, light.w);
    o.halfway = normalize(light.xyz - position.xyz) + normalize(eye.xyz - position.xyz);
    o.diffuse = diffuseColor.rgb;
    o.specular = specularColor.rgb;
    return o;
}

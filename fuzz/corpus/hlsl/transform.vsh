float4x4 worldViewProjection : register(c0);
float4 light : register(c4);

struct Output {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 toLight : TEXCOORD1;
};

Output main(float4 position : POSITION, float2 uv : TEXCOORD0, float3 normal : NORMAL) {
    Output o;
    o.position = mul(worldViewProjection, position);
    o.uv = uv;
    o.toLight = (light.xyz - position.xyz) * light.w;
    return o;
}

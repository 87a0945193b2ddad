// Bump mapping, vertex program: carries the light and eye directions into
// tangent space (tangent, binormal, normal), where the normal map's normals
// live. The tangent arrives as the second texture coordinate set. The half
// vector's direction is summed here and normalised per pixel.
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
    float4 toLight : TEXCOORD1;  // tangent space; w: 1 / range^2
    float3 halfway : TEXCOORD2;  // tangent space: the light and eye directions' sum
    float3 diffuse : TEXCOORD3;
    float3 specular : TEXCOORD4;
};

Output main(float4 position : POSITION, float2 uv : TEXCOORD0, float3 normal : NORMAL,
            float3 tangent : TEXCOORD1)
{
    // The normal map holds the height's slopes, against which the surface
    // normal leans: the basis takes the tangent and binormal reversed, so
    // that the pixel program can use the map's (U, V) as they are.
    float3 binormal = cross(normal, tangent);
    float3x3 toTangentSpace = float3x3(-tangent, -binormal, normal);

    Output o;
    o.position = mul(position, worldViewProjection);
    o.uv = uv;
    o.toLight = float4(mul(toTangentSpace, light.xyz - position.xyz), light.w);
    o.halfway = mul(toTangentSpace, normalize(light.xyz - position.xyz) + normalize(eye.xyz - position.xyz));
    o.diffuse = diffuseColor.rgb;
    o.specular = specularColor.rgb * 0.5;  // the box is less glossy than the torus
    return o;
}

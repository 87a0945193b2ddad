// Intrinsics, swizzles, conditionals and a loop the compiler unrolls.
float4 c[8] : register(c0);

float4 main(float4 p : POSITION, float3 n : NORMAL) : POSITION {
    float4 r = 0;
    for (int i = 0; i < 4; i++) {
        r += c[i] * p.x;
    }
    float3 h = normalize(n + float3(0, 1, 0));
    float s = pow(max(dot(h, n), 0.0), 16.0);
    r.xyz = (s > 0.5) ? r.zyx : lerp(r.xyz, h, 0.25);
    r.w = rsqrt(abs(p.w) + 1e-3) + frac(p.y) - floor(p.z);
    return r;
}

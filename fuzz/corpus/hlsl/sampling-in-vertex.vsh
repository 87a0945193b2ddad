sampler2D s : register(s0);
float4 main(float4 p : POSITION) : POSITION { return tex2D(s, p.xy); }

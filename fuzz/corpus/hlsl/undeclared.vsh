float4 main(float4 p : POSITION) : POSITION { return q * p; }

// Depth pre-pass, vertex program.
//
// c0-c3 hold the rows of the world-view-projection matrix. Packed column by
// column (the default), register ci holds column i of the matrix below, so
// mul(position, worldViewProjection) computes (c0.p, c1.p, c2.p, c3.p).
// The shadow volume program computes the clip position of a vertex it keeps
// in place with exactly these operations.

float4x4 worldViewProjection : register(c0);

float4 main(float4 position : POSITION) : POSITION
{
    return mul(position, worldViewProjection);
}

#include "scale.h"

float4 shade(float2 uv)
{
    return float4(uv * SCALE, 0, 1);
}

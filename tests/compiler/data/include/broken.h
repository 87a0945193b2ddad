float4 broken()
{
    return missing;
}

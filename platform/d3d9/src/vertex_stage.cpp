#include "d3d9/src/vertex_stage.h"

#include <string.h>

#include <algorithm>

#include "d3d9/src/workers.h"

namespace swd3d {
namespace {

// Reads one element into lane `lane` of a register, expanded to four
// components as the declaration type defines.
void fetchElement(const uint8_t* p, uint8_t type, Lanes4& reg, int lane) {
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    switch (type) {
        case D3DDECLTYPE_FLOAT1: memcpy(v, p, 4); break;
        case D3DDECLTYPE_FLOAT2: memcpy(v, p, 8); break;
        case D3DDECLTYPE_FLOAT3: memcpy(v, p, 12); break;
        case D3DDECLTYPE_FLOAT4: memcpy(v, p, 16); break;
        case D3DDECLTYPE_D3DCOLOR:
            // Stored as B, G, R, A bytes (ARGB in a DWORD); read as RGBA.
            v[0] = p[2] * (1.0f / 255.0f);
            v[1] = p[1] * (1.0f / 255.0f);
            v[2] = p[0] * (1.0f / 255.0f);
            v[3] = p[3] * (1.0f / 255.0f);
            break;
        case D3DDECLTYPE_UBYTE4:
            for (int c = 0; c < 4; ++c) v[c] = float(p[c]);
            break;
        case D3DDECLTYPE_UBYTE4N:
            for (int c = 0; c < 4; ++c) v[c] = p[c] * (1.0f / 255.0f);
            break;
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT4: {
            int n = type == D3DDECLTYPE_SHORT2 ? 2 : 4;
            for (int c = 0; c < n; ++c) {
                int16_t s;
                memcpy(&s, p + 2 * c, 2);
                v[c] = float(s);
            }
            break;
        }
        default: break;
    }
    for (int c = 0; c < 4; ++c) reg.v[c][lane] = v[c];
}

}  // namespace

VertexStage::VertexStage(int threadCount) : scratch_(threadCount > 0 ? threadCount : 1) {}

void VertexStage::shadeChunk(Scratch& s, const ShaderProgram& program, const float (*constants)[4],
                             const FetchPlan& plan, const VertexLayout& layout, uint32_t first,
                             uint32_t count, float* out) {
    const int floats = layout.floats();
    for (uint32_t done = 0; done < count; done += kLanes) {
        int lanes = int(count - done < uint32_t(kLanes) ? count - done : uint32_t(kLanes));
        for (int e = 0; e < plan.count; ++e) {
            const FetchElement& element = plan.elements[e];
            Lanes4& reg = s.inputs[element.reg];
            for (int lane = 0; lane < lanes; ++lane) {
                if (element.base == nullptr) {
                    for (int c = 0; c < 4; ++c) reg.v[c][lane] = c == 3 ? 1.0f : 0.0f;
                } else {
                    size_t vertex = size_t(first) + done + size_t(lane);
                    fetchElement(element.base + vertex * element.stride, element.type, reg, lane);
                }
            }
        }
        // Outputs the program leaves unwritten read as zero.
        memset(&s.outputs, 0, sizeof s.outputs);
        runVertexProgram(program, constants, s.inputs, &s.outputs, lanes);
        for (int lane = 0; lane < lanes; ++lane) {
            float* v = out + size_t(done + lane) * floats;
            for (int c = 0; c < 4; ++c) v[c] = s.outputs.position.v[c][lane];
            for (int a = 0; a < layout.attributeCount; ++a) {
                int slot = layout.slot[a];
                const Lanes4& source = slot < 2 ? s.outputs.color[slot] : s.outputs.texcoord[slot - 2];
                for (int c = 0; c < 4; ++c) v[4 + 4 * a + c] = source.v[c][lane];
            }
        }
    }
}

void VertexStage::run(const ShaderProgram& program, const float (*constants)[4], const FetchPlan& plan,
                      const VertexLayout& layout, uint32_t first, uint32_t count, float* out,
                      WorkerPool& pool) {
    if (count < uint32_t(kParallelVertexThreshold) || pool.threadCount() == 1) {
        shadeChunk(scratch_[0], program, constants, plan, layout, first, count, out);
        return;
    }
    // Chunks hold whole groups of kLanes vertices.
    const uint32_t parts = uint32_t(kVertexChunksPerThread * pool.threadCount());
    uint32_t chunkSize = std::max<uint32_t>(kMinVertexChunk, (count + parts - 1) / parts);
    chunkSize = (chunkSize + kLanes - 1) / kLanes * kLanes;
    int chunks = int((count + chunkSize - 1) / chunkSize);
    const size_t floats = size_t(layout.floats());
    pool.run(chunks, [&](int chunk, int worker) {
        uint32_t start = uint32_t(chunk) * chunkSize;
        uint32_t n = std::min(count - start, chunkSize);
        shadeChunk(scratch_[worker], program, constants, plan, layout, first + start, n,
                   out + start * floats);
    });
}

}  // namespace swd3d

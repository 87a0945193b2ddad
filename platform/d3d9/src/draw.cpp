// Draws: validation, the state snapshot that travels with the recorded
// primitives, and the draw's place in the draw queue, which shades, sets up
// and bins it at the next flush.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "d3d9/src/shader_simd.h"
#include "d3d9/src/device.h"
#include "d3d9/src/early_depth_stencil.h"
#include "d3d9/src/pixel_stage.h"
#include "d3d9/src/setup.h"
#include "d3d9/src/shader_program.h"

namespace swd3d {
namespace {

// The number of vertices a primitive count needs, 0 for unsupported types.
uint64_t verticesFor(D3DPRIMITIVETYPE type, UINT primitives) {
    if (primitives == 0) return 0;
    switch (type) {
        case D3DPT_POINTLIST: return uint64_t(primitives);
        case D3DPT_LINELIST: return uint64_t(primitives) * 2;
        case D3DPT_LINESTRIP: return uint64_t(primitives) + 1;
        case D3DPT_TRIANGLELIST: return uint64_t(primitives) * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return uint64_t(primitives) + 2;
        default: return 0;
    }
}

struct IndexRange {
    uint32_t smallest, largest;
};

// The range of count indices of type Index: one plain loop without
// branches, which the compiler vectorises. Baseline x86-64 has no unsigned
// minimum or maximum of 16 or 32-bit lanes, so the loop is also compiled for
// AVX2, where it runs a vector of indices per instruction: a draw's indices
// are scanned on the application's thread while the workers wait.
template <class Index>
SWD3D_INLINE IndexRange indexRangeOf(const uint8_t* data, size_t count) {
    uint32_t smallest = UINT32_MAX, largest = 0;
    for (size_t i = 0; i < count; ++i) {
        Index index;
        memcpy(&index, data + i * sizeof(Index), sizeof(Index));
        smallest = std::min<uint32_t>(smallest, index);
        largest = std::max<uint32_t>(largest, index);
    }
    return {smallest, largest};
}

SWD3D_MULTIVERSION IndexRange indexRange16(const uint8_t* data, size_t count) {
    return indexRangeOf<uint16_t>(data, count);
}

SWD3D_MULTIVERSION IndexRange indexRange32(const uint8_t* data, size_t count) {
    return indexRangeOf<uint32_t>(data, count);
}

float floatFromBits(DWORD bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// A float render state, or a fallback where it holds no finite number.
float finiteOr(DWORD bits, float fallback) {
    const float value = floatFromBits(bits);
    return isfinite(value) ? value : fallback;
}

// How fog blends a draw's colour. Table (pixel) fog, from FOGTABLEMODE,
// takes precedence over vertex fog; without it the vertex program's oFog is
// the factor, so FOGVERTEXMODE, which picks the fixed-function vertex
// formula, and RANGEFOGENABLE, which makes that formula use the range from
// the eye, have no effect on a programmable pipeline. Table fog takes the
// pixel's depth z in [0, 1], FOGSTART and FOGEND in the same units: the
// device never sees a projection matrix, so it cannot tell when eye-relative
// w would be meaningful, and keeps to z.
FogState fogStateFrom(const RenderStates& states) {
    const DWORD* v = states.value;
    FogState fog;
    if (v[D3DRS_FOGENABLE] == FALSE) return fog;
    const D3DCOLOR color = v[D3DRS_FOGCOLOR];  // its alpha is not used
    fog.color[0] = float((color >> 16) & 0xFF) / 255.0f;
    fog.color[1] = float((color >> 8) & 0xFF) / 255.0f;
    fog.color[2] = float(color & 0xFF) / 255.0f;
    const float density = floatFromBits(v[D3DRS_FOGDENSITY]);
    const float start = floatFromBits(v[D3DRS_FOGSTART]), end = floatFromBits(v[D3DRS_FOGEND]);
    switch (v[D3DRS_FOGTABLEMODE]) {
        case D3DFOG_EXP: fog.mode = FogMode::Exp; fog.scale = density; break;
        case D3DFOG_EXP2: fog.mode = FogMode::Exp2; fog.scale = density; break;
        case D3DFOG_LINEAR:
            // FOGSTART equal to FOGEND makes a step at FOGEND.
            fog.mode = FogMode::Linear;
            fog.scale = 1.0f / (end - start);
            fog.end = end;
            break;
        default: fog.mode = FogMode::Vertex; break;
    }
    return fog;
}

}  // namespace

HRESULT Device::prepareDraw(uint32_t first, uint32_t last, FetchPlan* plan) {
    if (!inScene_ || declaration_ == nullptr || vertexProgram_ == nullptr || pixelProgram_ == nullptr ||
        renderTarget_ == nullptr)
        return D3DERR_INVALIDCALL;
    drawProgram_ = vertexProgram_->programFor(vertexIntConstants_, vertexBoolConstants_);
    if (drawProgram_ == nullptr) return D3DERR_INVALIDCALL;
    const VertexProgramInfo& info = vertexProgramInfo(*drawProgram_);
    plan->count = 0;
    for (int i = 0; i < info.inputCount; ++i) {
        const VertexProgramInfo::Input& input = info.inputs[i];
        FetchElement& fetch = plan->elements[plan->count++];
        fetch.reg = input.reg;
        fetch.base = nullptr;
        for (const D3DVERTEXELEMENT9& e : declaration_->elements()) {
            if (e.Usage != input.usage || e.UsageIndex != input.usageIndex) continue;
            const StreamBinding& stream = streams_[e.Stream];
            if (stream.buffer == nullptr) return D3DERR_INVALIDCALL;
            // Every byte the draw reads must lie inside the buffer.
            uint64_t end = uint64_t(stream.offset) + e.Offset + uint64_t(stream.stride) * last +
                           uint64_t(VertexDeclaration::typeSize(e.Type));
            if (end > stream.buffer->storage().size()) return D3DERR_INVALIDCALL;
            fetch.type = e.Type;
            fetch.base = stream.buffer->storage().data() + stream.offset + e.Offset;
            fetch.stride = stream.stride;
            break;
        }
    }
    return D3D_OK;
}

bool Device::recordDrawState(uint32_t* index, VertexLayout* layout) {
    prepareFrame();
    DrawState state;
    state.output = outputStateFrom(renderStates_, depthStencil_ != nullptr);
    const ShaderProgram& program = pixelProgram_->program();
    const PixelProgramInfo& info = pixelProgramInfo(program);
    state.pixelProgram = &program;
    // The program runs only when something it computes can reach the
    // targets: colour, a depth output, texkill or the alpha test.
    state.runProgram = state.output.colorWriteMask != 0 || state.output.alphaTest || info.usesKill ||
                       info.writesDepth;
    state.earlyDepth = !state.runProgram || (!info.writesDepth && !info.usesKill && !state.output.alphaTest);
    bool depthStage = depthStencil_ != nullptr && (state.output.depthTest || state.output.stencil);
    if (!state.runProgram && !depthStage) return false;
    state.bounds = writableRect();
    if (state.bounds.empty()) return false;

    layout->attributeCount = 0;
    if (state.runProgram) {
        for (int slot = 0; slot < kAttributeSlots; ++slot) {
            bool used = slot < 2 ? ((info.colorInputs >> slot) & 1) : ((info.texcoordInputs >> (slot - 2)) & 1);
            if (used) layout->slot[layout->attributeCount++] = uint8_t(slot);
        }
        state.fog = fogStateFrom(renderStates_);
        // Fog changes colour alone: with no colour written it cannot show.
        if (state.output.colorWriteMask == 0) state.fog.mode = FogMode::Off;
        if (state.fog.mode == FogMode::Vertex) {
            state.fog.attribute = layout->attributeCount;
            layout->slot[layout->attributeCount++] = uint8_t(kFogSlot);
        }
        if (pixelConstantsDirty_) {
            constantBlock_ = frame_.addConstants(pixelConstants_, kPixelConstants);
            pixelConstantsDirty_ = false;
        }
        if (samplersDirty_) {
            SamplerView views[kMaxSamplers];
            for (int s = 0; s < kMaxSamplers; ++s) {
                const DWORD* v = samplerStates_[s].value;
                SamplerView& view = views[s];
                view.texture = textureViews_[s];
                view.minFilter = v[D3DSAMP_MINFILTER];
                view.magFilter = v[D3DSAMP_MAGFILTER];
                view.mipFilter = v[D3DSAMP_MIPFILTER];
                view.addressU = v[D3DSAMP_ADDRESSU];
                view.addressV = v[D3DSAMP_ADDRESSV];
                view.addressW = v[D3DSAMP_ADDRESSW];
                view.borderColor = v[D3DSAMP_BORDERCOLOR];
                view.mipLodBias = floatFromBits(v[D3DSAMP_MIPMAPLODBIAS]);
                view.maxMipLevel = v[D3DSAMP_MAXMIPLEVEL];
                prepareSampler(&view);
            }
            samplerBlock_ = frame_.addSamplers(views);
            samplersDirty_ = false;
        }
        state.constantBlock = constantBlock_;
        state.samplerBlock = samplerBlock_;
    }
    state.attributeCount = layout->attributeCount;
    memcpy(state.attributeSlot, layout->slot, sizeof state.attributeSlot);
    OutputKeyInputs keyInputs;
    keyInputs.program = state.runProgram ? &info : nullptr;
    keyInputs.runsProgram = state.runProgram;
    keyInputs.earlyDepth = state.earlyDepth;
    keyInputs.fogMode = uint32_t(state.fog.mode);
    keyInputs.color = frame_.color();
    keyInputs.depth = frame_.depth();
    state.key = outputKeyOf(state.output, keyInputs);
    if (state.earlyDepth) prepareEarlyDrawTests(state.output, state.key, state.early);
    if (state.runProgram) planPixelStage(frame_.color(), info, &state);
    *index = frame_.addDrawState(state);
    return true;
}

HRESULT Device::drawTriangles(D3DPRIMITIVETYPE type, UINT primitiveCount, uint32_t first, uint32_t last,
                              const IndexSource* indices) {
    PhaseScope drawPhase(profile_.get(), Phase::Draw);
    // A program whose flow control needs one expansion more than it keeps
    // lets the recorded draws run first, which may still use the others.
    if (vertexProgram_ != nullptr && vertexProgram_->expansionsFull(vertexIntConstants_, vertexBoolConstants_)) {
        flush();
        vertexProgram_->dropExpansions();
    }
    // A change of targets runs the recorded draws before this one takes its
    // slot.
    prepareFrame();
    PendingDraw* draw = &queue_.next();
    HRESULT result = prepareDraw(first, last, &draw->plan);
    if (FAILED(result)) return result;
    uint32_t drawIndex = 0;
    if (!recordDrawState(&drawIndex, &draw->layout)) return D3D_OK;
    // A point list whose program writes oPts keeps it with each vertex.
    const bool points = type == D3DPT_POINTLIST;
    draw->layout.pointSize = points && vertexProgramInfo(*drawProgram_).writesPointSize;
    const VertexLayout& layout = draw->layout;

    draw->type = type;
    draw->first = first;
    draw->count = last - first + 1;
    draw->indexData = indices != nullptr ? indices->data : nullptr;
    draw->indexSize = indices != nullptr ? indices->size : 0;
    draw->baseVertex = indices != nullptr ? indices->base : 0;
    draw->primitiveCount = primitiveCount;
    const DWORD fill = renderStates_.value[D3DRS_FILLMODE];
    const DWORD fillMode = fill == D3DFILL_POINT || fill == D3DFILL_WIREFRAME ? fill : DWORD(D3DFILL_SOLID);
    draw->ownVertices = indices == nullptr && type == D3DPT_TRIANGLELIST && fillMode == D3DFILL_SOLID;
    draw->program = drawProgram_;
    // Only the constants the program can read are copied; the rest of the
    // copy is never looked at.
    draw->constants.resize(size_t(4 * kVertexConstants));
    const int constantsRead = std::min(draw->program->constantsRead, kVertexConstants);
    memcpy(draw->constants.data(), vertexConstants_, size_t(constantsRead) * sizeof vertexConstants_[0]);
    // Colours come first among the attributes; flat shading holds them.
    int colorAttributes = 0;
    while (colorAttributes < layout.attributeCount && layout.slot[colorAttributes] < 2) ++colorAttributes;
    const bool flat = renderStates_.value[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    draw->params =
        setupParamsFor(viewport_, frame_.drawState(drawIndex).bounds, renderStates_.value[D3DRS_CULLMODE],
                       drawIndex, 4 * layout.attributeCount, flat ? 4 * colorAttributes : 0);
    draw->params.fillMode = fillMode;
    draw->params.perspective = frame_.drawState(drawIndex).runProgram;
    draw->params.lastPixel = renderStates_.value[D3DRS_LASTPIXEL] != FALSE;
    // Point sizes are held to [POINTSIZE_MIN, POINTSIZE_MAX] and to the
    // device's largest; with a vertex program there is no point scaling.
    const float sizeMax = std::min(kMaxPointSize, finiteOr(renderStates_.value[D3DRS_POINTSIZE_MAX], kMaxPointSize));
    draw->params.pointSizeMax = std::max(sizeMax, 0.0f);
    draw->params.pointSizeMin =
        std::min(draw->params.pointSizeMax, std::max(finiteOr(renderStates_.value[D3DRS_POINTSIZE_MIN], 1.0f), 0.0f));
    draw->params.pointSize = finiteOr(renderStates_.value[D3DRS_POINTSIZE], 1.0f);
    draw->params.vertexPointSize = layout.pointSize;
    draw->params.spriteAttributes = 0;
    if (points && renderStates_.value[D3DRS_POINTSPRITEENABLE] != FALSE)
        for (int a = 0; a < layout.attributeCount; ++a)
            if (layout.slot[a] >= 2 && layout.slot[a] != kFogSlot) draw->params.spriteAttributes |= 1u << a;
    setDepthBias(&draw->params, renderStates_.value[D3DRS_DEPTHBIAS], renderStates_.value[D3DRS_SLOPESCALEDEPTHBIAS]);
    // The draw takes as many set-up chunks as the frame has segments left;
    // when that is not all of them, the frame runs and the rest of the draw
    // goes on in the next one with its state recorded again.
    for (UINT done = queue_.queue(frame_, 0); done < primitiveCount; done = queue_.queue(frame_, done)) {
        flush();
        draw = &queue_.resumeLast();
        recordDrawState(&drawIndex, &draw->layout);
        draw->params.draw = drawIndex;
    }
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    uint64_t count = verticesFor(type, primitiveCount);
    if (count == 0 || count > kMaxDrawVertices) return D3DERR_INVALIDCALL;
    uint64_t last = uint64_t(startVertex) + count - 1;
    if (last > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
    return drawTriangles(type, primitiveCount, startVertex, uint32_t(last), nullptr);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount) {
    PhaseScope phase(profile_.get(), Phase::Draw);
    uint64_t count = verticesFor(type, primitiveCount);
    if (count == 0 || count > kMaxDrawVertices || indices_ == nullptr) return D3DERR_INVALIDCALL;
    const BufferStorage& storage = indices_->storage();
    const size_t size = size_t(indices_->indexSize());
    if ((uint64_t(startIndex) + count) * size > storage.size()) return D3DERR_INVALIDCALL;
    // Vertex numbers are BaseVertexIndex + index. The range actually used is
    // taken from the indices themselves, so a range given too small (or a
    // stray index) can never read past what was checked.
    const uint8_t* data = storage.data() + size_t(startIndex) * size;
    IndexRange range;
    if (!indices_->knownRange(startIndex, UINT(count), &range.smallest, &range.largest)) {
        range = size == 2 ? indexRange16(data, count) : indexRange32(data, count);
        indices_->setKnownRange(startIndex, UINT(count), range.smallest, range.largest);
    }
    const int64_t lowest = int64_t(baseVertexIndex) + range.smallest;
    const int64_t highest = int64_t(baseVertexIndex) + range.largest;
    if (lowest < 0 || highest > 0xFFFFFFFFll || uint64_t(highest - lowest) >= kMaxDrawVertices)
        return D3DERR_INVALIDCALL;
    const IndexSource source{data, int(size), baseVertexIndex};
    return drawTriangles(type, primitiveCount, uint32_t(lowest), uint32_t(highest), &source);
}

// The draws from application memory copy it into buffers of their own, which
// recorded work keeps alive as it does any unbound buffer, and leave stream
// 0 (and the indices) unset, as documented.
IDirect3DVertexBuffer9* Device::userVertices(const void* data, uint64_t bytes) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (bytes == 0 || bytes > kMaxResourceBytes ||
        FAILED(CreateVertexBuffer(UINT(bytes), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr)))
        return nullptr;
    void* target = nullptr;
    buffer->Lock(0, 0, &target, 0);
    memcpy(target, data, size_t(bytes));
    buffer->Unlock();
    return buffer;
}

IDirect3DIndexBuffer9* Device::userIndices(const void* data, uint64_t bytes, D3DFORMAT format) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    if (bytes == 0 || bytes > kMaxResourceBytes ||
        FAILED(CreateIndexBuffer(UINT(bytes), D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT, &buffer, nullptr)))
        return nullptr;
    void* target = nullptr;
    buffer->Lock(0, 0, &target, 0);
    memcpy(target, data, size_t(bytes));
    buffer->Unlock();
    return buffer;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
    const uint64_t count = verticesFor(type, primitiveCount);
    HRESULT result = D3DERR_INVALIDCALL;
    if (count != 0 && count <= kMaxDrawVertices && data != nullptr && stride != 0 && inScene_) {
        IDirect3DVertexBuffer9* buffer = userVertices(data, count * stride);
        if (buffer == nullptr) {
            result = D3DERR_OUTOFVIDEOMEMORY;
        } else {
            SetStreamSource(0, buffer, 0, stride);
            buffer->Release();  // the binding holds it
            result = DrawPrimitive(type, 0, primitiveCount);
        }
    }
    SetStreamSource(0, nullptr, 0, 0);
    return result;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT stride) {
    const uint64_t count = verticesFor(type, primitiveCount);
    const uint64_t vertices = uint64_t(minVertexIndex) + numVertices;
    const int indexSize = indexFormat == D3DFMT_INDEX16 ? 2 : indexFormat == D3DFMT_INDEX32 ? 4 : 0;
    HRESULT result = D3DERR_INVALIDCALL;
    if (count != 0 && count <= kMaxDrawVertices && numVertices != 0 && vertices <= kMaxDrawVertices &&
        indexData != nullptr && indexSize != 0 && vertexData != nullptr && stride != 0 && inScene_) {
        // Only the vertices the range names are copied: an index beyond it
        // is refused by the draw like any index past its buffer.
        IDirect3DVertexBuffer9* buffer = userVertices(vertexData, vertices * stride);
        IDirect3DIndexBuffer9* indices = userIndices(indexData, count * uint64_t(indexSize), indexFormat);
        if (buffer == nullptr || indices == nullptr) {
            result = D3DERR_OUTOFVIDEOMEMORY;
        } else {
            SetStreamSource(0, buffer, 0, stride);
            SetIndices(indices);
            result = DrawIndexedPrimitive(type, 0, minVertexIndex, numVertices, 0, primitiveCount);
        }
        if (buffer != nullptr) buffer->Release();
        if (indices != nullptr) indices->Release();
    }
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    return result;
}

}  // namespace swd3d

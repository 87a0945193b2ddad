// The draw queue: pending draws, the placement of their vertex and set-up
// tasks on threads, set-up of each chunk and its binning into a segment.
#include "d3d9/src/draw_queue.h"

#include <limits.h>
#include <string.h>

#include <algorithm>

#include "d3d9/src/clip.h"
#include "d3d9/src/line_setup.h"
#include "d3d9/src/profile.h"
#include "d3d9/src/shader_program.h"
#include "d3d9/src/workers.h"

namespace swd3d {
namespace {

// Placing a draw's tasks on threads multiplies a sum of two vertex or
// primitive numbers by the thread count, in 32 bits.
static_assert(2 * kMaxDrawVertices * kMaxThreads <= uint64_t(1) << 32, "task placement overflows");

// A set-up chunk's clipped triangles must leave their attributes room in
// its segment. A draw with every program input and the fog attribute takes
// chunks of half the size.
static_assert(uint64_t(kMaxSetupChunk) * (kMaxClippedVertices - 2) * 3 * 4 * kAttributeSlots <=
                  kSegmentAttributeFloats,
              "a set-up chunk's attributes must fit its segment");
static_assert(uint64_t(kMaxSetupChunk / 2) * (kMaxClippedVertices - 2) * 3 * (kMaxVertexFloats - 4) <=
                  kSegmentAttributeFloats,
              "a set-up chunk's attributes must fit its segment");

// The vertex number that primitive i of a draw starts with.
uint32_t firstVertexOf(D3DPRIMITIVETYPE type, uint32_t i) {
    switch (type) {
        case D3DPT_LINELIST: return 2 * i;
        case D3DPT_TRIANGLELIST: return 3 * i;
        case D3DPT_TRIANGLEFAN: return i + 1;
        default: return i;  // points, strips
    }
}

// Whether a triangle may touch tile (tx, ty) of its bounds: not when the
// tile lies wholly outside one edge, tested at the corner of the tile's part
// of the bounds where that edge function is largest.
bool mayTouch(const Triangle& t, int tx, int ty) {
    const int x0 = std::max(tx << kTileShift, t.bounds.x0);
    const int y0 = std::max(ty << kTileShift, t.bounds.y0);
    const int x1 = std::min((tx + 1) << kTileShift, t.bounds.x1) - 1;
    const int y1 = std::min((ty + 1) << kTileShift, t.bounds.y1) - 1;
    for (int e = 0; e < 3; ++e) {
        const int64_t x = t.edgeA[e] > 0 ? x1 : x0;
        const int64_t y = t.edgeB[e] > 0 ? y1 : y0;
        if (t.edgeA[e] * x + t.edgeB[e] * y + t.edgeC[e] < 0) return false;
    }
    return true;
}

}  // namespace

DrawQueue::DrawQueue(int threadCount)
    : threads_(threadCount), vertexStage_(std::make_unique<VertexStage>(threadCount)) {
    scratch_.resize(size_t(threadCount));
    for (ThreadScratch& scratch : scratch_) {
        scratch.shaded.resize(size_t(3 * kFusedTriangles * kMaxVertexFloats));
        scratch.projected.resize(size_t(3 * kFusedTriangles));
    }
}

DrawQueue::~DrawQueue() = default;

PendingDraw& DrawQueue::next() {
    if (draws_.size() <= size_t(count_)) draws_.resize(size_t(count_) + 1);
    return draws_[size_t(count_)];
}

UINT DrawQueue::queue(Frame& frame, UINT from) {
    PendingDraw& draw = draws_[size_t(count_)];
    const UINT primitiveCount = draw.primitiveCount;
    if (from == 0) {
        // Big draws are cut into about kSetupChunksPerThread chunks a thread.
        draw.chunkSize = draw.layout.attributeCount > kAttributeSlots ? kMaxSetupChunk / 2 : kMaxSetupChunk;
        const UINT threads = UINT(threads_);
        if (primitiveCount >= UINT(kParallelSetupThreshold) && threads > 1) {
            const UINT parts = kSetupChunksPerThread * threads;
            draw.chunkSize =
                std::min<UINT>(draw.chunkSize, std::max<UINT>(kMinSetupChunk, (primitiveCount + parts - 1) / parts));
        }
    }
    const UINT left = primitiveCount - from;
    const int chunks = int(std::min<UINT>((left + draw.chunkSize - 1) / draw.chunkSize, UINT(frame.segmentRoom())));
    draw.primitiveBegin = from;
    draw.primitiveEnd = std::min<UINT>(primitiveCount, from + UINT(chunks) * draw.chunkSize);
    draw.firstSegment = frame.addSegments(chunks);
    last_ = count_++;
    return draw.primitiveEnd;
}

PendingDraw& DrawQueue::resumeLast() {
    std::swap(draws_[0], draws_[size_t(last_)]);
    return draws_[0];
}

uint32_t DrawQueue::shadedVertex(const PendingDraw& draw, uint32_t n) {
    if (draw.indexSize == 0) return n;
    uint32_t index;
    if (draw.indexSize == 2) {
        uint16_t small;
        memcpy(&small, draw.indexData + 2 * size_t(n), 2);
        index = small;
    } else {
        memcpy(&index, draw.indexData + 4 * size_t(n), 4);
    }
    return uint32_t(draw.baseVertex) + index - draw.first;
}

void DrawQueue::setUpPrimitives(const PendingDraw& draw, UINT begin, UINT end, TriangleList& out, int worker) {
    const SetupParams& params = draw.params;
    const size_t floats = size_t(draw.layout.floats());
    if (draw.ownVertices) {
        const VertexStage::Job job{draw.program, reinterpret_cast<const float(*)[4]>(draw.constants.data()),
                                   &draw.plan, &draw.layout, &params};
        ThreadScratch& own = scratch_[size_t(worker)];
        for (UINT part = begin; part < end; part += kFusedTriangles) {
            const UINT n = std::min<UINT>(end - part, kFusedTriangles);
            vertexStage_->shade(worker, job, draw.first + 3 * part, 3 * n, own.shaded.data(), own.projected.data());
            const float* v = own.shaded.data();
            const ProjectedVertex* p = own.projected.data();
            for (UINT i = 0; i < 3 * n; i += 3)
                setupTriangle(params, v + i * floats, v + (i + 1) * floats, v + (i + 2) * floats, p + i, p + i + 1,
                              p + i + 2, out);
        }
        return;
    }
    auto vertex = [&](uint32_t n) { return shadedVertex(draw, n); };
    const float* shaded = draw.shaded.data();
    const ProjectedVertex* projected = draw.projected.data();
    // Indices rewritten since the draw checked them (through a lock held
    // over the draw) may name vertices that were never shaded: primitives
    // using them are dropped.
    if (draw.type == D3DPT_POINTLIST) {
        for (UINT i = begin; i < end; ++i) {
            const uint32_t v = vertex(i);
            if (v < draw.count)
                setupPoint(params, shaded + v * floats, projected + v, false, shaded + v * floats + 4, out);
        }
        return;
    }
    if (draw.type == D3DPT_LINELIST || draw.type == D3DPT_LINESTRIP) {
        // A strip's inner vertices belong to the segment that starts there:
        // only the draw's last segment may draw its end.
        const bool strip = draw.type == D3DPT_LINESTRIP;
        for (UINT i = begin; i < end; ++i) {
            const uint32_t va = vertex(strip ? i : 2 * i), vb = vertex(strip ? i + 1 : 2 * i + 1);
            if (va >= draw.count || vb >= draw.count) continue;
            const bool drawLast = params.lastPixel && (!strip || i + 1 == draw.primitiveCount);
            const float* a = shaded + va * floats;
            setupLine(params, a, shaded + vb * floats, projected + va, projected + vb, drawLast, false, a + 4, out);
        }
        return;
    }
    const bool solid = params.fillMode == D3DFILL_SOLID;
    // Sets up the triangle of the draw's vertices number i, j and k.
    auto setup = [&](uint32_t i, uint32_t j, uint32_t k) {
        const uint32_t vi = vertex(i), vj = vertex(j), vk = vertex(k);
        if (vi >= draw.count || vj >= draw.count || vk >= draw.count) return;
        const float *a = shaded + vi * floats, *b = shaded + vj * floats, *c = shaded + vk * floats;
        if (solid)
            setupTriangle(params, a, b, c, projected + vi, projected + vj, projected + vk, out);
        else
            setupTriangleOutline(params, a, b, c, projected + vi, projected + vj, projected + vk, out);
    };
    for (UINT i = begin; i < end; ++i) {
        switch (draw.type) {
            case D3DPT_TRIANGLELIST: setup(3 * i, 3 * i + 1, 3 * i + 2); break;
            case D3DPT_TRIANGLESTRIP:
                // Every second triangle of a strip is listed in reverse to
                // keep the strip's winding.
                if (i & 1)
                    setup(i + 1, i, i + 2);
                else
                    setup(i, i + 1, i + 2);
                break;
            default: setup(0, i + 1, i + 2); break;
        }
    }
}

void DrawQueue::bin(Segment& segment, int worker) {
    const TriangleList& list = segment.list;
    std::vector<uint32_t>& tileStart = segment.tileStart;
    std::vector<uint32_t>& entries = segment.entries;
    std::vector<uint64_t>& found = scratch_[size_t(worker)].found;
    entries.clear();
    found.clear();
    if (list.triangles.empty()) {
        segment.tiles = PixelRect();
        tileStart.assign(1, 0);
        return;
    }
    int tx0 = INT_MAX, ty0 = INT_MAX, tx1 = INT_MIN, ty1 = INT_MIN;
    for (const Triangle& t : list.triangles) {
        tx0 = std::min(tx0, t.bounds.x0 >> kTileShift);
        ty0 = std::min(ty0, t.bounds.y0 >> kTileShift);
        tx1 = std::max(tx1, ((t.bounds.x1 - 1) >> kTileShift) + 1);
        ty1 = std::max(ty1, ((t.bounds.y1 - 1) >> kTileShift) + 1);
    }
    segment.tiles = {tx0, ty0, tx1, ty1};
    const int width = tx1 - tx0;
    const size_t count = size_t(width) * size_t(ty1 - ty0);
    // First the number of triangles of each local tile, with the pairs found.
    tileStart.assign(count + 1, 0);
    auto record = [&](int tx, int ty, uint32_t triangle) {
        const uint32_t local = uint32_t((ty - ty0) * width + (tx - tx0));
        ++tileStart[local];
        found.push_back(uint64_t(local) << 32 | triangle);
    };
    for (uint32_t i = 0; i < uint32_t(list.triangles.size()); ++i) {
        const Triangle& t = list.triangles[i];
        const int ax0 = t.bounds.x0 >> kTileShift, ay0 = t.bounds.y0 >> kTileShift;
        const int ax1 = (t.bounds.x1 - 1) >> kTileShift, ay1 = (t.bounds.y1 - 1) >> kTileShift;
        if (ax0 == ax1 && ay0 == ay1) {
            record(ax0, ay0, i);
            continue;
        }
        for (int ty = ay0; ty <= ay1; ++ty)
            for (int tx = ax0; tx <= ax1; ++tx)
                if (mayTouch(t, tx, ty)) record(tx, ty, i);
    }
    // Running totals make tileStart[k] the end of tile k's entries; placing
    // the pairs from the last one back then leaves it at the start, with
    // each tile's triangles in their order.
    for (size_t k = 1; k < count; ++k) tileStart[k] += tileStart[k - 1];
    tileStart[count] = uint32_t(found.size());
    entries.resize(found.size());
    for (size_t n = found.size(); n-- > 0;) {
        const uint64_t pair = found[n];
        entries[--tileStart[size_t(pair >> 32)]] = uint32_t(pair);
    }
}

void DrawQueue::placeTasks(PlacedTasks* placed) {
    std::vector<int>& ends = placed->ends;
    ends.assign(size_t(threads_), 0);
    for (const Task& task : tasks_) ++ends[size_t(task.thread)];
    for (int w = 1; w < threads_; ++w) ends[size_t(w)] += ends[size_t(w - 1)];
    placed->tasks.resize(tasks_.size());
    // Placing from the last task back leaves each end at its group's start.
    // The workers read the list from their own caches: a task the same as
    // in the last frame is left as it is, so that its line stays there.
    for (size_t n = tasks_.size(); n-- > 0;) {
        const Task& task = tasks_[n];
        Task& slot = placed->tasks[size_t(--ends[size_t(task.thread)])];
        if (slot != task) slot = task;
    }
    for (int w = 0; w + 1 < threads_; ++w) ends[size_t(w)] = ends[size_t(w + 1)];
    ends[size_t(threads_ - 1)] = int(tasks_.size());
}

void DrawQueue::run(WorkerPool& workers, Frame& frame, Profile* profile) {
    const uint32_t threads = uint32_t(threads_);
    // Each thread takes the same share of every draw's vertices and
    // primitives, as placed below, so the set-up of a chunk mostly reads
    // vertices its own thread shaded, and each segment is written by the
    // same thread frame after frame: both stay in that thread's cache.
    {
        // The vertices of the draws that shade them apart from set-up, in
        // chunks of whole groups of lanes, about kVertexChunksPerThread a
        // thread for a big draw.
        PhaseScope phase(profile, Phase::Vertex);
        tasks_.clear();
        for (int i = 0; i < count_; ++i) {
            PendingDraw& draw = draws_[size_t(i)];
            if (draw.ownVertices) continue;
            if (draw.shaded.size() < size_t(draw.count) * draw.layout.floats())
                draw.shaded.resize(size_t(draw.count) * draw.layout.floats());
            if (draw.projected.size() < draw.count) draw.projected.resize(draw.count);
            const uint32_t parts = kVertexChunksPerThread * threads;
            uint32_t chunk = std::max<uint32_t>(kMinVertexChunk, (draw.count + parts - 1) / parts);
            chunk = (chunk + kLanes - 1) / kLanes * kLanes;
            for (uint32_t start = 0; start < draw.count; start += chunk) {
                const uint32_t end = std::min(draw.count, start + chunk);
                const int thread = int((start + end) * threads / (2 * draw.count));
                addTask(i, start, end, thread);
            }
        }
        placeTasks(&vertexTasks_);
        workers.runRanges(vertexTasks_.ends.data(), [this](int index, int worker) {
            const Task& task = vertexTasks_.tasks[size_t(index)];
            PendingDraw& draw = draws_[size_t(task.draw)];
            const VertexStage::Job job{draw.program, reinterpret_cast<const float(*)[4]>(draw.constants.data()),
                                       &draw.plan, &draw.layout, &draw.params};
            vertexStage_->shade(worker, job, draw.first + task.begin, task.end - task.begin,
                                draw.shaded.data() + size_t(task.begin) * draw.layout.floats(),
                                draw.projected.data() + task.begin);
        });
    }
    // Every chunk of every draw, set up and binned into its segment. A
    // chunk of a draw whose vertices were shaded apart from its triangles
    // (indexed, strips and fans) goes to the thread whose share of the
    // vertices holds the one its middle triangle starts with, which mostly
    // shaded it; a plain triangle list's to the thread of its share of the
    // draw's primitives.
    PhaseScope phase(profile, Phase::Setup);
    tasks_.clear();
    for (int i = 0; i < count_; ++i) {
        const PendingDraw& draw = draws_[size_t(i)];
        const uint32_t primitives = draw.primitiveEnd - draw.primitiveBegin;
        for (UINT begin = draw.primitiveBegin; begin < draw.primitiveEnd; begin += draw.chunkSize) {
            const UINT end = std::min<UINT>(draw.primitiveEnd, begin + draw.chunkSize);
            int thread = int((begin + end - 2 * draw.primitiveBegin) * threads / (2 * primitives));
            if (!draw.ownVertices) {
                const UINT middle = begin + (end - begin) / 2;
                const uint32_t n = firstVertexOf(draw.type, middle);
                thread = int(std::min(shadedVertex(draw, n), draw.count - 1) * threads / draw.count);
            }
            addTask(i, begin, end, std::min(thread, int(threads) - 1));
        }
    }
    placeTasks(&setupTasks_);
    workers.runRanges(setupTasks_.ends.data(), [this, &frame](int index, int worker) {
        const Task& task = setupTasks_.tasks[size_t(index)];
        const PendingDraw& draw = draws_[size_t(task.draw)];
        const int number = draw.firstSegment + int((task.begin - draw.primitiveBegin) / draw.chunkSize);
        Segment& segment = frame.segment(number);
        segment.reset(number);
        setUpPrimitives(draw, task.begin, task.end, segment.list, worker);
        bin(segment, worker);
        frame.segmentDone(number);
    });
    count_ = 0;
}

}  // namespace swd3d

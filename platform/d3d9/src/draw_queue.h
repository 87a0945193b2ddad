// The draw queue owns the draws recorded since the last flush, waiting for
// their vertex shading and set-up, and the jobs that run those on the worker
// pool: which thread takes which range of which draw, and each thread's
// scratch. Running it turns every pending draw into binned segments of the
// frame: set-up triangles sorted into the screen tiles they may touch.
#ifndef VELMORA_PLATFORM_D3D9_DRAW_QUEUE_H
#define VELMORA_PLATFORM_D3D9_DRAW_QUEUE_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "d3d9.h"
#include "d3d9/src/frame.h"
#include "d3d9/src/setup.h"
#include "d3d9/src/vertex_stage.h"

namespace swd3d {

class Profile;
class WorkerPool;

// A draw whose vertex shading and set-up wait for the next flush, where
// those of every recorded draw run together: two parallel jobs a frame
// rather than two or three a draw. It holds copies of what may change
// before then; vertex and index buffers are read in place, so locking one
// flushes.
struct PendingDraw {
    D3DPRIMITIVETYPE type;
    UINT primitiveBegin, primitiveEnd;  // the primitives it sets up
    UINT primitiveCount;                // of the whole draw
    uint32_t first, count;              // its vertices
    // Its indices, read in place (indexSize 0: none): vertex number n is
    // baseVertex plus index n.
    const uint8_t* indexData;
    int indexSize;
    INT baseVertex;
    // A list without indices uses each vertex once, and its set-up chunks
    // shade their own; the others' are shaded first.
    bool ownVertices;
    FetchPlan plan;
    VertexLayout layout;
    SetupParams params;
    const ShaderProgram* program;
    std::vector<float> constants;  // the vertex constants, four floats each
    std::vector<float> shaded;     // vertices first .. first + count - 1
    std::vector<ProjectedVertex> projected;
    UINT chunkSize;    // primitives per set-up chunk
    int firstSegment;  // the frame's segment of its first chunk
};

class DrawQueue {
public:
    explicit DrawQueue(int threadCount);
    ~DrawQueue();

    bool empty() const { return count_ == 0; }
    // The slot of the next draw, to be filled before it is queued.
    PendingDraw& next();
    // Queues the filled next draw from primitive `from` on: as many set-up
    // chunks as the frame has segments left, each given a segment of its
    // own in order. Returns the end of the primitives queued; short of the
    // draw's count, the frame must be run before the rest can follow
    // (resumeLast).
    UINT queue(Frame& frame, UINT from);
    // After a run: the draw queued last becomes the next draw again, its
    // copies kept, for the rest of its primitives.
    PendingDraw& resumeLast();
    // Shades and sets up every queued draw, each chunk binned into its
    // segment of the frame, and empties the queue.
    void run(WorkerPool& workers, Frame& frame, Profile* profile);

private:
    // The place among a pending draw's shaded vertices of its vertex number
    // n: base + index - first for an indexed draw, in 32 bits as checked;
    // indices rewritten since the check may give a place past the last.
    static uint32_t shadedVertex(const PendingDraw& draw, uint32_t n);
    // Sets up primitives [begin, end) of a draw into a list, on the pool's
    // thread number worker.
    void setUpPrimitives(const PendingDraw& draw, UINT begin, UINT end, TriangleList& out, int worker);
    // Bins a segment's triangles on the grid of tiles of kTileSize pixels,
    // on the pool's thread number worker.
    void bin(Segment& segment, int worker);

    int threads_;
    std::unique_ptr<VertexStage> vertexStage_;
    std::vector<PendingDraw> draws_;
    int count_ = 0;  // the first count_ draws are queued
    int last_ = 0;   // the slot of the draw queued last

    // The tasks of a flush's vertex or set-up job: a pending draw and a
    // range of its vertices or primitives, and the thread to run it.
    struct Task {
        int draw;
        uint32_t begin, end;
        int thread;
        bool operator!=(const Task& other) const {
            return draw != other.draw || begin != other.begin || end != other.end || thread != other.thread;
        }
    };
    std::vector<Task> tasks_;
    // Appends a task to tasks_, its fields stored in place: a task built
    // aside and copied in is stored in four parts and loaded whole, which
    // the processor cannot forward, and the task lists are built on the
    // application's thread while the workers wait.
    void addTask(int draw, uint32_t begin, uint32_t end, int thread) {
        Task& task = tasks_.emplace_back();
        task.draw = draw;
        task.begin = begin;
        task.end = end;
        task.thread = thread;
    }
    // The tasks of one of the jobs grouped by thread, in order within each,
    // and where each thread's group ends. The vertex and set-up jobs have a
    // list each, which mostly comes out the same frame after frame.
    struct PlacedTasks {
        std::vector<Task> tasks;
        std::vector<int> ends;
    };
    PlacedTasks vertexTasks_, setupTasks_;
    // Groups tasks_ into a job's list.
    void placeTasks(PlacedTasks* placed);
    // Each thread's scratch: shaded vertices for the set-up chunks that
    // shade their own, kFusedTriangles triangles at a time, and the pairs
    // of (local tile, triangle) found while binning.
    // A cache line apart, so threads never share one.
    struct alignas(kCacheLine) ThreadScratch {
        std::vector<float> shaded;
        std::vector<ProjectedVertex> projected;
        std::vector<uint64_t> found;
    };
    std::vector<ThreadScratch> scratch_;
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_DRAW_QUEUE_H

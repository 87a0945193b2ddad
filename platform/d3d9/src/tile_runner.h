// The tile runner draws a recorded frame tile by tile on the worker pool. It
// owns the order of the tiles (along a Hilbert curve), their cost in the
// last frame and the cut of that order into one stretch for each thread,
// and each thread's list of steps of the tile it runs. For each tile it
// hands the raster and pixel stages a tile context, and copies the tile's
// colour out when asked.
#ifndef VELMORA_PLATFORM_D3D9_TILE_RUNNER_H
#define VELMORA_PLATFORM_D3D9_TILE_RUNNER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "d3d9/src/frame.h"
#include "d3d9/src/tile_context.h"

namespace swd3d {

class WorkerPool;

// Where the colour target's pixels are copied as the frame finishes them:
// the first columns pixels of each of the first rows rows, rows pitch bytes
// apart.
struct ColorCopy {
    uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
    int columns = 0, rows = 0;
};

class TileRunner {
public:
    // Runs everything the frame recorded, each tile its commands in
    // submission order. With a copy, each tile's colour goes there as soon
    // as the tile is done, while it is still in the cache of the thread that
    // drew it.
    void run(const Frame& frame, WorkerPool& pool, const ColorCopy* copy = nullptr);

private:
    // What one tile does for one command: a clear (segment null, begin the
    // clear's number) or the segment's entries [begin, end).
    struct TileStep {
        const Segment* segment;
        uint32_t begin, end;
    };
    // Orders the tiles of a grid along a Hilbert curve and forgets their
    // costs, when the grid is not the last frame's.
    void placeTiles(int tilesX, int tilesY);
    // Runs a tile's commands, gathering its steps into steps first: the
    // bins were written on other threads, and reading every segment's
    // range before drawing lets those reads overlap. The context comes with
    // the frame's tables; the tile's rectangle is set here.
    void runTile(const Frame& frame, TileContext& context, int tile, std::vector<TileStep>& steps) const;
    // Copies a tile's colour, as far as the copy reaches.
    void copyTile(const Frame& frame, int tile, const ColorCopy& copy) const;

    int tilesX_ = 0, tilesY_ = 0;
    // The tiles along a Hilbert curve, cut into one stretch for each thread
    // (rangeEnds_), and the run time in the last frame on the same tile grid,
    // in nanoseconds, of the tile at each place along the curve. Kept in the
    // curve's order, each thread writes the costs of its own stretch side by
    // side: kept by tile number, the rows of one line of costs would belong
    // to different threads' patches, and the line would move between their
    // caches with every tile.
    std::vector<uint32_t> tileOrder_;
    std::vector<int64_t> tileCost_;
    std::vector<int> rangeEnds_;
    // Each thread's steps of the tile it runs, a cache line apart: every
    // step a thread adds writes its list's end, and lists side by side would
    // have each line of them move between the caches of several threads.
    struct alignas(kCacheLine) ThreadSteps {
        std::vector<TileStep> steps;
    };
    std::vector<ThreadSteps> tileSteps_;
};

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_TILE_RUNNER_H

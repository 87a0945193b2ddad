// The tile runner: the tile order, the balance of the last frame's costs
// across threads, and each tile's run through its commands.
#include "d3d9/src/tile_runner.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "d3d9/src/output_stage.h"
#include "d3d9/src/raster.h"
#include "d3d9/src/resources.h"
#include "d3d9/src/workers.h"

namespace swd3d {
namespace {

// The place of (x, y) along the Hilbert curve through a square of side
// cells, side a power of two: any stretch of the curve is a compact patch.
uint32_t hilbertDistance(int side, int x, int y) {
    uint32_t d = 0;
    for (int s = side / 2; s > 0; s /= 2) {
        const int rx = (x & s) > 0, ry = (y & s) > 0;
        d += uint32_t(s) * uint32_t(s) * uint32_t((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

}  // namespace

void TileRunner::placeTiles(int tilesX, int tilesY) {
    if (tilesX == tilesX_ && tilesY == tilesY_) return;
    tilesX_ = tilesX;
    tilesY_ = tilesY;
    const size_t tiles = size_t(tilesX) * size_t(tilesY);
    tileOrder_.resize(tiles);
    tileCost_.assign(tiles, 0);
    for (size_t i = 0; i < tiles; ++i) tileOrder_[i] = uint32_t(i);
    int side = 1;
    while (side < tilesX || side < tilesY) side *= 2;
    std::vector<uint32_t> distance(tiles);
    for (size_t i = 0; i < tiles; ++i) distance[i] = hilbertDistance(side, int(i) % tilesX, int(i) / tilesX);
    std::sort(tileOrder_.begin(), tileOrder_.end(), [&](uint32_t a, uint32_t b) { return distance[a] < distance[b]; });
}

void TileRunner::runTile(const Frame& frame, TileContext& context, int tile, std::vector<TileStep>& steps) const {
    const int tx = tile % tilesX_, ty = tile / tilesX_;
    const PixelRect& target = frame.targetRect();
    const PixelRect rect{tx << kTileShift, ty << kTileShift, std::min((tx + 1) << kTileShift, target.x1),
                         std::min((ty + 1) << kTileShift, target.y1)};
    context.rect = rect;
    steps.clear();
    const size_t commandCount = frame.commandCount();
    for (size_t c = 0; c < commandCount; ++c) {
        const Frame::Command& command = frame.command(c);
        const PixelRect& tiles = command.tiles;
        if (tx < tiles.x0 || tx >= tiles.x1 || ty < tiles.y0 || ty >= tiles.y1) continue;
        if (command.isClear) {
            steps.push_back({nullptr, command.index, 0});
            continue;
        }
        const Segment* segment = &frame.segment(int(command.index));
        const size_t local = size_t(ty - tiles.y0) * size_t(tiles.x1 - tiles.x0) + size_t(tx - tiles.x0);
        const uint32_t begin = segment->tileStart[local], end = segment->tileStart[local + 1];
        if (begin == end) continue;
        __builtin_prefetch(segment->entries.data() + begin);
        steps.push_back({segment, begin, end});
    }
    for (const TileStep& step : steps) {
        if (step.segment == nullptr) {
            const ClearCommand& clear = frame.clear(step.begin);
            const PixelRect& c = clear.rect;
            PixelRect r{std::max(c.x0, rect.x0), std::max(c.y0, rect.y0), std::min(c.x1, rect.x1),
                        std::min(c.y1, rect.y1)};
            if (!r.empty()) clearRect(context, clear, r);
            continue;
        }
        const Triangle* triangles = step.segment->list.triangles.data();
        const uint32_t* entries = step.segment->entries.data();
        for (uint32_t e = step.begin; e < step.end; ++e) {
            // The next triangle's lines are on their way while this one is
            // drawn.
            if (e + 1 < step.end) {
                const char* next = reinterpret_cast<const char*>(triangles + entries[e + 1]);
                for (size_t line = 0; line < sizeof(Triangle); line += kCacheLine) __builtin_prefetch(next + line);
            }
            rasterizeTriangle(context, triangles[entries[e]]);
        }
    }
}

void TileRunner::copyTile(const Frame& frame, int tile, const ColorCopy& copy) const {
    const int tx = tile % tilesX_, ty = tile / tilesX_;
    const int x0 = tx << kTileShift, y0 = ty << kTileShift;
    const int x1 = std::min((tx + 1) << kTileShift, copy.columns);
    const int y1 = std::min((ty + 1) << kTileShift, copy.rows);
    if (x0 >= x1 || y0 >= y1) return;
    Surface* color = frame.color();
    const ptrdiff_t pitch = color->pitch();
    const uint8_t* source = color->pixels() + y0 * pitch + ptrdiff_t(x0) * 4;
    uint8_t* target = copy.pixels + y0 * copy.pitch + ptrdiff_t(x0) * 4;
    const size_t bytes = size_t(x1 - x0) * 4;
#if defined(__x86_64__) || defined(__i386__)
    // The window's pixels are written once a frame and never read here:
    // stored past the cache, their lines are not first read from memory,
    // and they do not push the tiles' colour, depth and texels out of it.
    const size_t streamed = bytes & ~size_t(15);
    for (int y = y0; y < y1; ++y, source += pitch, target += copy.pitch) {
        size_t done = 0;
        if ((reinterpret_cast<uintptr_t>(target) & 15) == 0) {
            for (; done < streamed; done += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(target + done),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done)));
        }
        if (done < bytes) memcpy(target + done, source + done, bytes - done);
    }
    // The streamed stores reach memory before the task is seen to finish.
    _mm_sfence();
#else
    for (int y = y0; y < y1; ++y, source += pitch, target += copy.pitch) memcpy(target, source, bytes);
#endif
}

void TileRunner::run(const Frame& frame, WorkerPool& pool, const ColorCopy* copy) {
    placeTiles(frame.tilesX(), frame.tilesY());
    const int threads = pool.threadCount();
    if (tileSteps_.size() < size_t(threads)) tileSteps_.resize(size_t(threads));
    for (ThreadSteps& thread : tileSteps_) thread.steps.reserve(frame.commandCount());
    // Each thread takes a stretch of the tile order, the stretches cut
    // where the last frame's costs balance them. A thread's tiles then lie
    // together, sharing the triangles and texels they read, and frame after
    // frame keep their colour and depth in that thread's cache.
    rangeEnds_.resize(size_t(threads));
    int64_t total = 0;
    for (const int64_t cost : tileCost_) total += cost + 1;
    const int tiles = tilesX_ * tilesY_;
    int64_t sum = 0;
    int next = 0;
    for (int w = 0; w < threads; ++w) {
        const int64_t target = total * (w + 1) / threads;
        while (next < tiles && sum + (tileCost_[size_t(next)] + 1) / 2 < target) sum += tileCost_[size_t(next++)] + 1;
        rangeEnds_[size_t(w)] = next;
    }
    rangeEnds_[size_t(threads - 1)] = tiles;
    // What every tile reads of the frame; each tile fills in its rectangle.
    TileContext shared;
    shared.color = frame.color();
    shared.depth = frame.depth();
    shared.drawStates = frame.drawStates();
    shared.attributeBlocks = frame.attributeBlocks();
    shared.constantFloats = frame.constantFloats();
    shared.samplerViews = frame.samplerViews();
    pool.runRanges(rangeEnds_.data(), [this, &frame, &shared, copy](int task, int worker) {
        const uint32_t tile = tileOrder_[size_t(task)];
        const auto start = std::chrono::steady_clock::now();
        TileContext context = shared;
        runTile(frame, context, int(tile), tileSteps_[size_t(worker)].steps);
        if (copy != nullptr) copyTile(frame, int(tile), *copy);
        tileCost_[size_t(task)] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
    });
}

}  // namespace swd3d

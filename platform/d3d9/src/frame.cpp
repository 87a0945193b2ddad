#include "d3d9/src/frame.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "d3d9/src/pixel_stage.h"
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

void Segment::reset(int index) {
    list.clear();
    list.attributeBase = uint32_t(index) << kSegmentAttributeShift;
    tiles = PixelRect();
    tileStart.assign(1, 0);
    entries.clear();
}

void Frame::begin(Surface* color, Surface* depth) {
    color_ = color;
    depth_ = depth;
    int width = kMaxSurfaceSize, height = kMaxSurfaceSize;
    if (color != nullptr) {
        width = std::min(width, color->width());
        height = std::min(height, color->height());
    }
    if (depth != nullptr) {
        width = std::min(width, depth->width());
        height = std::min(height, depth->height());
    }
    if (color == nullptr && depth == nullptr) width = height = 0;
    targetRect_ = {0, 0, width, height};
    int tilesX = (width + kTileSize - 1) >> kTileShift;
    int tilesY = (height + kTileSize - 1) >> kTileShift;
    if (tilesX != tilesX_ || tilesY != tilesY_) {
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
        std::sort(tileOrder_.begin(), tileOrder_.end(),
                  [&](uint32_t a, uint32_t b) { return distance[a] < distance[b]; });
    }
}

void Frame::addCommand(uint32_t index, bool isClear) {
    if (commandCount_ == commands_.size()) {
        commands_.push_back({index, isClear, PixelRect()});
    } else {
        Command& command = commands_[commandCount_];
        if (command.index != index) command.index = index;
        if (command.isClear != isClear) command.isClear = isClear;
    }
    ++commandCount_;
}

void Frame::addClear(const ClearCommand& clear) {
    addCommand(uint32_t(clears_.size()), true);
    clears_.push_back(clear);
}

uint32_t Frame::addConstants(const float (*constants)[4], int count) {
    uint32_t offset = uint32_t(constants_.size());
    constants_.insert(constants_.end(), &constants[0][0], &constants[0][0] + 4 * count);
    return offset;
}

uint32_t Frame::addSamplers(const SamplerView* samplers) {
    uint32_t offset = uint32_t(samplerBlocks_.size());
    samplerBlocks_.insert(samplerBlocks_.end(), samplers, samplers + kMaxSamplers);
    return offset;
}

uint32_t Frame::addDrawState(const DrawState& state) {
    drawStates_.push_back(state);
    return uint32_t(drawStates_.size() - 1);
}

int Frame::addSegments(int count) {
    const int first = segmentCount_;
    while (segments_.size() < size_t(first + count)) segments_.push_back(std::make_unique<Segment>());
    if (segmentCommands_.size() < segments_.size()) {
        segmentCommands_.resize(segments_.size());
        attributeBlocks_.resize(segments_.size());
    }
    for (int i = first; i < first + count; ++i) {
        if (segmentCommands_[size_t(i)] != commandCount_) segmentCommands_[size_t(i)] = uint32_t(commandCount_);
        addCommand(uint32_t(i), false);
    }
    segmentCount_ += count;
    return first;
}

void Frame::segmentDone(int index) {
    const Segment& segment = *segments_[size_t(index)];
    // Both mostly stay the same from frame to frame, and neighbouring
    // segments' entries share lines: only changes are written.
    PixelRect& tiles = commands_[segmentCommands_[size_t(index)]].tiles;
    if (memcmp(&tiles, &segment.tiles, sizeof tiles) != 0) tiles = segment.tiles;
    const float* block = segment.list.attributes.data();
    if (attributeBlocks_[size_t(index)] != block) attributeBlocks_[size_t(index)] = block;
}

void Frame::runTile(int tile, std::vector<TileStep>& steps) {
    const int tx = tile % tilesX_, ty = tile / tilesX_;
    const PixelRect rect{tx << kTileShift, ty << kTileShift, std::min((tx + 1) << kTileShift, targetRect_.x1),
                         std::min((ty + 1) << kTileShift, targetRect_.y1)};
    steps.clear();
    for (size_t c = 0; c < commandCount_; ++c) {
        const Command& command = commands_[c];
        const PixelRect& tiles = command.tiles;
        if (tx < tiles.x0 || tx >= tiles.x1 || ty < tiles.y0 || ty >= tiles.y1) continue;
        if (command.isClear) {
            steps.push_back({nullptr, command.index, 0});
            continue;
        }
        const Segment* segment = segments_[command.index].get();
        const size_t local = size_t(ty - tiles.y0) * size_t(tiles.x1 - tiles.x0) + size_t(tx - tiles.x0);
        const uint32_t begin = segment->tileStart[local], end = segment->tileStart[local + 1];
        if (begin == end) continue;
        __builtin_prefetch(segment->entries.data() + begin);
        steps.push_back({segment, begin, end});
    }
    for (const TileStep& step : steps) {
        if (step.segment == nullptr) {
            const ClearCommand& clear = clears_[step.begin];
            const PixelRect& c = clear.rect;
            PixelRect r{std::max(c.x0, rect.x0), std::max(c.y0, rect.y0), std::min(c.x1, rect.x1),
                        std::min(c.y1, rect.y1)};
            if (!r.empty()) clearRect(*this, clear, r);
            continue;
        }
        const Triangle* triangles = step.segment->list.triangles.data();
        const uint32_t* entries = step.segment->entries.data();
        for (uint32_t e = step.begin; e < step.end; ++e) {
            // The next triangle's lines are on their way while this one is
            // drawn.
            if (e + 1 < step.end) {
                const char* next = reinterpret_cast<const char*>(triangles + entries[e + 1]);
                for (size_t line = 0; line < sizeof(Triangle); line += 64) __builtin_prefetch(next + line);
            }
            rasterizeTriangle(*this, triangles[entries[e]], rect);
        }
    }
}

void Frame::copyTile(int tile, const ColorCopy& copy) const {
    const int tx = tile % tilesX_, ty = tile / tilesX_;
    const int x0 = tx << kTileShift, y0 = ty << kTileShift;
    const int x1 = std::min((tx + 1) << kTileShift, copy.columns);
    const int y1 = std::min((ty + 1) << kTileShift, copy.rows);
    if (x0 >= x1 || y0 >= y1) return;
    const ptrdiff_t pitch = color_->pitch();
    const uint8_t* source = color_->pixels() + y0 * pitch + ptrdiff_t(x0) * 4;
    uint8_t* target = copy.pixels + y0 * copy.pitch + ptrdiff_t(x0) * 4;
    for (int y = y0; y < y1; ++y, source += pitch, target += copy.pitch)
        memcpy(target, source, size_t(x1 - x0) * 4);
}

void Frame::execute(WorkerPool& pool, const ColorCopy* copy) {
    // The segments' commands have their tiles from segmentDone.
    for (size_t c = 0; c < commandCount_; ++c) {
        Command& command = commands_[c];
        if (!command.isClear) continue;
        const PixelRect& r = clears_[command.index].rect;
        command.tiles = {r.x0 >> kTileShift, r.y0 >> kTileShift, ((r.x1 - 1) >> kTileShift) + 1,
                         ((r.y1 - 1) >> kTileShift) + 1};
    }
    if (tileSteps_.size() < size_t(pool.threadCount())) tileSteps_.resize(size_t(pool.threadCount()));
    for (std::vector<TileStep>& steps : tileSteps_) steps.reserve(commandCount_);
    // Each thread takes a stretch of the tile order, the stretches cut
    // where the last frame's costs balance them. A thread's tiles then lie
    // together, sharing the triangles and texels they read, and frame after
    // frame keep their colour and depth in that thread's cache.
    const int threads = pool.threadCount();
    rangeEnds_.resize(size_t(threads));
    int64_t total = 0;
    for (const uint32_t tile : tileOrder_) total += tileCost_[tile] + 1;
    const int tiles = tilesX_ * tilesY_;
    int64_t sum = 0;
    int next = 0;
    for (int w = 0; w < threads; ++w) {
        const int64_t target = total * (w + 1) / threads;
        while (next < tiles && sum + (tileCost_[tileOrder_[size_t(next)]] + 1) / 2 < target)
            sum += tileCost_[tileOrder_[size_t(next++)]] + 1;
        rangeEnds_[size_t(w)] = next;
    }
    rangeEnds_[size_t(threads - 1)] = tiles;
    pool.runRanges(rangeEnds_.data(), [this, copy](int task, int worker) {
        const uint32_t tile = tileOrder_[size_t(task)];
        const auto start = std::chrono::steady_clock::now();
        runTile(int(tile), tileSteps_[size_t(worker)]);
        if (copy != nullptr) copyTile(int(tile), *copy);
        tileCost_[tile] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
    });
    commandCount_ = 0;
    clears_.clear();
    segmentCount_ = 0;
    constants_.clear();
    samplerBlocks_.clear();
    drawStates_.clear();
}

}  // namespace swd3d

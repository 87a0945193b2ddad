#include "d3d9/src/frame.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "d3d9/src/pixel_stage.h"
#include "d3d9/src/raster.h"
#include "d3d9/src/resources.h"
#include "d3d9/src/workers.h"

namespace swd3d {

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
    size_t tiles = size_t(tilesX) * size_t(tilesY);
    if (bins_.size() < tiles) bins_.resize(tiles);
    if (tilesX != tilesX_ || tilesY != tilesY_) {
        tilesX_ = tilesX;
        tilesY_ = tilesY;
        tileOrder_.resize(tiles);
        tileCost_.resize(tiles);
        for (size_t i = 0; i < tiles; ++i) tileOrder_[i] = uint32_t(i);
    }
}

void Frame::addClear(const ClearCommand& clear) {
    uint32_t index = uint32_t(clears_.size());
    clears_.push_back(clear);
    int tx0 = clear.rect.x0 >> kTileShift, ty0 = clear.rect.y0 >> kTileShift;
    int tx1 = (clear.rect.x1 - 1) >> kTileShift, ty1 = (clear.rect.y1 - 1) >> kTileShift;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) bins_[size_t(ty) * tilesX_ + tx].push_back({index, true});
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

void Frame::binFrom(size_t first) {
    for (size_t i = first; i < list_.triangles.size(); ++i) bin(list_.triangles[i], uint32_t(i), 0, tilesY_ - 1);
}

void Frame::appendLists(const TriangleList* lists, int count, WorkerPool& pool) {
    if (appendBase_.size() < size_t(count)) appendBase_.resize(size_t(count));
    ListBase end{list_.triangles.size(), list_.attributes.size()};
    for (int i = 0; i < count; ++i) {
        appendBase_[size_t(i)] = end;
        end.triangle += lists[i].triangles.size();
        end.attribute += lists[i].attributes.size();
    }
    list_.triangles.resize(end.triangle);
    list_.attributes.resize(end.attribute);
    // Tasks [0, count) copy one list each; the rest bin one row of tiles
    // each, reading the triangles from the lists, which stay unchanged.
    pool.run(count + tilesY_, [&](int task, int) {
        if (task >= count) {
            const int row = task - count;
            for (int i = 0; i < count; ++i) {
                const std::vector<Triangle>& source = lists[i].triangles;
                const size_t base = appendBase_[size_t(i)].triangle;
                for (size_t n = 0; n < source.size(); ++n) bin(source[n], uint32_t(base + n), row, row);
            }
            return;
        }
        const TriangleList& list = lists[task];
        const ListBase& base = appendBase_[size_t(task)];
        std::copy(list.attributes.begin(), list.attributes.end(), list_.attributes.begin() + base.attribute);
        Triangle* out = list_.triangles.data() + base.triangle;
        for (const Triangle& t : list.triangles) {
            *out = t;
            out->attributes += uint32_t(base.attribute);
            ++out;
        }
    });
}

void Frame::bin(const Triangle& t, uint32_t index, int rowFirst, int rowLast) {
    const int tx0 = t.bounds.x0 >> kTileShift, ty0 = t.bounds.y0 >> kTileShift;
    const int tx1 = (t.bounds.x1 - 1) >> kTileShift, ty1 = (t.bounds.y1 - 1) >> kTileShift;
    const bool single = tx0 == tx1 && ty0 == ty1;
    for (int ty = std::max(ty0, rowFirst); ty <= std::min(ty1, rowLast); ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            if (!single) {
                // Skip tiles that lie wholly outside one edge: test the tile
                // corner where that edge function is largest.
                int x0 = std::max(tx << kTileShift, t.bounds.x0);
                int y0 = std::max(ty << kTileShift, t.bounds.y0);
                int x1 = std::min((tx + 1) << kTileShift, t.bounds.x1) - 1;
                int y1 = std::min((ty + 1) << kTileShift, t.bounds.y1) - 1;
                bool outside = false;
                for (int e = 0; e < 3 && !outside; ++e) {
                    int64_t x = t.edgeA[e] > 0 ? x1 : x0;
                    int64_t y = t.edgeB[e] > 0 ? y1 : y0;
                    outside = t.edgeA[e] * x + t.edgeB[e] * y + t.edgeC[e] < 0;
                }
                if (outside) continue;
            }
            bins_[size_t(ty) * tilesX_ + tx].push_back({index, false});
        }
    }
}

void Frame::runTile(int tile) {
    int tx = tile % tilesX_, ty = tile / tilesX_;
    PixelRect rect{tx << kTileShift, ty << kTileShift, std::min((tx + 1) << kTileShift, targetRect_.x1),
                   std::min((ty + 1) << kTileShift, targetRect_.y1)};
    for (const BinEntry& entry : bins_[size_t(tile)]) {
        if (entry.isClear) {
            const PixelRect& c = clears_[entry.index].rect;
            PixelRect r{std::max(c.x0, rect.x0), std::max(c.y0, rect.y0), std::min(c.x1, rect.x1),
                        std::min(c.y1, rect.y1)};
            if (!r.empty()) clearRect(*this, clears_[entry.index], r);
        } else {
            rasterizeTriangle(*this, list_.triangles[entry.index], rect);
        }
    }
}

void Frame::execute(WorkerPool& pool) {
    int tiles = tilesX_ * tilesY_;
    pool.run(tiles, [this](int task, int) {
        const uint32_t tile = tileOrder_[size_t(task)];
        const auto start = std::chrono::steady_clock::now();
        runTile(int(tile));
        tileCost_[tile] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
    });
    std::sort(tileOrder_.begin(), tileOrder_.end(),
              [this](uint32_t a, uint32_t b) { return tileCost_[a] > tileCost_[b]; });
    for (int i = 0; i < tiles; ++i) bins_[size_t(i)].clear();
    clears_.clear();
    list_.clear();
    constants_.clear();
    samplerBlocks_.clear();
    drawStates_.clear();
}

}  // namespace swd3d

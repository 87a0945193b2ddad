/*
 * Records clears and segments into one ordered command list, and keeps the side tables that draws
 * refer to by offset or index. begin fixes the target and tile grid, the add methods append, and
 * reset winds the counts back. A segment's command is appended before its triangles exist, so its
 * tile rectangle is valid only once segmentDone has run for it.
 */
#include "d3d9/src/frame.h"

#include <string.h>

#include <algorithm>

#include "d3d9/src/resources.h"

namespace swd3d {

void Segment::reset(int index) {
    list.clear();
    list.attributeBase = uint32_t(index) << kSegmentAttributeShift;
    tiles = PixelRect();
    // Bin k ends at tileStart[k + 1], so even with no tiles the list holds one closing offset.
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
    // Rounds up, so a partly covered last column or row still gets a tile.
    tilesX_ = (width + kTileSize - 1) >> kTileShift;
    tilesY_ = (height + kTileSize - 1) >> kTileShift;
}

void Frame::reset() {
    // commands_ keeps its old entries, which addCommand compares against and overwrites in place.
    commandCount_ = 0;
    clears_.clear();
    segmentCount_ = 0;
    constants_.clear();
    samplerBlocks_.clear();
    drawStates_.clear();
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
    // A segment's command gets its tiles from segmentDone.
    const PixelRect& r = clear.rect;
    // The last pixel inside is x1 - 1, so an edge exactly on a tile boundary does not take in the
    // next tile.
    commands_[commandCount_ - 1].tiles = {r.x0 >> kTileShift, r.y0 >> kTileShift, ((r.x1 - 1) >> kTileShift) + 1,
                                          ((r.y1 - 1) >> kTileShift) + 1};
}

uint32_t Frame::addConstants(const float (*constants)[4], int count) {
    // Counted in floats, not in constants of four: after 3 constants the next block starts at 12.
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
    // These tables grow only here, so segmentDone can write separate entries from several threads,
    // provided no segments are added meanwhile.
    if (segmentCommands_.size() < segments_.size()) {
        segmentCommands_.resize(segments_.size());
        attributeBlocks_.resize(segments_.size());
    }
    for (int i = first; i < first + count; ++i) {
        // commandCount_ is the position the addCommand below is about to fill.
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
    // Growing the attributes may move them, so the pointer is taken once the segment is filled.
    const float* block = segment.list.attributes.data();
    if (attributeBlocks_[size_t(index)] != block) attributeBlocks_[size_t(index)] = block;
}

}  // namespace swd3d

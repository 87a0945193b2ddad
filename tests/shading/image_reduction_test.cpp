// The in-place reductions behind the texture builders.
#include "shading/ImageReduction.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

unsigned int argb(int a, int r, int g, int b) {
    return static_cast<unsigned int>(a) << 24 | r << 16 | g << 8 | b;
}

// Two-byte texels as stored: U in the low byte, V in the high one.
struct Uv {
    int8_t u;
    int8_t v;
};

Uv texelAt(const std::vector<unsigned int>& buffer, int index) {
    Uv texel;
    memcpy(&texel, reinterpret_cast<const unsigned char*>(buffer.data()) + 2 * index, 2);
    return texel;
}

TEST(DownsampleArgb, AveragesEachChannelRoundingDown) {
    // Blue 1, 1, 1, 2 gives 1; the other channels show the same rounding.
    std::vector<unsigned int> image = {argb(255, 0, 10, 1), argb(254, 1, 10, 1),
                                       argb(254, 1, 11, 1), argb(254, 1, 11, 2)};
    downsampleArgb(image.data(), 2, 2);
    EXPECT_EQ(image[0], argb(254, 0, 10, 1));
}

TEST(DownsampleArgb, ReadsTwoRowsPerOutputRowForOddWidths) {
    // 3 × 4: output row r must average input rows 2r and 2r + 1 at columns
    // 0 and 1; the third column is dropped.
    std::vector<unsigned int> image(12);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) image[y * 3 + x] = argb(0, 0, 4 * y, 4 * x);
    downsampleArgb(image.data(), 3, 4);
    EXPECT_EQ(image[0], argb(0, 0, 2, 2));
    EXPECT_EQ(image[1], argb(0, 0, 10, 2)) << "row 1 comes from input rows 2 and 3";
}

TEST(DownsampleArgb, ImageOfOneRowOrColumnIsLeftAlone) {
    for (auto [width, height] : {std::pair{4, 1}, std::pair{1, 4}, std::pair{1, 1}}) {
        std::vector<unsigned int> image = {1, 2, 3, 4};
        downsampleArgb(image.data(), width, height);
        EXPECT_EQ(image, (std::vector<unsigned int>{1, 2, 3, 4})) << width << "x" << height;
    }
}

TEST(DownsampleUv, AveragesSignedChannelsRoundingTowardsMinusInfinity) {
    // U: -1, -1, -1, -2 gives -2; V: 1, 1, 1, 2 gives 1.
    Uv texels[4] = {{-1, 1}, {-1, 1}, {-1, 1}, {-2, 2}};
    downsampleUv(texels, 2, 2);
    EXPECT_EQ(texels[0].u, -2);
    EXPECT_EQ(texels[0].v, 1);
}

TEST(NextMipLevel, NonSquareLevelsAreFilledAlongTheLongerSide) {
    // 4 × 2 → 2 × 1 by the box filter, then 2 × 1 → 1 × 1 by pairs.
    std::vector<unsigned int> image = {argb(0, 0, 0, 0),  argb(0, 0, 0, 4),  argb(0, 0, 0, 8),
                                       argb(0, 0, 0, 12), argb(0, 0, 0, 0),  argb(0, 0, 0, 4),
                                       argb(0, 0, 0, 8),  argb(0, 0, 0, 12)};
    nextMipLevelArgb(image.data(), 4, 2);
    EXPECT_EQ(image[0], argb(0, 0, 0, 2));
    EXPECT_EQ(image[1], argb(0, 0, 0, 10));
    nextMipLevelArgb(image.data(), 2, 1);
    EXPECT_EQ(image[0], argb(0, 0, 0, 6));

    // A column works the same way, and signed texels round down.
    Uv column[2] = {{-1, 3}, {-2, 4}};
    nextMipLevelUv(column, 1, 2);
    EXPECT_EQ(column[0].u, -2);
    EXPECT_EQ(column[0].v, 3);
}

// Heights in the blue channel; the other channels must not matter.
std::vector<unsigned int> heightImage(int width, int height, std::vector<int> heights) {
    std::vector<unsigned int> image(width * height);
    for (int i = 0; i < width * height; ++i) image[i] = argb(77, 200, 13, heights[i]);
    return image;
}

TEST(HeightToNormals, RampComparesEachPixelWithItsLeftNeighbourWrapping) {
    // Rows 0, 64, 128, 192: columns 1 to 3 rise by 64; column 0 compares 0
    // with the 192 at the end of its row.
    std::vector<int> heights;
    for (int row = 0; row < 3; ++row) heights.insert(heights.end(), {0, 64, 128, 192});
    std::vector<unsigned int> image = heightImage(4, 3, heights);
    heightToNormals(image.data(), 4, 3, 128.0f);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            Uv texel = texelAt(image, y * 4 + x);
            int expected = x == 0 ? -81 : 52;
            EXPECT_EQ(texel.u, expected) << x << "," << y;
            EXPECT_EQ(texel.v, expected) << x << "," << y;
        }
    }
}

TEST(HeightToNormals, SinglePeakTiltsItselfItsRightNeighbourAndThePixelAbove) {
    std::vector<int> heights(16, 0);
    heights[1 * 4 + 1] = 255;
    std::vector<unsigned int> image = heightImage(4, 4, heights);
    heightToNormals(image.data(), 4, 4, 128.0f);
    struct Case {
        int x, y, u, v;
    };
    for (Case c : {Case{1, 1, 113, 0}, Case{2, 1, -84, -84}, Case{1, 0, 0, 113},
                   Case{0, 1, 0, 0}, Case{3, 3, 0, 0}}) {
        Uv texel = texelAt(image, c.y * 4 + c.x);
        EXPECT_EQ(texel.u, c.u) << c.x << "," << c.y;
        EXPECT_EQ(texel.v, c.v) << c.x << "," << c.y;
    }
}

TEST(HeightToNormals, BottomRowWrapsToTheSavedTopRow) {
    // Only the top row is high: the bottom row's "row below" is that top
    // row, read from the copy taken before row 0 was overwritten.
    std::vector<int> heights = {100, 100, 0, 0, 0, 0};
    std::vector<unsigned int> image = heightImage(2, 3, heights);
    heightToNormals(image.data(), 2, 3, 128.0f);
    Uv bottom = texelAt(image, 2 * 2 + 0);
    EXPECT_EQ(bottom.u, 0);
    EXPECT_GT(bottom.v, 0);
}

TEST(HeightToNormals, ConstantHeightGivesFlatTexels) {
    for (auto [width, height] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{5, 1}}) {
        std::vector<unsigned int> image = heightImage(width, height, std::vector<int>(10, 90));
        heightToNormals(image.data(), width, height, 128.0f);
        for (int i = 0; i < width * height; ++i) {
            EXPECT_EQ(texelAt(image, i).u, 0) << width << "x" << height;
            EXPECT_EQ(texelAt(image, i).v, 0) << width << "x" << height;
        }
    }
}

}  // namespace

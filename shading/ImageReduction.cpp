// Image reductions: the 2 × 2 box filter of the mip levels and the
// conversion of heights into normal texels.
#include "shading/ImageReduction.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "geometry/Vector4.h"

namespace {

// Images are handled as bytes so that the same buffer can hold 32-bit
// pixels first and two-byte texels later. Channel is uint8_t for colour and
// int8_t for the signed normal components; Channels is the texel's size.
template <int Channels, typename Channel>
int channelAt(const unsigned char* texels, int texel, int channel) {
    return static_cast<Channel>(texels[texel * Channels + channel]);
}

// The 2 × 2 box filter. Output row r reads input rows 2r and 2r + 1, so an
// odd last column or row is dropped, and every output lies at or before the
// inputs it is made from.
template <int Channels, typename Channel>
void halve(unsigned char* texels, int width, int height) {
    int outWidth = width / 2;
    int outHeight = height / 2;
    if (outWidth == 0 || outHeight == 0) return;
    for (int r = 0; r < outHeight; ++r) {
        int upper = 2 * r * width;
        int lower = upper + width;
        for (int c = 0; c < outWidth; ++c) {
            int out = r * outWidth + c;
            for (int k = 0; k < Channels; ++k) {
                int sum = channelAt<Channels, Channel>(texels, upper + 2 * c, k) +
                          channelAt<Channels, Channel>(texels, upper + 2 * c + 1, k) +
                          channelAt<Channels, Channel>(texels, lower + 2 * c, k) +
                          channelAt<Channels, Channel>(texels, lower + 2 * c + 1, k);
                texels[out * Channels + k] = static_cast<unsigned char>(sum >> 2);
            }
        }
    }
}

// Once one side is down to 1, the levels that remain are made by averaging
// pairs along the longer side.
template <int Channels, typename Channel>
void nextLevel(unsigned char* texels, int width, int height) {
    if (width >= 2 && height >= 2) {
        halve<Channels, Channel>(texels, width, height);
        return;
    }
    int count = std::max(width, height) / 2;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < Channels; ++k) {
            int sum = channelAt<Channels, Channel>(texels, 2 * i, k) +
                      channelAt<Channels, Channel>(texels, 2 * i + 1, k);
            texels[i * Channels + k] = static_cast<unsigned char>(sum >> 1);
        }
    }
}

}  // namespace

void downsampleArgb(unsigned int* pixels, int width, int height) {
    halve<4, uint8_t>(reinterpret_cast<unsigned char*>(pixels), width, height);
}

void downsampleUv(void* texels, int width, int height) {
    halve<2, int8_t>(static_cast<unsigned char*>(texels), width, height);
}

void heightToNormals(unsigned int* pixels, int width, int height, float scale) {
    if (width <= 0 || height <= 0) return;
    // Texel (x, y) is written at byte 2 · (y · width + x), never beyond the
    // pixel it is made from, so every pixel is read before it is overwritten;
    // only row 0, read again as the row below the last one, is kept aside.
    std::vector<unsigned int> firstRow(pixels, pixels + width);
    unsigned char* texels = reinterpret_cast<unsigned char*>(pixels);
    for (int y = 0; y < height; ++y) {
        const unsigned int* row = pixels + y * width;
        const unsigned int* below = y + 1 < height ? row + width : firstRow.data();
        // The left neighbour of the first pixel is the last one of the row.
        int previous = row[width - 1] & 0xFF;
        for (int x = 0; x < width; ++x) {
            int here = row[x] & 0xFF;
            int down = below[x] & 0xFF;
            // Both differences are taken against the left neighbour.
            Vector4 normal(static_cast<float>(here - previous), static_cast<float>(down - previous),
                           scale, 0.0f);
            normal.normalize(1.0f);
            int texel = y * width + x;
            texels[2 * texel] = static_cast<unsigned char>(static_cast<int8_t>(normal.x * 127.5f));
            texels[2 * texel + 1] = static_cast<unsigned char>(static_cast<int8_t>(normal.y * 127.5f));
            previous = here;
        }
    }
}

void nextMipLevelArgb(unsigned int* pixels, int width, int height) {
    nextLevel<4, uint8_t>(reinterpret_cast<unsigned char*>(pixels), width, height);
}

void nextMipLevelUv(void* texels, int width, int height) {
    nextLevel<2, int8_t>(static_cast<unsigned char*>(texels), width, height);
}

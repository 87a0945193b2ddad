#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shading/Tga.h"

namespace {

// The generated images must be readable, power-of-two sized and opaque, and
// the stone image's blue channel, read as height, must carry clear relief.
TEST(DemonstrationImages, AreReadableAndTheStonesHaveRelief) {
    for (const char* name : {"plates.tga", "diffuse.tga"}) {
        const std::string path = std::string(VELMORA_DATA_DIR) + "/" + name;
        unsigned int* pixels = nullptr;
        int width = 0, height = 0;
        ASSERT_EQ(readTga(path.c_str(), &pixels, &width, &height), 32) << path;
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 256);
        int lowest = 255, highest = 0;
        bool opaque = true;
        for (int i = 0; i < width * height; ++i) {
            lowest = std::min(lowest, int(pixels[i] & 0xFF));
            highest = std::max(highest, int(pixels[i] & 0xFF));
            opaque = opaque && (pixels[i] >> 24) == 255;
        }
        EXPECT_TRUE(opaque) << name;
        if (std::string(name) == "diffuse.tga") {
            EXPECT_GT(highest - lowest, 120) << "heights " << lowest << ".." << highest;
        }
        delete[] pixels;
    }
}

}  // namespace

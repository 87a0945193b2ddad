// The demonstration as velmora-capture runs it: the start-up log, the
// picture against the stored golden image and across thread counts, the
// stencil files, and the tool's handling of bad arguments.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "capture_run.h"
#include "tools/capture/ImageWriting.h"

namespace {

TEST(CaptureTool, PrintsTheStartUpLogExactly) {
    std::string out = scratch("log.png");
    CaptureRun run = runCapture("--frames 1 --out '" + out + "'");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, readFile(VELMORA_TEST_DIR "/startup_log.txt"));
    unlink(out.c_str());
}

TEST(CaptureTool, WithoutOutTheFileIsNamedAfterTheTimeInTheCurrentDirectory) {
    std::string directory = scratch("default-name");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(runCapture("--time 1.5 --size 64x48", "cd '" + directory + "' &&").exitCode, 0);
    std::string expected = directory + "/velmora-t1.5.png";
    CapturedImage picture;
    ASSERT_TRUE(readPng(expected.c_str(), &picture)) << expected;
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 48);
    unlink(expected.c_str());
    rmdir(directory.c_str());
}

TEST(StencilColours, TheLegendsColoursAndADistinctColourForEveryValue) {
    // Black for the clear value, then the legend's colours for one, two,
    // three shadow volumes, white for one below.
    EXPECT_EQ(stencilColour(128, 128), 0x000000u);
    EXPECT_EQ(stencilColour(129, 128), 0x0072B2u);
    EXPECT_EQ(stencilColour(130, 128), 0xE69F00u);
    EXPECT_EQ(stencilColour(131, 128), 0x009E73u);
    EXPECT_EQ(stencilColour(127, 128), 0xFFFFFFu);
    EXPECT_EQ(stencilColour(0, 0), 0x000000u);
    std::set<unsigned int> colours;
    for (unsigned int value = 0; value < 256; ++value) colours.insert(stencilColour(value, 128));
    EXPECT_EQ(colours.size(), 256u);
}

// Per-channel differences between two pictures of the same size.
struct Difference {
    int largest = 0;
    double mean = 0.0;
    int pixelsOver = 0;  // pixels with a channel differing by more than 8
};

Difference compare(const CapturedImage& a, const CapturedImage& b) {
    Difference d;
    double total = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        int worst = 0;
        for (int shift : {0, 8, 16}) {
            int delta = abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                            static_cast<int>((b.pixels[i] >> shift) & 0xFF));
            total += delta;
            worst = std::max(worst, delta);
        }
        d.largest = std::max(d.largest, worst);
        if (worst > 8) ++d.pixelsOver;
    }
    d.mean = total / (3.0 * a.pixels.size());
    return d;
}

TEST(CaptureTool, PictureAtTimeZeroMatchesTheGoldenImage) {
    std::string out = scratch("t0.png");
    ASSERT_EQ(runCapture("--time 0 --out '" + out + "'").exitCode, 0);
    CapturedImage picture, golden;
    ASSERT_TRUE(readPng(out.c_str(), &picture));
    ASSERT_TRUE(readPng(VELMORA_TEST_DIR "/golden/demonstration_t0.png", &golden))
        << "accept one with tests/demo/accept_golden.sh";
    ASSERT_EQ(picture.width, golden.width);
    ASSERT_EQ(picture.height, golden.height);
    // The picture is the same for every thread count and processor version
    // of the device, so only the last bits of the maths library's sines and
    // powers, where another system's differ, may move anything: a few
    // pixels on an edge whose centre a vertex crosses. A missing shadow,
    // light or texture, or a shift, changes thousands.
    Difference d = compare(picture, golden);
    EXPECT_LE(d.pixelsOver, 16) << "largest difference " << d.largest;
    EXPECT_LT(d.mean, 0.01);
    unlink(out.c_str());
}

TEST(CaptureTool, PictureDoesNotDependOnTheThreadCount) {
    std::string single = scratch("one-thread.png");
    std::string many = scratch("default-threads.png");
    ASSERT_EQ(runCapture("--time 2.5 --out '" + single + "'", "VELMORA_THREADS=1").exitCode, 0);
    ASSERT_EQ(runCapture("--time 2.5 --out '" + many + "'").exitCode, 0);
    CapturedImage a, b;
    ASSERT_TRUE(readPng(single.c_str(), &a));
    ASSERT_TRUE(readPng(many.c_str(), &b));
    EXPECT_EQ(a.pixels, b.pixels);
    unlink(single.c_str());
    unlink(many.c_str());
}

// Pixel programs compiled to machine code give the step loop's picture and
// stencils to the bit, on one thread and on several.
TEST(CaptureTool, PictureAndStencilsAreTheSameCompiledAndInterpreted) {
    struct Run {
        CapturedImage picture;
        std::string stencil0, stencil1;
    };
    auto capture = [](const std::string& environment) {
        Run run;
        std::string picture = scratch("jit.png"), first = scratch("jit-s0.pgm"), second = scratch("jit-s1.pgm");
        EXPECT_EQ(runCapture("--time 2.5 --out '" + picture + "' --stencil0 '" + first + "' --stencil1 '" +
                                 second + "'",
                             environment)
                      .exitCode,
                  0)
            << environment;
        EXPECT_TRUE(readPng(picture.c_str(), &run.picture)) << environment;
        run.stencil0 = readFile(first);
        run.stencil1 = readFile(second);
        for (const std::string& file : {picture, first, second}) unlink(file.c_str());
        return run;
    };
    const Run reference = capture("VELMORA_JIT=0 VELMORA_THREADS=1");
    ASSERT_FALSE(reference.picture.pixels.empty());
    ASSERT_FALSE(reference.stencil0.empty());
    // Without VELMORA_JIT the programs are compiled.
    for (const char* environment : {"VELMORA_JIT=1 VELMORA_THREADS=1", "VELMORA_JIT=1 VELMORA_THREADS=4",
                                    "VELMORA_JIT=1", "VELMORA_JIT=0", "env -u VELMORA_JIT VELMORA_THREADS=2"}) {
        SCOPED_TRACE(environment);
        const Run run = capture(environment);
        EXPECT_TRUE(run.picture.pixels == reference.picture.pixels);
        EXPECT_TRUE(run.stencil0 == reference.stencil0);
        EXPECT_TRUE(run.stencil1 == reference.stencil1);
    }
}

TEST(CaptureTool, WritesBothStencilsAsBinaryPgmAndFalseColourPng) {
    std::string picture = scratch("with-stencils.png");
    std::string first = scratch("s0.pgm");
    std::string second = scratch("s1.pgm");
    ASSERT_EQ(runCapture("--frames 2 --out '" + picture + "' --stencil0 '" + first +
                         "' --stencil1 '" + second + "'")
                  .exitCode,
              0);
    unlink(picture.c_str());
    for (const std::string& file : {first, second}) {
        std::string pgm = readFile(file);
        int width = 0, height = 0, maximum = 0, headerLength = 0;
        ASSERT_EQ(sscanf(pgm.c_str(), "P5\n%d %d\n%d\n%n", &width, &height, &maximum, &headerLength), 3)
            << file;
        EXPECT_EQ(maximum, 255);
        // The back buffer has the window's client size.
        EXPECT_GT(width, 600);
        EXPECT_GT(height, 400);
        ASSERT_EQ(pgm.size(), static_cast<size_t>(headerLength + width * height)) << file;
        int counts[256] = {};
        for (size_t i = headerLength; i < pgm.size(); ++i) ++counts[static_cast<unsigned char>(pgm[i])];
        EXPECT_GT(counts[128], 100000) << file;
        EXPECT_GT(counts[129], 1000) << file << ": the torus shadows the box";
        // As in the stencil tests: no value below 128 or above 131, and 131
        // only on the few pixels per light whose light ray grazes the
        // faceted tube and passes through it three times (the stencil tests
        // check each of them on this frame against a ray cast).
        EXPECT_EQ(width * height - counts[128] - counts[129] - counts[130] - counts[131], 0) << file;
        EXPECT_LE(counts[131], 8) << file;

        // Beside it, each value in its own colour.
        std::string png = file.substr(0, file.size() - 4) + ".png";
        CapturedImage coloured;
        ASSERT_TRUE(readPng(png.c_str(), &coloured)) << png;
        ASSERT_EQ(coloured.width, width);
        ASSERT_EQ(coloured.height, height);
        for (size_t i = 0; i < coloured.pixels.size(); ++i) {
            unsigned int value = static_cast<unsigned char>(pgm[headerLength + i]);
            ASSERT_EQ(coloured.pixels[i] & 0xFFFFFF, stencilColour(value, 128)) << "pixel " << i;
        }
        unlink(png.c_str());
        unlink(file.c_str());
    }
}

}  // namespace

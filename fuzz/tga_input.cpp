// The TGA reader on arbitrary file contents, followed by the in-memory work
// the texture builders do on what it delivers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inputs.h"
#include "shading/ImageReduction.h"
#include "shading/Tga.h"

namespace {

// One temporary file per process, rewritten for every input.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/velmora-tga-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0) abort();
        close(fd);
        return std::string(name.data());
    }();
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
}

// Every level of a full mip chain, reduced in place as the builders do.
template <class Reduce>
void buildMipChain(void* image, int width, int height, Reduce reduce) {
    int w = width;
    int h = height;
    while (true) {
        reduce(image, w, h);
        if (w == 1 && h == 1) break;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

}  // namespace

void runTgaInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchPath();
    writeFile(path, data, size);

    unsigned int* pixels = nullptr;
    int width = -1;
    int height = -1;
    if (readTga(path.c_str(), &pixels, &width, &height) == 0) {
        // A refused file leaves the outputs as they were.
        if (pixels != nullptr || width != -1 || height != -1) abort();
        return;
    }
    if (pixels == nullptr || width < 0 || height < 0 || width > 65535 || height > 65535) abort();

    // Every pixel the reader promises must be there: reading them all lets
    // the address sanitizer see an array shorter than width × height.
    const size_t count = size_t(width) * size_t(height);
    unsigned int sum = 0;
    for (size_t i = 0; i < count; ++i) sum += pixels[i];
    volatile unsigned int keep = sum;
    (void)keep;

    if (count > 0) {
        std::vector<unsigned int> copy(pixels, pixels + count);
        buildMipChain(copy.data(), width, height, [](void* image, int w, int h) {
            nextMipLevelArgb(static_cast<unsigned int*>(image), w, h);
        });
        heightToNormals(pixels, width, height, 128.0f);
        buildMipChain(pixels, width, height, nextMipLevelUv);
    }
    delete[] pixels;
}

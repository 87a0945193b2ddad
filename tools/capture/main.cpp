// velmora-capture: runs the program's start-up and frame step without a
// display at a fixed animation time and writes the picture and the stencil
// after each light's shadow pass, for people to look at and tests to
// compare.
//
//   velmora-capture [--time T] [--frames N] [--out FILE.png]
//                   [--stencil0 FILE.pgm] [--stencil1 FILE.pgm]
//
// It works in its own directory, which holds the program files and data/.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app/Demonstration.h"
#include "app/FrameLoop.h"
#include "render/Renderer.h"
#include "scene/Scene.h"
#include "tools/capture/ImageWriting.h"
#include "tools/capture/SurfaceCapture.h"
#include "tools/headless/Headless.h"

namespace {

struct Options {
    float time = 0.0f;
    int frames = 1;
    const char* out = nullptr;
    const char* stencil0 = nullptr;
    const char* stencil1 = nullptr;
};

void printUsage() {
    fprintf(stderr,
            "usage: velmora-capture [--time SECONDS] [--frames N] [--out FILE.png]\n"
            "                       [--stencil0 FILE.pgm] [--stencil1 FILE.pgm]\n");
}

bool parseNumber(const char* text, double* value) {
    char* end = nullptr;
    *value = strtod(text, &end);
    return end != text && *end == '\0';
}

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        double number = 0.0;
        if (name == "--time") {
            if (!parseNumber(value, &number) || !(number >= 0.0 && number < 1e6)) return false;
            options->time = static_cast<float>(number);
        } else if (name == "--frames") {
            if (!parseNumber(value, &number) || number < 1 || number > 10000 ||
                number != static_cast<int>(number))
                return false;
            options->frames = static_cast<int>(number);
        } else if (name == "--out") {
            options->out = value;
        } else if (name == "--stencil0") {
            options->stencil0 = value;
        } else if (name == "--stencil1") {
            options->stencil1 = value;
        } else {
            return false;
        }
    }
    return true;
}

// Output paths are taken relative to the directory the tool was started in,
// before it moves into its own.
std::string absolute(const char* path, const std::string& startDirectory) {
    if (!path || path[0] == '/') return path ? path : "";
    return startDirectory + "/" + path;
}

bool writeOutput(const char* kind, const std::string& fileName, const CapturedImage& image,
                 bool (*write)(const char*, const CapturedImage&)) {
    if (fileName.empty()) return true;
    if (image.pixels.empty()) {
        fprintf(stderr, "velmora-capture: no %s was captured\n", kind);
        return false;
    }
    if (!write(fileName.c_str(), image)) {
        fprintf(stderr, "velmora-capture: cannot write %s\n", fileName.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        printUsage();
        return 2;
    }
    char startDirectory[PATH_MAX];
    if (!getcwd(startDirectory, sizeof(startDirectory))) startDirectory[0] = '\0';
    std::string out = absolute(options.out, startDirectory);
    std::string stencil0 = absolute(options.stencil0, startDirectory);
    std::string stencil1 = absolute(options.stencil1, startDirectory);
    if (!moveToExecutableDirectory()) {
        fprintf(stderr, "velmora-capture: cannot find its own directory\n");
        return 1;
    }
    forgetDisplay();

    Application application;
    if (!startApplication(&application)) {
        fprintf(stderr, "velmora-capture: no Direct3D 9 device\n");
        return 1;
    }
    Renderer* renderer = application.renderer;
    Demonstration* demonstration = application.demonstration;
    StencilCapture stencilCapture(renderer);
    demonstration->scene->addShader(&stencilCapture);

    // The frame loop's frames, with the animation time fixed.
    for (int frame = 0; frame < options.frames; ++frame)
        renderFrameAt(renderer, demonstration, options.time);

    CapturedImage picture;
    if (!out.empty() && !captureSurface(renderer->backBuffer, &picture)) picture.pixels.clear();
    bool written = writeOutput("picture", out, picture, writePng);
    written &= writeOutput("stencil after light 0", stencil0,
                           stencilCapture.stencilOf(&demonstration->light0), writePgm);
    written &= writeOutput("stencil after light 1", stencil1,
                           stencilCapture.stencilOf(&demonstration->light1), writePgm);
    return written ? 0 : 1;
}

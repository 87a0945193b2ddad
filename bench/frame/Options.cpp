#include "bench/frame/Options.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The timed frames' samples are kept: 8 bytes each.
const int maxFrames = 10000000;
const int maxThreads = 64;
const int maxWidth = 1920;
const int maxHeight = 1080;
const double maxTime = 1e6;

// A whole decimal number in [low, high], nothing before or after it.
bool parseInteger(const char* text, long low, long high, int* value) {
    if (!isdigit(static_cast<unsigned char>(*text)) && *text != '-') return false;
    char* end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || number < low || number > high) return false;
    *value = static_cast<int>(number);
    return true;
}

bool parseTime(const char* text, float* value) {
    if (!isdigit(static_cast<unsigned char>(*text)) && *text != '.') return false;
    char* end = nullptr;
    double number = strtod(text, &end);
    if (*end != '\0' || !isfinite(number) || number < 0.0 || number > maxTime) return false;
    *value = static_cast<float>(number);
    return true;
}

// "WxH" with both sides within the limits.
bool parseSize(const char* text, int* width, int* height) {
    const char* cross = strchr(text, 'x');
    if (!cross) return false;
    std::string left(text, cross);
    return parseInteger(left.c_str(), 1, maxWidth, width) &&
           parseInteger(cross + 1, 1, maxHeight, height);
}

}  // namespace

bool parseBenchOptions(int argc, const char* const* argv, BenchOptions* options,
                       std::string* error) {
    bool animateGiven = false;
    bool timeGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            options->help = true;
            continue;
        }
        if (name == "--animate") {
            options->animate = true;
            animateGiven = true;
            continue;
        }
        if (name == "--csv") {
            options->csv = true;
            continue;
        }
        if (name == "--quiet") {
            options->quiet = true;
            continue;
        }
        if (name == "--soak-report") {
            options->soakReport = true;
            continue;
        }
        bool takesValue = name == "--frames" || name == "--warmup" || name == "--pass-rounds" ||
                          name == "--time" || name == "--threads" || name == "--size";
        if (!takesValue) {
            *error = "unknown argument '" + name + "'";
            return false;
        }
        if (i + 1 >= argc) {
            *error = name + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        bool good = false;
        if (name == "--frames") {
            good = parseInteger(value, 1, maxFrames, &options->frames);
        } else if (name == "--warmup") {
            good = parseInteger(value, 0, maxFrames, &options->warmup);
        } else if (name == "--pass-rounds") {
            good = parseInteger(value, 0, maxFrames, &options->passRounds);
        } else if (name == "--time") {
            good = parseTime(value, &options->time);
            options->animate = false;
            timeGiven = true;
        } else if (name == "--threads") {
            good = parseInteger(value, 1, maxThreads, &options->threads);
        } else {
            good = parseSize(value, &options->width, &options->height);
        }
        if (!good) {
            *error = "bad value '" + std::string(value) + "' for " + name;
            return false;
        }
    }
    if (animateGiven && timeGiven) {
        *error = "--animate and --time exclude each other";
        return false;
    }
    return true;
}

const char* benchUsage() {
    return "usage: velmora-bench [--frames N] [--warmup N] [--pass-rounds N]\n"
           "                     [--animate | --time SECONDS] [--threads K] [--size WxH]\n"
           "                     [--csv] [--quiet] [--soak-report]\n"
           "\n"
           "Runs the demonstration without a display and prints its frame rate.\n"
           "  --frames N       timed frames (default 500)\n"
           "  --warmup N       untimed frames before them (default 10)\n"
           "  --pass-rounds N  rounds of partial frames for the pass shares (default 100,\n"
           "                   0 leaves the shares out)\n"
           "  --animate        advance the animation 1/60 s per frame (the default)\n"
           "  --time SECONDS   draw every frame at this animation time\n"
           "  --threads K      device threads, 1 to 64 (default: every core; overrides\n"
           "                   VELMORA_THREADS)\n"
           "  --size WxH       back buffer, up to 1920x1080 (default 624x441)\n"
           "  --csv            one header line and one line of values\n"
           "  --quiet          leave out the program's start-up log\n"
           "  --soak-report    print the resident memory every 10,000 frames\n";
}

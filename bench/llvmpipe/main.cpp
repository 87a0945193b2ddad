// velmora-gl-bench: the demonstration's frame drawn by Mesa's llvmpipe, the
// software OpenGL rasterizer velmora's speed is measured against.
//
// It opens an OpenGL 4.5 core context on EGL's surfaceless platform (no
// display), draws the scene of GlFrame into a framebuffer object and times
// whole frames, each ending in glFinish, the way velmora-bench times
// velmora's: the same animation at 1/60 s per frame, the same warm-up,
// and the same pass shares from frames that stop after each pass. llvmpipe's
// threads come from LP_NUM_THREADS (0: everything on the calling thread).
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bench/frame/Machine.h"
#include "bench/frame/Process.h"
#include "bench/frame/Statistics.h"
#include "bench/llvmpipe/GlContext.h"
#include "bench/llvmpipe/GlFrame.h"
#include "tools/cli/CommandLine.h"

namespace {

// Frame times come from the frame index and this step, not from the clock, so a slow and a fast
// machine draw the same pictures.
const double animationStep = 1.0 / 60.0;
// The exit status when there is no EGL display to draw on, which the test
// suite reads as "skipped".
const int noDisplayStatus = 77;

// The defaults are what a run without arguments uses. The help text in parseOptions repeats
// several of them as literals, so a changed default has to be changed there too. animate and time
// belong together: time counts only while animate is false.
struct Options {
    int frames = 500;
    int warmup = 10;
    int passRounds = 100;
    bool animate = true;
    float time = 0.0f;
    int width = 624;
    int height = 441;
    bool json = false;
    std::string png;
    float pngTime = 2.5f;
};

// ms is a difference of two medians, not a direct timing, so noise can make the share of a cheap
// pass slightly negative.
struct PassShare {
    GlPassName name;
    double ms = 0.0;
};

// main and the measuring functions fill this in stages, and the two printers only read it. passes
// stays empty when no rounds were asked for, which is how the printers know that bare and full
// hold no measurement.
struct Result {
    Options options;
    GlIdentity identity;
    std::string lpNumThreads;  // as the environment gave it; empty when unset
    MachineInfo machine;
    double startupMs = 0.0;
    double runSeconds = 0.0;
    double processorMsPerFrame = 0.0;
    FrameStatistics frames;
    FrameStatistics bare;
    FrameStatistics full;
    std::vector<PassShare> passes;
};

// Returns a negative number when the run should go on; main takes any other value as the exit
// status and stops there.
int parseOptions(int argc, char** argv, Options* options) {
    CLI::App app{"", "velmora-gl-bench"};
    cli::setUp(app,
               "Draws velmora's demonstration with OpenGL on Mesa's llvmpipe without a display "
               "(EGL surfaceless, a framebuffer object with depth24/stencil8) and times whole "
               "frames, each ending in glFinish, as velmora-bench times velmora's: the same "
               "meshes, programs, passes, animation and pass shares. llvmpipe's rasterizer "
               "threads come from LP_NUM_THREADS: 0 draws everything on the calling thread (one "
               "core), 1 adds one rasterizer thread (two cores), and so on; unset, one per core.");
    // At least one frame is required because runFrames divides by the count and summarizes the
    // samples.
    app.add_option("-n,--frames", options->frames, "Timed frames (default 500)")
        ->type_name("N")
        ->check(cli::wholeNumber(1, 10000000));
    app.add_option("--warmup", options->warmup, "Untimed frames before them (default 10)")
        ->type_name("N")
        ->check(cli::wholeNumber(0, 10000000));
    app.add_option("--pass-rounds", options->passRounds,
                   "Rounds of partial frames for the pass shares (default 100; 0 leaves the "
                   "shares out)")
        ->type_name("N")
        ->check(cli::wholeNumber(0, 10000000));
    // A callback instead of a bound variable, because the option has to change two fields. CLI11
    // runs the check before the callback, so std::stod only sees text that cli::seconds has
    // accepted.
    app.add_option_function<std::string>(
           "-t,--time",
           [options](const std::string& text) {
               options->time = static_cast<float>(std::stod(text));
               // Without this frameTime would ignore the time just stored and keep advancing.
               options->animate = false;
           },
           "Draw every frame at this animation time instead of advancing 1/60 s per frame")
        ->type_name("SECONDS")
        ->check(cli::seconds(1e6));
    app.add_option_function<std::string>(
           "-s,--size",
           [options](const std::string& text) { cli::readSize(text, &options->width, &options->height); },
           "Framebuffer, up to 4096x4096 (default 624x441, as velmora-bench)")
        ->type_name("WxH")
        ->check(cli::size(4096, 4096));
    app.add_flag("--json", options->json, "Report as one JSON object");
    app.add_option("--png", options->png,
                   "After the run, draw one frame at --png-time and write it to FILE as an RGB PNG")
        ->type_name("FILE");
    app.add_option("--png-time", options->pngTime, "Animation time of that frame (default 2.5)")
        ->type_name("SECONDS")
        ->check(cli::seconds(1e6));
    app.footer("Examples:\n"
               "  LP_NUM_THREADS=0 taskset -c 0 velmora-gl-bench --frames 200\n"
               "  LP_NUM_THREADS=4 velmora-gl-bench --json --size 1920x1080 --pass-rounds 20\n"
               "  velmora-gl-bench --frames 1 --pass-rounds 0 --png llvmpipe.png");
    return cli::parse(app, argc, argv);
}

// Multiplying the index, rather than adding up steps, keeps rounding errors from growing over a
// long run. The product is formed in double and narrowed once: index 90 gives 1.5 s.
float frameTime(const Options& options, int index) {
    if (!options.animate) return options.time;
    return static_cast<float>(index * animationStep);
}

// The steady clock never goes backwards, so a change of the system time during a run cannot
// distort an interval.
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The build puts data/ beside the executable.
bool moveToExecutableDirectory() {
    char path[4096];
    // readlink does not terminate what it writes, so one byte of the buffer is held back for the
    // zero added below.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    std::string directory(path);
    size_t slash = directory.rfind('/');
    if (slash == std::string::npos) return false;
    // Cuts the file name off: /opt/bench/tool has its last slash at 10 and becomes /opt/bench. A
    // program directly under the root keeps the slash itself, since an empty path is no directory.
    directory.resize(slash == 0 ? 1 : slash);
    return chdir(directory.c_str()) == 0;
}

void runFrames(GlScene* scene, Result* result) {
    const Options& options = result->options;
    for (int frame = 0; frame < options.warmup; ++frame) drawGlFrame(scene, frameTime(options, frame));
    // Allocated in full before the clocks start, so that the timed loop only stores into it.
    std::vector<double> milliseconds(options.frames, 0.0);
    double processorStart = processorSeconds();
    auto runStart = std::chrono::steady_clock::now();
    for (int frame = 0; frame < options.frames; ++frame) {
        auto start = std::chrono::steady_clock::now();
        // The index continues after the warm-up, so the animation does not jump back: with 10
        // warm-up frames the first timed one is index 10, at 1/6 s.
        drawGlFrame(scene, frameTime(options, options.warmup + frame));
        // drawGlFrame ends in glFinish, so the interval covers the finished drawing and not just
        // the queuing of commands.
        milliseconds[frame] = msSince(start);
    }
    result->runSeconds = msSince(runStart) / 1000.0;
    // Processor time, unlike the wall time above, can exceed the frame's duration when several
    // threads work at once.
    result->processorMsPerFrame = (processorSeconds() - processorStart) * 1000.0 / options.frames;
    result->frames = summarize(std::move(milliseconds));
}

// velmora-bench's method: each round draws a frame of every kind (no pass,
// the first pass, the first two, ..., the full frame) in an order rotating
// from round to round; a pass's share is the difference of the medians of
// the frames with and without it.
void measurePassShares(GlScene* scene, Result* result) {
    const Options& options = result->options;
    const int passes = static_cast<int>(glPassNames().size());
    // Kind k draws the first k passes, so there is one kind more than passes: with four passes,
    // kind 0 is the bare clear and kind 4 the full frame.
    const int kinds = passes + 1;
    std::vector<std::vector<double>> samples(kinds);
    for (int round = 0; round < options.passRounds; ++round) {
        for (int step = 0; step < kinds; ++step) {
            // With five kinds, round 0 runs 0 1 2 3 4 and round 1 runs 1 2 3 4 0. Over five rounds
            // each kind takes each place once, so neither its place nor a slow drift of the
            // machine favours one kind.
            int kind = (round + step) % kinds;
            auto start = std::chrono::steady_clock::now();
            if (kind == passes) {
                // Only the full frame moves the animation on; the partial frames reuse the state
                // it left. In round 0 that state comes from the last frame of runFrames, which
                // therefore has to run first.
                drawGlFrame(scene, frameTime(options, round));
            } else {
                drawGlPartialFrame(scene, kind);
            }
            samples[kind].push_back(msSince(start));
        }
    }
    // Without rounds the sample lists are empty, so this returns before they are summarized and
    // leaves passes empty.
    if (options.passRounds == 0) return;
    std::vector<FrameStatistics> statistics;
    for (std::vector<double>& kind : samples) statistics.push_back(summarize(std::move(kind)));
    result->bare = statistics.front();
    result->full = statistics.back();
    // Medians of 1.0, 1.4 and 2.6 ms for kinds 0, 1 and 2 give shares of 0.4 and 1.2 ms. The
    // shares add up to the full median minus the bare one, because the medians between cancel out.
    for (int pass = 0; pass < passes; ++pass)
        result->passes.push_back({glPassNames()[pass], statistics[pass + 1].median - statistics[pass].median});
}

// Expects width * height * 3 bytes, top row first, as readGlPicture returns them. Gives false on
// any failure, with the file closed again if it had been opened.
bool writePng(const char* fileName, const std::vector<unsigned char>& rgb, int width, int height) {
    FILE* file = fopen(fileName, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 at first; a later libpng error jumps back here with another value and takes
    // the same clean-up path. The null tests come first so that png_jmpbuf is never applied to a
    // null pointer.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: at a width of 624, row 1 starts at byte 1872.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose writes out what is still buffered, so a full disk may show only here.
    return fclose(file) == 0;
}

// 8 ms gives 125; a median of zero gives 0 instead of a division by zero.
double fpsOf(double milliseconds) { return milliseconds > 0.0 ? 1000.0 / milliseconds : 0.0; }

// Escapes quotes, backslashes and control characters, and passes all other bytes through, so UTF-8
// text survives. The casts to unsigned matter where char is signed: bytes from 0x80 up would be
// negative there and be taken for control characters.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void printJson(const Result& r) {
    const Options& o = r.options;
    printf("{\n");
    printf("  \"version\": %s,\n  \"commit\": %s,\n", jsonString(r.machine.version).c_str(),
           jsonString(r.machine.commit).c_str());
    printf("  \"renderer\": {\"vendor\": %s, \"renderer\": %s, \"version\": %s},\n",
           jsonString(r.identity.vendor).c_str(), jsonString(r.identity.renderer).c_str(),
           jsonString(r.identity.version).c_str());
    printf("  \"machine\": {\"processor\": %s, \"cores\": %d, \"load_start\": %.2f, \"load_end\": %.2f},\n",
           jsonString(r.machine.processor).c_str(), r.machine.cores, r.machine.loadStart, r.machine.loadEnd);
    // time is either the string "animated" or a bare number, so a reader of the JSON must accept
    // both types. The temporary strings behind the c_str() calls live until the printf call has
    // ended.
    printf("  \"run\": {\"lp_num_threads\": %s, \"width\": %d, \"height\": %d, \"frames\": %d, "
           "\"warmup\": %d, \"time\": %s, \"seconds\": %.4f},\n",
           r.lpNumThreads.empty() ? "null" : jsonString(r.lpNumThreads).c_str(), o.width, o.height,
           r.frames.count, o.warmup, o.animate ? "\"animated\"" : std::to_string(o.time).c_str(),
           r.runSeconds);
    // The two rates react differently to outliers: frames of 10, 10 and 40 ms give about 50
    // overall but 100 by the median.
    printf("  \"fps\": {\"overall\": %.2f, \"median\": %.2f},\n",
           r.runSeconds > 0.0 ? r.frames.count / r.runSeconds : 0.0, fpsOf(r.frames.median));
    printf("  \"frame_ms\": {\"min\": %.4f, \"p25\": %.4f, \"median\": %.4f, \"p75\": %.4f, "
           "\"p95\": %.4f, \"max\": %.4f},\n",
           r.frames.min, r.frames.p25, r.frames.median, r.frames.p75, r.frames.p95, r.frames.max);
    printf("  \"cpu_ms_per_frame\": %.4f,\n", r.processorMsPerFrame);
    printf("  \"startup_ms\": {\"total\": %.2f},\n", r.startupMs);
    if (r.passes.empty()) {
        printf("  \"pass_shares\": null\n");
    } else {
        printf("  \"pass_shares\": {\"rounds\": %d, \"no_passes_ms\": %.4f, \"full_frame_ms\": %.4f, "
               "\"passes\": [",
               o.passRounds, r.bare.median, r.full.median);
        // The comma goes before each entry but the first, since JSON allows none after the last.
        for (size_t i = 0; i < r.passes.size(); ++i)
            printf("%s\n    {\"key\": %s, \"name\": %s, \"ms\": %.4f}", i ? "," : "",
                   jsonString(r.passes[i].name.key).c_str(), jsonString(r.passes[i].name.label).c_str(),
                   r.passes[i].ms);
        printf("\n  ]}\n");
    }
    printf("}\n");
}

void printReport(const Result& r) {
    const Options& o = r.options;
    printf("%s\n", cli::versionLine("velmora-gl-bench").c_str());
    printf("renderer: %s (%s, %s)\n", r.identity.renderer.c_str(), r.identity.vendor.c_str(),
           r.identity.version.c_str());
    printf("machine: %s, %d cores, load %.2f at start, %.2f at end\n", r.machine.processor.c_str(),
           r.machine.cores, r.machine.loadStart, r.machine.loadEnd);
    printf("run: %d frames after %d untimed, %dx%d, LP_NUM_THREADS=%s, %s\n", r.frames.count, o.warmup,
           o.width, o.height, r.lpNumThreads.empty() ? "(unset: one per core)" : r.lpNumThreads.c_str(),
           o.animate ? "animated 1/60 s per frame" : ("at t = " + std::to_string(o.time)).c_str());
    printf("frames per second: %.1f overall, %.1f median\n",
           r.runSeconds > 0.0 ? r.frames.count / r.runSeconds : 0.0, fpsOf(r.frames.median));
    printf("frame ms: min %.3f  p25 %.3f  median %.3f  p75 %.3f  p95 %.3f  max %.3f\n", r.frames.min,
           r.frames.p25, r.frames.median, r.frames.p75, r.frames.p95, r.frames.max);
    printf("processor ms per frame (all threads): %.3f\n", r.processorMsPerFrame);
    printf("start-up ms: %.1f\n", r.startupMs);
    if (!r.passes.empty()) {
        printf("pass shares (%d rounds; medians, ms):\n", o.passRounds);
        printf("  %-24s %9.3f\n", "clear and finish", r.bare.median);
        for (const PassShare& pass : r.passes) printf("  %-24s %9.3f\n", pass.name.label, pass.ms);
        printf("  %-24s %9.3f\n", "full frame", r.full.median);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Result result;
    int status = parseOptions(argc, argv, &result.options);
    if (status >= 0) return status;
    // A reference, not a copy: the change to result.options.png below is seen through it too.
    const Options& options = result.options;
    // The picture's name is the caller's, relative to where it was called.
    if (!options.png.empty() && options.png[0] != '/') {
        // Has to happen before the change of directory: out.png asked for in /tmp becomes
        // /tmp/out.png, where the bare name would land beside the executable.
        char here[4096];
        if (getcwd(here, sizeof(here))) result.options.png = std::string(here) + "/" + options.png;
    }
    // startGlScene opens its images relative to the current directory, so this comes before it.
    if (!moveToExecutableDirectory()) {
        fprintf(stderr, "velmora-gl-bench: cannot find its own directory\n");
        return 1;
    }
    if (const char* threads = getenv("LP_NUM_THREADS")) result.lpNumThreads = threads;
    result.machine = readMachine();

    auto startupStart = std::chrono::steady_clock::now();
    std::string error;
    bool noDisplay = false;
    if (!createGlContext(&result.identity, &error, &noDisplay)) {
        fprintf(stderr, "velmora-gl-bench: %s\n", error.c_str());
        return noDisplay ? noDisplayStatus : 1;
    }
    // The figures are llvmpipe's or none: another driver is no baseline.
    if (result.identity.renderer.find("llvmpipe") == std::string::npos) {
        fprintf(stderr, "velmora-gl-bench: the renderer is %s, not llvmpipe\n", result.identity.renderer.c_str());
        return 1;
    }
    if (!createFramebuffer(options.width, options.height, &error)) {
        fprintf(stderr, "velmora-gl-bench: %s\n", error.c_str());
        return 1;
    }
    GlScene* scene = startGlScene(options.width, options.height, &error);
    if (!scene) {
        fprintf(stderr, "velmora-gl-bench: %s\n", error.c_str());
        return 1;
    }
    // Waits for the commands queued during set-up, so that their cost counts as start-up and not
    // towards the first frame.
    gl.Finish();
    result.startupMs = msSince(startupStart);

    runFrames(scene, &result);
    measurePassShares(scene, &result);
    // Read straight after the measurements, before the report and the picture add work of their
    // own.
    result.machine.loadEnd = loadAverage();
    // OpenGL keeps an error flag until it is asked for, so this one check covers the set-up and
    // all measured frames. After an error no figures are printed.
    GLenum glError = gl.GetError();
    if (glError != GL_NO_ERROR) {
        fprintf(stderr, "velmora-gl-bench: OpenGL error 0x%04x\n", static_cast<unsigned>(glError));
        return 1;
    }
    if (options.json) {
        printJson(result);
    } else {
        printReport(result);
    }
    if (!options.png.empty()) {
        // The last frame measured may have been a partial one, so the picture needs a full frame
        // of its own, drawn after the timings and the report.
        drawGlFrame(scene, options.pngTime);
        std::vector<unsigned char> picture = readGlPicture(options.width, options.height);
        if (!writePng(options.png.c_str(), picture, options.width, options.height)) {
            fprintf(stderr, "velmora-gl-bench: cannot write %s\n", options.png.c_str());
            return 1;
        }
    }
    // Output to a file or pipe is buffered, so a failed write may show only at this flush; the
    // exit status then tells the caller that the report is incomplete.
    return fflush(stdout) == 0 ? 0 : 1;
}

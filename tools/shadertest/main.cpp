// velmora-shadertest FILE|DIR...: runs .shader_test files through the HLSL
// compiler and the Direct3D 9 device at shader model 2.0 and prints a line
// per file and the totals.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "d3d9_backend.h"
#include "file_run.h"
#include "report.h"

namespace {

using namespace shadertest;

struct Options {
    std::vector<std::string> inputs;
    bool verbose = false;
    std::string baseline;
    std::string writeBaseline;
    int jobs = 1;
    int timeoutSeconds = 600;
};

void printUsage() {
    std::printf(
        "usage: velmora-shadertest [options] FILE|DIR...\n"
        "  --verbose              print each failing section with its line and reason\n"
        "  --baseline FILE        fail only when the failing sections differ from FILE\n"
        "  --write-baseline FILE  write the failing sections to FILE\n"
        "  -j N, --jobs N         run N files at once (default 1)\n"
        "  --timeout SECONDS      give up on a file after this long (default 600)\n");
}

bool parsePositive(const char* text, int* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (!text[0] || *end || parsed < 1 || parsed > 100000) return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--verbose") {
            options->verbose = true;
        } else if (arg == "--baseline" && hasValue) {
            options->baseline = argv[++i];
        } else if (arg == "--write-baseline" && hasValue) {
            options->writeBaseline = argv[++i];
        } else if ((arg == "-j" || arg == "--jobs") && hasValue) {
            if (!parsePositive(argv[++i], &options->jobs)) return false;
        } else if (arg == "--timeout" && hasValue) {
            if (!parsePositive(argv[++i], &options->timeoutSeconds)) return false;
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            options->inputs.push_back(arg);
        }
    }
    return !options->inputs.empty();
}

// The files named, with each folder replaced by its .shader_test files in
// name order.
std::vector<std::filesystem::path> collectFiles(const std::vector<std::string>& inputs) {
    std::vector<std::filesystem::path> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!std::filesystem::is_directory(input, error)) {
            files.emplace_back(input);
            continue;
        }
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(input, error))
            if (entry.path().extension() == ".shader_test") found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// One file on its way: loaded and planned, then running in a child.
struct PendingFile {
    std::string name;
    Plan plan;
    std::optional<SectionResult> problem;
    std::unique_ptr<IsolatedRun> run;
};

std::vector<NamedResult> runFiles(const std::vector<std::filesystem::path>& files,
                                  const Options& options) {
    std::vector<NamedResult> results;
    std::deque<std::unique_ptr<PendingFile>> pending;
    size_t next = 0;

    auto finishOldest = [&]() {
        PendingFile& file = *pending.front();
        NamedResult named{file.name, {}};
        if (file.problem)
            named.result.sections.push_back(*file.problem);
        else
            named.result = file.run->finish();
        std::printf("%s\n", summaryLine(named).c_str());
        // A file that could not be read is always explained; other failures
        // only with --verbose.
        for (const SectionResult& section : named.result.sections)
            if (!section.passed && (options.verbose || section.kind == SectionResult::File))
                std::printf("  %s\n", failureLine(named.name, section).c_str());
        std::fflush(stdout);
        results.push_back(std::move(named));
        pending.pop_front();
    };

    while (next < files.size() || !pending.empty()) {
        if (next < files.size() && pending.size() < static_cast<size_t>(options.jobs)) {
            auto file = std::make_unique<PendingFile>();
            file->name = files[next].filename().string();
            SectionResult problem;
            if (loadFile(files[next].string(), &file->plan, &problem))
                file->run = std::make_unique<IsolatedRun>(file->plan, createD3D9Backend,
                                                          options.timeoutSeconds);
            else
                file->problem = problem;
            pending.push_back(std::move(file));
            ++next;
            continue;
        }
        finishOldest();
    }
    return results;
}

bool readText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    *text = content.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        printUsage();
        return 2;
    }
    std::set<std::string> baseline;
    if (!options.baseline.empty()) {
        std::string text;
        if (!readText(options.baseline, &text)) {
            std::printf("cannot read the baseline %s\n", options.baseline.c_str());
            return 2;
        }
        baseline = parseBaseline(text);
    }

    std::vector<NamedResult> results = runFiles(collectFiles(options.inputs), options);

    int passed = 0, failed = 0, probes = 0, probesPassed = 0;
    for (const NamedResult& file : results) {
        passed += file.result.passed();
        failed += file.result.failed();
        probes += file.result.probes();
        probesPassed += file.result.probesPassed();
    }

    bool ok = failed == 0;
    if (!options.writeBaseline.empty()) {
        std::ofstream out(options.writeBaseline, std::ios::binary);
        out << formatBaseline(results);
        if (!out) {
            std::printf("cannot write the baseline %s\n", options.writeBaseline.c_str());
            return 2;
        }
        std::printf("wrote %d failing sections to %s\n", failed, options.writeBaseline.c_str());
        ok = true;
    }
    if (!options.baseline.empty()) {
        BaselineDiff diff = compareWithBaseline(baseline, results);
        for (const std::string& line : diff.regressions)
            std::printf("regression: %s\n", line.c_str());
        for (const std::string& line : diff.nowPassing)
            std::printf("not failing any more, update the baseline: %s\n", line.c_str());
        ok = diff.regressions.empty() && diff.nowPassing.empty();
        std::printf("baseline %s: %s\n", options.baseline.c_str(), ok ? "matches" : "differs");
    }
    std::printf("probes: %d passed, %d failed\n", probesPassed, probes - probesPassed);
    std::printf("%d passed, %d failed\n", passed, failed);
    return ok ? 0 : 1;
}

// Runs a plan through a back end and judges every section.
//
// A shader section passes when its compile result is the expected one. A
// test block passes when the shader section gating it compiled, every draw
// succeeded and every probe matched. When a section that must compile does
// not, the test blocks it gates are counted as failed, not skipped, and so
// are their probes: the totals stay the same from one run to the next and
// only the share that passes moves. A probe after a failed draw is not
// read and counts as failed too.
#ifndef VELMORA_TOOLS_SHADERTEST_RUNNER_H
#define VELMORA_TOOLS_SHADERTEST_RUNNER_H

#include <functional>
#include <string>
#include <vector>

#include "backend.h"
#include "plan.h"

namespace shadertest {

struct SectionResult {
    // A file that cannot be read counts as one failed section of kind File.
    enum Kind { Shader, Test, File };
    int line = 0;  // of the section header
    Kind kind = Shader;
    bool passed = false;
    // Why it failed: the first problem, with its line.
    std::string reason;
    // The probes of a test block, and how many of them matched.
    int probes = 0;
    int probesPassed = 0;
};

struct FileResult {
    std::vector<SectionResult> sections;

    int passed() const;
    int failed() const;
    int probes() const;
    int probesPassed() const;
};

// Receives each section's result as soon as it is known.
using SectionSink = std::function<void(const SectionResult&)>;

void runPlan(const Plan& plan, Backend& backend, const SectionSink& sink);

// The result every planned section gets when the plan cannot run at all.
FileResult failPlan(const Plan& plan, const std::string& reason);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_RUNNER_H

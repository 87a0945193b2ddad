/*
 * Walks a plan's entries in order through a back end and hands the sink one result per entry as
 * soon as it is settled. A shader check records its compile result under its header line, and a
 * test block looks up its gate line there before it draws or probes, so a check has to come before
 * the blocks it gates. Inside a block the steps run in order and the first problem supplies the
 * reported reason. The counting methods derive their totals from the stored sections, and failPlan
 * builds failed results for the same entries without using a back end.
 */
#include "runner.h"

#include <algorithm>
#include <map>

#include "probe_compare.h"

namespace shadertest {

namespace {

// The first line of a compiler's messages, enough to say why.
std::string firstLine(const std::string& text) {
    // Without a newline, find returns npos and substr keeps the whole text. Text that is empty or
    // begins with a newline ends up as "no message".
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "no message" : line;
}

std::string stageName(Stage stage) { return stage == Stage::Vertex ? "vertex" : "pixel"; }

class PlanRunner {
public:
    // Both arguments are kept as references, so they must outlive the runner.
    PlanRunner(Backend& backend, const SectionSink& sink) : backend_(backend), sink_(sink) {}

    void run(const Plan& plan) {
        for (const PlanEntry& entry : plan.entries) {
            if (auto* check = std::get_if<ShaderCheck>(&entry))
                runCheck(*check);
            else
                runTest(std::get<TestBlock>(entry));
        }
    }

private:
    void runCheck(const ShaderCheck& check) {
        std::string messages;
        bool compiled = backend_.compile(*check.program, check.options, &messages);
        // This stores whether the shader compiled, not whether the section passed. A shader that
        // compiles although mustFail is set fails its own section, yet blocks gated on its line
        // still run.
        compiled_[check.line] = compiled;
        SectionResult section{check.line, SectionResult::Shader, compiled != check.mustFail, ""};
        if (check.mustFail && compiled)
            section.reason = "the " + stageName(check.program->stage) +
                             " shader compiled, but it must be rejected";
        else if (!check.mustFail && !compiled)
            section.reason = "the " + stageName(check.program->stage) +
                             " shader did not compile: " + firstLine(messages);
        sink_(section);
    }

    void runTest(const TestBlock& block) {
        SectionResult section{block.line, SectionResult::Test, true, ""};
        // Set before the gate is checked, so a block that returns early still reports its probes,
        // with probesPassed left at 0.
        section.probes = block.probeCount();
        auto fail = [&](const std::string& reason) {
            // The reason is taken only while passed is still true, so it has to be tested before
            // the flag is cleared; later problems then leave the first reason in place.
            if (section.passed) section.reason = reason;
            section.passed = false;
        };

        // A gate line with no recorded result does not hold the block back; only a recorded
        // failure to compile does.
        auto gate = compiled_.find(block.gateLine);
        if (gate != compiled_.end() && !gate->second) {
            fail("not run: the shader at line " + std::to_string(block.gateLine) +
                 " did not compile");
            sink_(section);
            return;
        }

        bool drawFailed = false;
        for (const Step& step : block.steps) {
            if (auto* draw = std::get_if<PlannedDraw>(&step)) {
                std::string error;
                // Each draw sets the flag afresh, so probes are read again after a later draw
                // succeeds, though the section stays failed.
                drawFailed = !backend_.draw(*draw, &error);
                if (drawFailed) fail("draw at line " + std::to_string(draw->line) + ": " + error);
            } else if (auto* probe = std::get_if<PlannedProbe>(&step)) {
                // The failed draw has already given the reason, so the probe is just left out of
                // probesPassed.
                if (drawFailed) continue;
                std::string error;
                if (runProbe(*probe, &error))
                    section.probesPassed++;
                else
                    fail("probe at line " + std::to_string(probe->line) + ": " + error);
            } else {
                const auto& unsupported = std::get<PlannedUnsupported>(step);
                fail("line " + std::to_string(unsupported.line) + ": '" + unsupported.name +
                     "' is not supported by this runner");
            }
        }
        sink_(section);
    }

    bool runProbe(const PlannedProbe& planned, std::string* error) {
        const ProbeCommand& probe = planned.probe;
        if (!planned.target) {
            *error = probe.resource == ProbeCommand::Rtv
                         ? "render target " + std::to_string(probe.slot) + " was never drawn"
                         : "Direct3D 9 has no unordered-access or depth views to read";
            return false;
        }
        const ResourceSection& target = *planned.target;
        Region region = probe.region;
        // The whole target has to be filled in before the bounds check, which would otherwise look
        // at the placeholder edges.
        if (region.whole) region = {0, 0, target.width, target.height, 0, false};
        if (region.right > target.width || region.bottom > target.height || region.layer != 0) {
            *error = "the region lies outside the " + std::to_string(target.width) + "x" +
                     std::to_string(target.height) + " target";
            return false;
        }
        std::vector<uint32_t> texels;
        if (!backend_.readTarget(target, region, &texels, error)) return false;

        int components = componentCount(target.format);
        size_t count = static_cast<size_t>(region.right - region.left) *
                       static_cast<size_t>(region.bottom - region.top);
        // The loop below indexes texels by count and components, so a short result must be turned
        // away here.
        if (texels.size() != count * components) {
            *error = "the back end returned the wrong number of texels";
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint32_t* texel = &texels[i * components];
            if (texelMatches(probe.expect, texel, components)) continue;
            int width = region.right - region.left;
            // Texels are taken row by row. In a region from (1, 1) to (3, 3) the width is 2, so i
            // = 3 gives x = 1 + 1 = 2 and y = 1 + 1 = 2.
            int x = region.left + static_cast<int>(i % width);
            int y = region.top + static_cast<int>(i / width);
            *error = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") got " +
                     describeTexel(probe.expect, texel, components) + ", expected " +
                     describeExpected(probe.expect);
            return false;
        }
        return true;
    }

    Backend& backend_;
    const SectionSink& sink_;
    // The compile result of each shader section, by header line.
    std::map<int, bool> compiled_;
};

}  // namespace

int FileResult::passed() const {
    return static_cast<int>(std::count_if(sections.begin(), sections.end(),
                                          [](const SectionResult& s) { return s.passed; }));
}

int FileResult::failed() const { return static_cast<int>(sections.size()) - passed(); }

int FileResult::probes() const {
    int total = 0;
    for (const SectionResult& section : sections) total += section.probes;
    return total;
}

int FileResult::probesPassed() const {
    int total = 0;
    for (const SectionResult& section : sections) total += section.probesPassed;
    return total;
}

void runPlan(const Plan& plan, Backend& backend, const SectionSink& sink) {
    PlanRunner(backend, sink).run(plan);
}

FileResult failPlan(const Plan& plan, const std::string& reason) {
    FileResult result;
    for (const PlanEntry& entry : plan.entries) {
        // The defaults already say failed, kind Shader and no probes passed, so only a test block
        // has to change the kind and add its probe count.
        SectionResult section;
        section.reason = reason;
        if (auto* check = std::get_if<ShaderCheck>(&entry)) {
            section.line = check->line;
        } else {
            const auto& block = std::get<TestBlock>(entry);
            section.line = block.line;
            section.kind = SectionResult::Test;
            section.probes = block.probeCount();
        }
        result.sections.push_back(std::move(section));
    }
    return result;
}

}  // namespace shadertest

// What a script does for a runner of a given range of shader models: the
// shader sections it must check and the test blocks it must run, each draw
// carrying the whole state it sees. Planning evaluates every [require],
// qualifier and if() condition, so running a plan needs no more decisions.
#ifndef VELMORA_TOOLS_SHADERTEST_PLAN_H
#define VELMORA_TOOLS_SHADERTEST_PLAN_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "script.h"

namespace shadertest {

// The runner the plan is made for.
struct RunnerProfile {
    ShaderModel lowest = 20;
    ShaderModel highest = 20;
    // Capabilities a [require] block may ask for that this runner has.
    std::vector<std::string> capabilities = {"clip-planes", "fog", "point-size"};
};

// The pixel or vertex program a section declares, shared by the check of
// the section and by every draw that uses it.
struct ShaderProgram {
    int line = 0;  // of the section header; 0 for the default vertex shader
    Stage stage = Stage::Pixel;
    std::string source;
};

// The vertex shader a draw uses when the file gives none.
std::shared_ptr<const ShaderProgram> defaultVertexShader();

// One shader section to compile: it passes when the result matches.
struct ShaderCheck {
    int line = 0;
    std::shared_ptr<const ShaderProgram> program;
    uint32_t options = 0;
    bool mustFail = false;
};

using ResourcePtr = std::shared_ptr<const ResourceSection>;

// Everything a draw depends on, as it stands when the draw runs.
struct DrawState {
    std::shared_ptr<const ShaderProgram> vertexShader;
    std::shared_ptr<const ShaderProgram> pixelShader;  // null when none was declared
    uint32_t options = 0;
    // 32-bit words; c(N) is words 4N to 4N + 3.
    std::vector<uint32_t> uniforms;
    std::map<int, ResourcePtr> textures;
    std::map<int, SamplerSection> samplers;
    std::map<int, ResourcePtr> renderTargets;
    std::map<int, ResourcePtr> vertexBuffers;
    std::shared_ptr<const InputLayoutSection> inputLayout;
    std::optional<AlphaTestCommand> alphaTest;
    bool flatShading = false;
};

struct PlannedDraw {
    int line = 0;
    // "draw quad" when absent; otherwise the vertex buffer draw.
    std::optional<DrawCommand> vertices;
    DrawState state;
};

struct PlannedProbe {
    int line = 0;
    ProbeCommand probe;
    // The resource read; null when the file never declared or drew it.
    ResourcePtr target;
};

struct PlannedUnsupported {
    int line = 0;
    std::string name;
};

using Step = std::variant<PlannedDraw, PlannedProbe, PlannedUnsupported>;

// A [test] block that runs. It passes when the shader section that gates it
// compiled, every draw succeeded and every probe matched.
struct TestBlock {
    int line = 0;
    // The most recent shader section before the block; 0 when there was none.
    int gateLine = 0;
    std::vector<Step> steps;
    int probeCount() const;
};

using PlanEntry = std::variant<ShaderCheck, TestBlock>;

struct Plan {
    std::vector<PlanEntry> entries;
};

Plan makePlan(const Script& script, const RunnerProfile& profile);

// Whether Direct3D 9 has a resource of this kind and format at all. Test
// blocks after a resource it cannot have are not run.
bool existsInD3D9(const ResourceSection& resource);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_PLAN_H

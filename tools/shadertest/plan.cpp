/*
 * Walks a parsed script once, in order, and turns it into a plan by keeping the state its sections
 * build up. Each [require] sets the region that decides whether the sections after it count;
 * shader, resource, sampler and layout sections then update that state, and test blocks turn their
 * lines into steps. A draw step takes a copy of the state, so sections and commands that come
 * later do not change it. The state carries over from block to block, so the order of the visits
 * is part of the result.
 */
#include "plan.h"

#include <algorithm>

namespace shadertest {

namespace {

// Words of the uniform array that no line has written hold this pattern.
constexpr uint32_t kUnwrittenUniform = 0x7f7f7f7f;

ResourcePtr defaultRenderTarget() {
    auto target = std::make_shared<ResourceSection>();
    target->kind = ResourceSection::Rtv;
    target->width = 640;
    target->height = 480;
    target->format = Format::Rgba32Float;
    return target;
}

std::shared_ptr<const InputLayoutSection> quadInputLayout() {
    auto layout = std::make_shared<InputLayoutSection>();
    layout->elements.push_back({0, Format::Rg32Float, "position", 0});
    return layout;
}

// Serves one script, since run() moves the plan out. The profile is held by reference and must
// outlive the planner.
class Planner {
public:
    explicit Planner(const RunnerProfile& profile) : profile_(profile) { setRegion({}); }

    Plan run(const Script& script) {
        for (const Section& section : script.sections) {
            if (auto* require = std::get_if<RequireSection>(&section.body)) {
                setRegion(*require);
                continue;
            }
            // A region outside the runner's range is skipped whole.
            if (!regionApplies_) continue;
            std::visit([&](const auto& body) { visit(section.line, body); }, section.body);
        }
        return std::move(plan_);
    }

private:
    // Intersects the runner's range with the region's and plans for the lowest model left. For a
    // profile of 20 to 20, atLeast 30 gives lowest 30 and highest 20, so the region does not
    // apply; atLeast 20 gives 20 and 20, and model_ is 20. A below of 0 sets no upper limit. Every
    // region field is replaced, but shaders, resources and uniforms from earlier regions stay.
    void setRegion(const RequireSection& require) {
        ShaderModel lowest = std::max(profile_.lowest, require.atLeast);
        ShaderModel highest = profile_.highest;
        if (require.below != 0) highest = std::min(highest, modelBelow(require.below));
        regionApplies_ = lowest <= highest;
        model_ = lowest;
        options_ = require.options;
        // True for an empty list. This holds back only test blocks; shader checks are planned
        // regardless.
        capabilitiesMet_ = std::all_of(
            require.capabilities.begin(), require.capabilities.end(), [&](const std::string& c) {
                return std::find(profile_.capabilities.begin(), profile_.capabilities.end(), c) !=
                       profile_.capabilities.end();
            });
    }

    void visit(int, const RequireSection&) {}
    void visit(int, const PreprocSection&) {}

    void visit(int line, const ShaderSection& shader) {
        // Bytecode bodies, effects and the stages Direct3D 9 lacks are not
        // checked by a runner below shader model 4.
        if (shader.isHex()) return;
        if (shader.stage != Stage::Vertex && shader.stage != Stage::Pixel) return;
        auto program =
            std::make_shared<ShaderProgram>(ShaderProgram{line, shader.stage, shader.source});
        bool mustFail =
            shader.has(Qualifier::Fail, model_) || shader.has(Qualifier::NotImpl, model_);
        (shader.stage == Stage::Vertex ? vertexShader_ : state_.pixelShader) = program;
        // Either stage moves the gate, so a pixel shader expected to fail stops the blocks after
        // it even if the vertex shader is expected to compile, until another checked shader
        // section replaces the gate.
        gateLine_ = line;
        gateCompiles_ = !mustFail;
        plan_.entries.push_back(ShaderCheck{line, program, options_, mustFail});
    }

    void visit(int, const ResourceSection& section) {
        auto resource = std::make_shared<ResourceSection>(section);
        // The flag is never reset, so it stops every later test block of the file, whatever its
        // region.
        if (!existsInD3D9(section)) missingResource_ = true;
        switch (section.kind) {
            case ResourceSection::Srv: state_.textures[section.slot] = resource; break;
            case ResourceSection::Rtv: state_.renderTargets[section.slot] = resource; break;
            case ResourceSection::Vb: state_.vertexBuffers[section.slot] = resource; break;
            case ResourceSection::Uav:
            case ResourceSection::Dsv: break;
        }
    }

    void visit(int, const SamplerSection& sampler) { state_.samplers[sampler.slot] = sampler; }

    void visit(int, const InputLayoutSection& layout) {
        state_.inputLayout = std::make_shared<InputLayoutSection>(layout);
    }

    // A block held back here leaves no trace: its commands are not applied, so its uniforms do not
    // reach later blocks either.
    void visit(int line, const TestSection& test) {
        if (!capabilitiesMet_ || !gateCompiles_ || missingResource_) return;
        TestBlock block;
        block.line = line;
        block.gateLine = gateLine_;
        for (const TestLine& testLine : test.lines) {
            bool runs = std::all_of(testLine.ifConditions.begin(), testLine.ifConditions.end(),
                                    [&](const Condition& c) { return c.holds(model_); });
            if (!runs) continue;
            std::visit([&](const auto& command) { apply(testLine.line, command, &block); },
                       testLine.command);
        }
        plan_.entries.push_back(std::move(block));
    }

    // Grows the array to whole four-word registers and never shrinks it. With an empty array, two
    // words at offset 4 give end 6, rounded up to (6 + 3) / 4 * 4 = 8: words 4 and 5 are written,
    // and 0 to 3, 6 and 7 keep the pattern.
    void apply(int, const UniformCommand& uniform, TestBlock*) {
        std::vector<uint32_t>& words = state_.uniforms;
        size_t end = static_cast<size_t>(uniform.offset) + uniform.words.size();
        if (words.size() < end) words.resize((end + 3) / 4 * 4, kUnwrittenUniform);
        std::copy(uniform.words.begin(), uniform.words.end(), words.begin() + uniform.offset);
    }

    // The quad layout replaces the declared one in the running state, so later draws see it until
    // another layout section.
    void apply(int line, const DrawQuadCommand&, TestBlock* block) {
        state_.inputLayout = quadInputLayout();
        addDraw(line, std::nullopt, block);
    }

    void apply(int line, const DrawCommand& draw, TestBlock* block) { addDraw(line, draw, block); }

    void apply(int line, const ProbeCommand& probe, TestBlock* block) {
        ResourcePtr target;
        // Looked up now, so the probe keeps the target its slot holds at this point even if a
        // later section declares the slot again.
        if (probe.resource == ProbeCommand::Rtv) {
            auto found = state_.renderTargets.find(probe.slot);
            if (found != state_.renderTargets.end()) target = found->second;
        }
        block->steps.push_back(PlannedProbe{line, probe, target});
    }

    void apply(int, const AlphaTestCommand& alpha, TestBlock*) { state_.alphaTest = alpha; }

    void apply(int, const ShadeModeCommand& shade, TestBlock*) { state_.flatShading = shade.flat; }

    void apply(int line, const UnsupportedCommand& command, TestBlock* block) {
        block->steps.push_back(PlannedUnsupported{line, command.name});
    }

    void addDraw(int line, std::optional<DrawCommand> vertices, TestBlock* block) {
        // A draw creates render target 0 when the file declared none.
        if (state_.renderTargets.count(0) == 0) state_.renderTargets[0] = defaultRenderTarget();
        // The copy is given the vertex shader and options, which are tracked outside state_. The
        // default target above went into state_ itself, so later draws and probes share it.
        PlannedDraw draw{line, vertices, state_};
        draw.state.vertexShader = vertexShader_ ? vertexShader_ : defaultVertexShader();
        draw.state.options = options_;
        block->steps.push_back(std::move(draw));
    }

    const RunnerProfile& profile_;
    Plan plan_;

    // The current [require] region.
    bool regionApplies_ = true;
    ShaderModel model_ = 20;
    uint32_t options_ = 0;
    bool capabilitiesMet_ = true;

    // The expectation of the most recent shader section gates test blocks.
    int gateLine_ = 0;
    // True at the start, so a block before any shader section can run, with gateLine 0.
    bool gateCompiles_ = true;

    std::shared_ptr<const ShaderProgram> vertexShader_;
    bool missingResource_ = false;
    DrawState state_;
};

}  // namespace

// Built once and shared by all callers. Its input is named position, like the element of the quad
// layout.
std::shared_ptr<const ShaderProgram> defaultVertexShader() {
    static const auto program = std::make_shared<const ShaderProgram>(
        ShaderProgram{0, Stage::Vertex,
                      "float4 main(float4 pos : position) : sv_position\n{\n    return pos;\n}\n"});
    return program;
}

Plan makePlan(const Script& script, const RunnerProfile& profile) {
    return Planner(profile).run(script);
}

// Counts planned steps, so probes whose if() condition did not hold are left out.
int TestBlock::probeCount() const {
    return static_cast<int>(std::count_if(steps.begin(), steps.end(), [](const Step& step) {
        return std::holds_alternative<PlannedProbe>(step);
    }));
}

bool existsInD3D9(const ResourceSection& resource) {
    switch (resource.kind) {
        case ResourceSection::Vb: return true;
        case ResourceSection::Uav:
        case ResourceSection::Dsv: return false;
        case ResourceSection::Srv:
        case ResourceSection::Rtv: break;
    }
    bool floatFormat = resource.format == Format::Rgba32Float ||
                       resource.format == Format::Rg32Float || resource.format == Format::R32Float;
    if (resource.kind == ResourceSection::Rtv)
        return floatFormat && resource.dimension == Dimension::Tex2D;
    return floatFormat &&
           (resource.dimension == Dimension::Tex2D || resource.dimension == Dimension::Tex3D ||
            resource.dimension == Dimension::Cube);
}

}  // namespace shadertest

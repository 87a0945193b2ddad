// Planning and running small files through a scripted back end: which
// sections apply at shader model 2.0, what state each draw sees, and how
// every section and probe is judged and counted.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "plan.h"
#include "runner.h"
#include "script.h"
#include "text.h"

namespace shadertest {
namespace {

// Compiles every program except those containing "reject"; a draw paints
// its whole target with the first four uniform words, as a pixel shader
// returning c0 would, and fails when the pixel shader contains "nodraw".
class ScriptedBackend : public Backend {
public:
    // The search covers the whole source text, so the word decides the verdict even inside a
    // shader comment.
    bool compile(const ShaderProgram& program, uint32_t, std::string* messages) override {
        // Recorded before the verdict, so rejected programs are listed too, in the order the
        // runner asked for them.
        compiles.push_back(program.line);
        bool ok = program.source.find("reject") == std::string::npos;
        *messages = ok ? "" : "error X3000: rejected\nsecond line";
        return ok;
    }

    bool draw(const PlannedDraw& draw, std::string* error) override {
        // The copy is taken before the draw can fail, so a failed draw is counted as well and its
        // state can be read after the run.
        draws.push_back(draw);
        if (draw.state.pixelShader->source.find("nodraw") != std::string::npos) {
            *error = "device lost";
            return false;
        }
        // Words beyond the end of the uniform array stay zero, so a draw with no uniforms at all
        // paints (0, 0, 0, 0).
        std::vector<uint32_t> colour(4, 0);
        for (size_t i = 0; i < 4 && i < draw.state.uniforms.size(); ++i)
            colour[i] = draw.state.uniforms[i];
        // The colour is filed under the address of the target object, so a later read finds it
        // only when handed that same object. A draw with nothing in slot 0 makes at() throw.
        painted[draw.state.renderTargets.at(0).get()] = colour;
        return true;
    }

    bool readTarget(const ResourceSection& target, const Region& region,
                    std::vector<uint32_t>* texels, std::string*) override {
        // A target nobody has painted gets an empty entry here, and the loop below then appends
        // nothing.
        const std::vector<uint32_t>& colour = painted[&target];
        // Right and bottom are exclusive: the edges 0, 0, 1, 1 give one texel, and a full 640x480
        // target gives 307200, each of four words. Only the edges are used, so the caller must
        // have turned "all" into real ones.
        size_t count =
            static_cast<size_t>(region.right - region.left) * (region.bottom - region.top);
        for (size_t i = 0; i < count; ++i)
            texels->insert(texels->end(), colour.begin(), colour.end());
        return true;
    }

    std::vector<int> compiles;
    std::vector<PlannedDraw> draws;
    std::map<const ResourceSection*, std::vector<uint32_t>> painted;
};

// Keeps the plan together with the results it produced, so both outlive the call to run().
struct PlannedRun {
    Plan plan;
    FileResult result;
};

// Takes a file from text to results: parse, plan, then execute. The script is a local, so whatever
// a test inspects after the return must not point into it.
PlannedRun run(const std::string& text, ScriptedBackend* backend) {
    Script script;
    ParseError error;
    // An EXPECT, because the ASSERT forms need a function returning void. After a parse error the
    // run goes on with whatever the script holds.
    EXPECT_TRUE(parseScript(text, &script, &error)) << error.line << ": " << error.message;
    PlannedRun out{makePlan(script, RunnerProfile{}), {}};
    // Results come one section at a time through the callback, which fills the object about to be
    // returned; their order is what the tests index by.
    runPlan(out.plan, *backend, [&](const SectionResult& s) { out.result.sections.push_back(s); });
    return out;
}

std::string describe(const FileResult& result) {
    std::string text;
    for (const SectionResult& s : result.sections)
        text += std::to_string(s.line) + (s.passed ? " pass " : " FAIL ") + s.reason + "\n";
    return text;
}

// Puts each kind of verdict into one file. The numbers in the string comments are the line of each
// section header, counted from 1, and they reappear in the expected results and reasons, so adding
// a line to the text shifts all those after it.
TEST(Runner, JudgesCompileResultsProbesAndGatedBlocks) {
    ScriptedBackend backend;
    PlannedRun r =
        run("[pixel shader]\n"  // 1: compiles, as it must
            "float4 main() : sv_target { return c0; }\n"
            "[test]\n"  // 3: one probe matches, one not
            "uniform 0 float4 0.5 1.0 -2.0 0.0\n"
            "draw quad\n"
            "probe (0, 0) rgba (0.5, 1.0, -2.0, 0.0)\n"
            "probe (639, 479) rgba (0.5, 1.0, -2.0, 1.0)\n"
            "[pixel shader fail]\n"  // 8: rejected, as it must be
            "reject\n"
            "[pixel shader fail(sm<4)]\n"  // 10: compiles, but must not
            "float4 main() : sv_target { return 0; }\n"
            "[pixel shader]\n"  // 12: must compile, does not
            "reject\n"
            "[test]\n"  // 14: gated by 12
            "draw quad\n"
            "probe (0, 0) rgba (0, 0, 0, 0)\n"
            "probe (1, 0) rgba (0, 0, 0, 0)\n"
            "[pixel shader]\n"  // 18
            "float4 main() : sv_target { return c0; } // nodraw\n"
            "[test]\n"  // 20: the draw fails
            "draw quad\n"
            "probe (0, 0) rgba (0, 0, 0, 0)\n"
            "[pixel shader]\n"  // 23
            "float4 main() : sv_target { return c0; }\n"
            "[test]\n"  // 25: a directive we lack
            "draw quad\n"
            "clear rtv 0 1.0 1.0 1.0 1.0\n"
            "probe (0, 0) rgba (0.5, 1.0, -2.0, 0.0)\n",
            &backend);

    const FileResult& result = r.result;
    // Must be fatal, since the loop below indexes the results by position.
    ASSERT_EQ(result.sections.size(), 10u) << describe(result);
    struct Expected {
        int line;
        bool passed;
        const char* reason;
    };
    // A passing section has an empty reason. Values are printed in short form, 1.0 as 1, and a
    // gated block names the line of the shader that stopped it, 12, rather than its own.
    const Expected expected[] = {
        {1, true, ""},
        {3, false, "probe at line 7: at (639, 479) got (0.5, 1, -2, 0), expected (0.5, 1, -2, 1)"},
        {8, true, ""},
        {10, false, "the pixel shader compiled, but it must be rejected"},
        {12, false, "the pixel shader did not compile: error X3000: rejected"},
        {14, false, "not run: the shader at line 12 did not compile"},
        {18, true, ""},
        {20, false, "draw at line 21: device lost"},
        {23, true, ""},
        {25, false, "line 27: 'clear rtv' is not supported by this runner"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(result.sections[i].line, expected[i].line);
        EXPECT_EQ(result.sections[i].passed, expected[i].passed) << expected[i].line;
        EXPECT_EQ(result.sections[i].reason, expected[i].reason);
    }
    EXPECT_EQ(result.passed(), 4);
    EXPECT_EQ(result.failed(), 6);
    // Probes of blocks that could not run still count, as failed.
    EXPECT_EQ(result.probes(), 6);
    EXPECT_EQ(result.probesPassed(), 2);
}

// Each [require] replaces the one before, and the empty one lifts all requirements. An unmet
// shader model drops the shaders and tests below it, while an unmet float64 drops the tests but
// still has the shader compiled.
TEST(Runner, RequirementsAndConditionsAreEvaluatedForShaderModel2) {
    ScriptedBackend backend;
    PlannedRun r =
        run("[require]\nshader model >= 4.0\n"
            "[pixel shader]\nfloat4 main() : sv_target { return 0; }\n"  // 3: not this runner's
            "[test]\ndraw quad\nprobe (0, 0) rgba (9, 9, 9, 9)\n"
            "[require]\nshader model < 3.0\nfloat64\n"
            "[pixel shader]\nfloat4 main() : sv_target { return 1; }\n"  // 11: checked ...
            "[test]\ndraw quad\nprobe (0, 0) rgba (9, 9, 9, 9)\n"        // ... its tests are not
            "[require]\n"
            "[pixel shader fail(sm>=4)]\nfloat4 main() : sv_target { return 2; }\n"  // 17
            "[test]\n"                                                               // 19
            "if(sm>=4) uniform 0 float4 4 4 4 4\n"
            "if(sm<4) uniform 0 float4 2 2 2 2\n"
            "draw quad\n"
            "if(sm>=4) probe (0, 0) rgba (4, 4, 4, 4)\n"
            "if(sm<4) probe (0, 0) rgba (2, 2, 2, 2)\n",
            &backend);
    EXPECT_EQ(backend.compiles, (std::vector<int>{11, 17}));
    ASSERT_EQ(r.result.sections.size(), 3u) << describe(r.result);
    EXPECT_EQ(r.result.sections[2].line, 19);
    EXPECT_TRUE(r.result.sections[2].passed) << r.result.sections[2].reason;
    // Had the sm>=4 lines been kept, two probes would be counted and the one expecting 4 would
    // fail.
    EXPECT_EQ(r.result.probes(), 1);
}

// Uniform offsets count words: offset 5 is the second component of the second register. The draw
// paints words 0 to 3, which were never set, and 0x7f7f7f7f read as a float is the 3.3961514e+38
// that the first probe expects.
TEST(Runner, DrawsSeeTheUniformArrayTheDefaultTargetAndVertexShader) {
    ScriptedBackend backend;
    PlannedRun r =
        run("[pixel shader]\nfloat4 main() : sv_target { return 0; }\n"
            "[test]\n"
            "uniform 5 float 1.5\n"
            "draw quad\n"
            "probe all rgba (3.3961514e+38, 3.3961514e+38, 3.3961514e+38, 3.3961514e+38)\n"
            "probe (640, 0) rgba (0, 0, 0, 0)\n",
            &backend);
    ASSERT_EQ(backend.draws.size(), 1u);
    // Writing word 5 needs two registers of four words, hence eight entries.
    const DrawState& state = backend.draws[0].state;
    // Words never written hold 0x7f7f7f7f; the array grows a register at a time.
    EXPECT_EQ(state.uniforms,
              (std::vector<uint32_t>{0x7f7f7f7f, 0x7f7f7f7f, 0x7f7f7f7f, 0x7f7f7f7f, 0x7f7f7f7f,
                                     floatBits(1.5f), 0x7f7f7f7f, 0x7f7f7f7f}));
    EXPECT_EQ(state.vertexShader, defaultVertexShader());
    EXPECT_EQ(state.renderTargets.at(0)->width, 640);
    EXPECT_EQ(state.renderTargets.at(0)->height, 480);
    ASSERT_EQ(r.result.sections.size(), 2u);
    // Columns run from 0 to 639, so x = 640 is the first one outside.
    EXPECT_EQ(r.result.sections[1].reason,
              "probe at line 7: the region lies outside the 640x480 target");
    EXPECT_EQ(r.result.probesPassed(), 1);
}

TEST(Runner, StateCarriesOverAndResourcesDirect3D9LacksStopTheTests) {
    ScriptedBackend backend;
    PlannedRun r =
        run("[rtv 0]\nsize (2d, 4, 4)\n"
            "[srv 1]\nsize (2d, 1, 1)\n1.0 2.0 3.0 4.0\n"
            "[sampler 1]\nfilter linear point linear\naddress wrap mirror border\n"
            "[vertex shader]\nfloat4 main(float4 p : position) : sv_position { return p; }\n"
            "[pixel shader]\nfloat4 main() : sv_target { return 0; }\n"
            "[test]\ndraw quad\nprobe all rgba (0, 0, 0, 0)\n"
            "[uav 1]\nformat r32-float\nsize (2d, 1, 1)\n"
            "[test]\ndraw quad\nprobe (0, 0) rgba (0, 0, 0, 0)\n",
            &backend);
    // Only the first block draws: the [uav 1] section keeps the second from being run.
    ASSERT_EQ(backend.draws.size(), 1u);
    const DrawState& state = backend.draws[0].state;
    EXPECT_EQ(state.renderTargets.at(0)->width, 4);
    // One texel of four words, as the section names no format.
    EXPECT_EQ(state.textures.at(1)->data.size(), 4u);
    EXPECT_EQ(state.samplers.at(1).minFilter, Filter::Linear);
    EXPECT_EQ(state.samplers.at(1).address[2], Address::Border);
    EXPECT_EQ(state.vertexShader->line, 9);
    // The vertex shader, the pixel shader and the first test. Resource and sampler sections give
    // no result, and the block after [uav 1] is left out rather than reported as failed.
    EXPECT_EQ(r.result.sections.size(), 3u) << describe(r.result);
}

}  // namespace
}  // namespace shadertest

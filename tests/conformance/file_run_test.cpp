// Running a file in a child process, and the report and baseline built
// from the results.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "file_run.h"
#include "report.h"
#include "script.h"

namespace shadertest {
namespace {

// Compiles everything and draws nothing; a draw of a pixel shader holding
// "crash" or "hang" does that instead.
class MisbehavingBackend : public Backend {
public:
    // Accepts even the nonsense source text used here, so shader sections pass and trouble starts
    // at a draw.
    bool compile(const ShaderProgram&, uint32_t, std::string*) override { return true; }
    bool draw(const PlannedDraw& draw, std::string*) override {
        const std::string& source = draw.state.pixelShader->source;
        // Raises SIGABRT, which the parent reports as "Aborted".
        if (source.find("crash") != std::string::npos) std::abort();
        // pause returns after a handled signal, so it's repeated to make sure the draw doesn't end
        // by itself.
        if (source.find("hang") != std::string::npos)
            for (;;) pause();
        return true;
    }
    bool readTarget(const ResourceSection&, const Region& region, std::vector<uint32_t>* texels,
                    std::string*) override {
        // Four words per pixel of the region, all zero, which is what the probes in the test
        // scripts expect.
        texels->assign(4 * (region.right - region.left) * (region.bottom - region.top), 0);
        return true;
    }
};

std::unique_ptr<Backend> makeMisbehaving(std::string*) {
    return std::make_unique<MisbehavingBackend>();
}

// A parse error is recorded without stopping, because a function that returns a value can't use
// the fatal assertions.
Plan planOf(const std::string& text) {
    Script script;
    ParseError error;
    EXPECT_TRUE(parseScript(text, &script, &error)) << error.message;
    return makePlan(script, RunnerProfile{});
}

constexpr const char* kTwoBlocks =
    "[pixel shader]\nfine\n"
    "[test]\ndraw quad\nprobe (0, 0) rgba (0, 0, 0, 0)\n"
    "[pixel shader]\n%s\n"
    "[test]\ndraw quad\nprobe (0, 0) rgba (0, 0, 0, 0)\n"
    "[pixel shader]\nfine\n"
    "[test]\ndraw quad\nprobe (0, 0) rgba (0, 0, 0, 0)\n";

std::string twoBlocks(const char* middle) {
    char text[512];
    std::snprintf(text, sizeof text, kTwoBlocks, middle);
    return text;
}

// The trouble comes in the fourth section. The three before it keep their results, the fourth gets
// the reason the run ended, and the rest are marked as not run.
TEST(FileRun, AChildThatCrashesOrHangsCostsOnlyTheRestOfItsFile) {
    struct Case {
        const char* middle;
        int timeout;
        const char* end;
    };
    // The hang has to wait out its limit, so that's kept to one second; the crash gets a long one
    // so that the timeout can't be what ends it.
    const Case cases[] = {
        {"crash", 60, "the run crashed (Aborted) here"},
        {"hang", 1, "the run timed out after 1 seconds here"},
    };
    for (const Case& c : cases) {
        Plan plan = planOf(twoBlocks(c.middle));
        FileResult result = IsolatedRun(plan, makeMisbehaving, c.timeout).finish();
        ASSERT_EQ(result.sections.size(), 6u) << c.middle;
        EXPECT_TRUE(result.sections[0].passed);
        EXPECT_TRUE(result.sections[1].passed);
        EXPECT_TRUE(result.sections[2].passed);
        EXPECT_EQ(result.sections[3].line, 8);
        EXPECT_FALSE(result.sections[3].passed);
        EXPECT_EQ(result.sections[3].reason, c.end);
        // rfind with position 0 tests for a prefix, as the end of the message differs between the
        // two cases.
        EXPECT_EQ(result.sections[4].reason.rfind("not run: the run ", 0), 0u)
            << result.sections[4].reason;
        // Probes that were not reached still count towards the total: three planned, one passed.
        EXPECT_EQ(result.probes(), 3);
        EXPECT_EQ(result.probesPassed(), 1);
    }

    // A run that ends well reports what the same plan gives in process.
    Plan plan = planOf(twoBlocks("fine"));
    // Results from the child have to cross a process boundary; the direct run gives the count they
    // should agree with.
    FileResult isolated = IsolatedRun(plan, makeMisbehaving, 60).finish();
    FileResult direct = runInProcess(plan, makeMisbehaving);
    EXPECT_EQ(isolated.passed(), 6);
    EXPECT_EQ(direct.passed(), 6);
}

TEST(FileRun, NoDeviceFailsEverySectionWithTheReason) {
    Plan plan = planOf(twoBlocks("fine"));
    // A factory reports failure by returning null and filling in the error, whose text then
    // appears behind "no device: " in the section reasons.
    FileResult result = runInProcess(plan, [](std::string* error) -> std::unique_ptr<Backend> {
        *error = "CreateDevice failed";
        return nullptr;
    });
    ASSERT_EQ(result.sections.size(), 6u);
    EXPECT_EQ(result.failed(), 6);
    EXPECT_EQ(result.sections[5].reason, "no device: CreateDevice failed");
}

TEST(FileRun, UnreadableAndMalformedFilesBecomeOneFailedSection) {
    Plan plan;
    SectionResult problem;
    EXPECT_FALSE(loadFile("/nonexistent/none.shader_test", &plan, &problem));
    // The File kind marks a result that stands for the file as a whole, since no sections could be
    // read from it.
    EXPECT_EQ(problem.kind, SectionResult::File);
    EXPECT_EQ(problem.reason, "cannot open the file");

    std::string path = testing::TempDir() + "malformed.shader_test";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // loadFile reads the file.
    std::ofstream(path) << "[pixel shader]\nfloat4 main() : sv_target { return 0; }\n[tset]\n";
    EXPECT_FALSE(loadFile(path, &plan, &problem));
    EXPECT_EQ(problem.line, 3);
    EXPECT_EQ(problem.reason, "malformed file: unknown section [tset]");
    std::remove(path.c_str());
}

// Builds a file's results from pairs of line number and outcome; failed sections get the reason
// "wrong", which the regression text below repeats.
NamedResult named(const std::string& name, std::vector<std::pair<int, bool>> sections) {
    NamedResult file{name, {}};
    for (auto [line, passed] : sections)
        file.result.sections.push_back({line, SectionResult::Test, passed, passed ? "" : "wrong"});
    return file;
}

TEST(Report, BaselineFindsRegressionsFixesAndStaleEntries) {
    std::vector<NamedResult> files = {named("a.shader_test", {{1, true}, {5, false}, {9, false}}),
                                      named("b.shader_test", {{3, true}})};
    EXPECT_EQ(summaryLine(files[0]), "a.shader_test: 1 passed, 2 failed");

    // Round trip: a baseline written from these results lists just the failures, and comparing it
    // with the same results finds nothing new.
    std::string written = formatBaseline(files);
    EXPECT_EQ(parseBaseline(written),
              (std::set<std::string>{"a.shader_test:5", "a.shader_test:9"}));
    EXPECT_TRUE(compareWithBaseline(parseBaseline(written), files).regressions.empty());
    EXPECT_TRUE(compareWithBaseline(parseBaseline(written), files).nowPassing.empty());

    BaselineDiff diff = compareWithBaseline(
        parseBaseline("# known failures\na.shader_test:5\n\nb.shader_test:3  # fixed\n"
                      "b.shader_test:4\nc.shader_test:7\n"),
        files);
    EXPECT_EQ(diff.regressions, std::vector<std::string>{"a.shader_test:9: test block: wrong"});
    // c.shader_test did not run, so its entry is left alone.
    EXPECT_EQ(diff.nowPassing,
              (std::vector<std::string>{"b.shader_test:3", "b.shader_test:4 (no such section)"}));
}

}  // namespace
}  // namespace shadertest

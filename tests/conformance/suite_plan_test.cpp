// Parses every file of the shading-language suite and plans it for a shader
// model 2.0 runner. The counts of applying sections, test blocks and probes
// must match the suite's own index, file by file: a strong check of the
// parser and of the evaluation of requirements and conditions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "plan.h"
#include "script.h"

namespace shadertest {
namespace {

// An empty variable counts as unset and falls back to the directory built into the test.
std::filesystem::path suiteDir() {
    const char* env = std::getenv("VELMORA_CONFORMANCE_DIR");
    return env && *env ? std::filesystem::path(env)
                       : std::filesystem::path(VELMORA_CONFORMANCE_DEFAULT_DIR);
}

// A file that cannot be opened yields an empty string rather than an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Counts {
    int ok = 0, fail = 0, tests = 0, probes = 0;
    bool operator==(const Counts& o) const {
        return ok == o.ok && fail == o.fail && tests == o.tests && probes == o.probes;
    }
};

// Lets a failed EXPECT_EQ on Counts print the four numbers by name.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "ok " << c.ok << ", fail " << c.fail << ", tests " << c.tests << ", probes "
               << c.probes;
}

// The per-file table of INDEX.md: "| name | ok | fail | tests | probes | ... |".
std::map<std::string, Counts> readIndex(const std::filesystem::path& path) {
    std::map<std::string, Counts> index;
    std::istringstream lines(readFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        // Keeps only rows that name a test file, which skips the headings, the separator and any
        // totals.
        if (line.rfind("| ", 0) != 0 || line.find(".shader_test") == std::string::npos) continue;
        std::istringstream cells(line.substr(2));
        std::string name, bar;
        Counts c;
        // Cells are split at spaces, with bar swallowing each column mark: "| a.shader_test | 3 |
        // 1 | 2 | 5 |" gives ok 3, fail 1, tests 2, probes 5.
        cells >> name >> bar >> c.ok >> bar >> c.fail >> bar >> c.tests >> bar >> c.probes;
        // A row with a cell that is not a number is left out, which the size check in the test
        // then notices.
        if (cells) index[name] = c;
    }
    return index;
}

// Tallies what is planned, without compiling or drawing. Shaders are sorted by what is demanded of
// them, so ok means "must compile", not "did compile".
Counts countPlan(const Plan& plan) {
    Counts c;
    for (const PlanEntry& entry : plan.entries) {
        if (auto* check = std::get_if<ShaderCheck>(&entry)) {
            (check->mustFail ? c.fail : c.ok)++;
        } else {
            c.tests++;
            c.probes += std::get<TestBlock>(entry).probeCount();
        }
    }
    return c;
}

// Without the suite or its index the test is skipped, not failed, so a machine lacking them can
// still run the rest.
TEST(SuitePlan, EveryFileParsesAndMatchesTheIndexAtShaderModel2) {
    std::filesystem::path dir = suiteDir();
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no conformance suite at " << dir;
    // The index lies beside the suite directory, not in it. A trailing slash on the directory
    // would make parent_path() return the directory itself.
    std::filesystem::path indexPath = dir.parent_path() / "INDEX.md";
    if (!std::filesystem::exists(indexPath)) GTEST_SKIP() << "no suite index at " << indexPath;
    std::map<std::string, Counts> index = readIndex(indexPath);
    // The loop goes by the index, so a row lost in reading would leave its file unchecked.
    ASSERT_EQ(index.size(), 50u);

    Counts total;
    int pixel = 0, vertex = 0;
    for (const auto& [name, expected] : index) {
        Script script;
        ParseError error;
        ASSERT_TRUE(parseScript(readFile(dir / name), &script, &error))
            << name << ":" << error.line << ": " << error.message;
        Plan plan = makePlan(script, RunnerProfile{});
        Counts counts = countPlan(plan);
        EXPECT_EQ(counts, expected) << name;
        for (const PlanEntry& entry : plan.entries)
            if (auto* check = std::get_if<ShaderCheck>(&entry))
                (check->program->stage == Stage::Vertex ? vertex : pixel)++;
        total.ok += counts.ok;
        total.fail += counts.fail;
        total.tests += counts.tests;
        total.probes += counts.probes;
    }
    // The two stages add up to 411, the same as 289 that must compile plus 122 that must be
    // rejected.
    EXPECT_EQ(pixel, 398);
    EXPECT_EQ(vertex, 13);
    EXPECT_EQ(total, (Counts{289, 122, 263, 340}));
}

}  // namespace
}  // namespace shadertest

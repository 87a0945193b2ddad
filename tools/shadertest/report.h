// What the runner prints, and the baseline of sections known to fail.
//
// The baseline names one failing section a line, "file:line" with the line
// of the section header; '#' starts a comment. A run matches its baseline
// when exactly the listed sections of the files it ran fail.
#ifndef VELMORA_TOOLS_SHADERTEST_REPORT_H
#define VELMORA_TOOLS_SHADERTEST_REPORT_H

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runner.h"

namespace shadertest {

struct NamedResult {
    std::string name;  // the file's name without its folder
    FileResult result;
};

// "abs.shader_test: 3 passed, 0 failed".
std::string summaryLine(const NamedResult& file);

// "abs.shader_test:9: test block: probe at line 12: ..." for --verbose.
std::string failureLine(const std::string& name, const SectionResult& section);

std::set<std::string> parseBaseline(std::string_view text);
std::string formatBaseline(const std::vector<NamedResult>& files);

struct BaselineDiff {
    // Failing sections the baseline does not list, with their reasons.
    std::vector<std::string> regressions;
    // Listed sections of the files run that pass now, or no longer exist.
    std::vector<std::string> nowPassing;
};

BaselineDiff compareWithBaseline(const std::set<std::string>& baseline,
                                 const std::vector<NamedResult>& files);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_REPORT_H

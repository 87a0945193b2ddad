/*
 * Formats results as text, and reads, writes and compares baselines. One key, "name:line", links
 * these jobs: failure messages start with it, formatBaseline writes it, parseBaseline returns such
 * entries in a set, and compareWithBaseline builds it again for each section run. A change to its
 * form would stop baselines already written from matching.
 */
#include "report.h"

#include <map>

#include "text.h"

namespace shadertest {

namespace {

std::string key(const std::string& name, int line) { return name + ":" + std::to_string(line); }

const char* kindName(SectionResult::Kind kind) {
    switch (kind) {
        case SectionResult::Shader: return "shader";
        case SectionResult::Test: return "test block";
        case SectionResult::File: return "file";
    }
    return "section";
}

}  // namespace

std::string summaryLine(const NamedResult& file) {
    return file.name + ": " + std::to_string(file.result.passed()) + " passed, " +
           std::to_string(file.result.failed()) + " failed";
}

std::string failureLine(const std::string& name, const SectionResult& section) {
    return key(name, section.line) + ": " + kindName(section.kind) + ": " + section.reason;
}

std::set<std::string> parseBaseline(std::string_view text) {
    std::set<std::string> entries;
    size_t start = 0;
    // With start equal to the size, as after a final newline, this makes one more pass over an
    // empty line; end is then the size, so the next start goes past it and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        size_t hash = line.find('#');
        // Cut before trimming, so "abs.shader_test:9  # reason" leaves no trailing spaces in the
        // entry.
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (!line.empty()) entries.insert(std::string(line));
        start = end + 1;
    }
    return entries;
}

std::string formatBaseline(const std::vector<NamedResult>& files) {
    std::string text =
        "# Sections of the conformance suite known to fail, one \"file:line\" a line\n"
        "# (the line of the section header). Regenerate with\n"
        "#   velmora-shadertest --write-baseline tests/conformance/baseline.txt DIR\n";
    for (const NamedResult& file : files)
        for (const SectionResult& section : file.result.sections)
            if (!section.passed) text += key(file.name, section.line) + "\n";
    return text;
}

// Compares both ways: the sections run against the list, then the list against the sections run.
// Entries for files that were not run are left alone, so running part of the suite can still
// match.
BaselineDiff compareWithBaseline(const std::set<std::string>& baseline,
                                 const std::vector<NamedResult>& files) {
    BaselineDiff diff;
    std::set<std::string> seen;
    std::set<std::string> names;
    for (const NamedResult& file : files) {
        names.insert(file.name);
        for (const SectionResult& section : file.result.sections) {
            std::string entry = key(file.name, section.line);
            seen.insert(entry);
            bool listed = baseline.count(entry) != 0;
            if (!section.passed && !listed)
                diff.regressions.push_back(failureLine(file.name, section));
            if (section.passed && listed) diff.nowPassing.push_back(entry);
        }
    }
    // Entries of the files run that name no section at all are stale.
    for (const std::string& entry : baseline) {
        // The last colon divides name from line, so "abs.shader_test:9" gives "abs.shader_test",
        // and a name that itself contains a colon stays whole.
        std::string name = entry.substr(0, entry.rfind(':'));
        if (names.count(name) && !seen.count(entry))
            diff.nowPassing.push_back(entry + " (no such section)");
    }
    return diff;
}

}  // namespace shadertest

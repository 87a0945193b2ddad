// The pieces of the script parser, one per kind of section body. Each reads
// the lines of one section (comments and empty lines already dropped) and
// reports the first problem with its line number.
#ifndef VELMORA_TOOLS_SHADERTEST_SCRIPT_PARTS_H
#define VELMORA_TOOLS_SHADERTEST_SCRIPT_PARTS_H

#include <string>
#include <string_view>
#include <vector>

#include "script.h"

namespace shadertest {

struct SourceLine {
    int number = 0;
    std::string_view text;
};

bool parseRequire(const std::vector<SourceLine>& lines, RequireSection* section, ParseError* error);
bool parseResource(const std::vector<SourceLine>& lines, ResourceSection* section,
                   ParseError* error);
bool parseSampler(const std::vector<SourceLine>& lines, SamplerSection* section, ParseError* error);
bool parseInputLayout(const std::vector<SourceLine>& lines, InputLayoutSection* section,
                      ParseError* error);
bool parseTest(const std::vector<SourceLine>& lines, TestSection* section, ParseError* error);

// Format names, both "r32g32b32a32-float" and the older "r32g32b32a32 float".
bool parseFormat(std::string_view text, Format* format);

// "never", "less", "less equal", ... as words already joined by one blank.
bool parseCompareFunc(std::string_view text, CompareFunc* func);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_SCRIPT_PARTS_H

// Comparing probed texels with expected values.
#ifndef VELMORA_TOOLS_SHADERTEST_PROBE_COMPARE_H
#define VELMORA_TOOLS_SHADERTEST_PROBE_COMPARE_H

#include <cstdint>
#include <string>

#include "script.h"

namespace shadertest {

// The distance between two floats' bit patterns read as sign-magnitude
// integers, so that neighbouring floats are 1 apart and +0 equals -0.
uint32_t ulpDistance(uint32_t a, uint32_t b);

// True when the first `components` words of a texel match the expectation:
// floats within its ulps, integers exactly. 64-bit expectations never match
// a 32-bit target.
bool texelMatches(const Expectation& expect, const uint32_t* texel, int components);

// "(0.5, 1, -2, 0)" for floats, "(0xffffffff, 0, ...)" for unsigned values.
std::string describeExpected(const Expectation& expect);
std::string describeTexel(const Expectation& expect, const uint32_t* texel, int components);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_PROBE_COMPARE_H

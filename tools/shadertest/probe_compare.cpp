/*
 * Compares texels with expectations and describes both for messages, working on raw 32-bit words.
 * The expectation's kind decides how words are compared and how they are printed. The matching and
 * describing functions deal with 64-bit kinds first, so the formatting helpers are handed only
 * 32-bit ones.
 */
#include "probe_compare.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "text.h"

namespace shadertest {

namespace {

int64_t signMagnitude(uint32_t bits) {
    int64_t magnitude = bits & 0x7fffffffu;
    return (bits & 0x80000000u) ? -magnitude : magnitude;
}

std::string formatWord(Expectation::Kind kind, uint32_t word) {
    char text[32];
    switch (kind) {
        case Expectation::Uint: std::snprintf(text, sizeof text, "0x%08" PRIx32, word); break;
        case Expectation::Int:
            std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(word));
            break;
        // Nine significant digits are enough to tell any two different floats apart.
        default: std::snprintf(text, sizeof text, "%.9g", bitsFloat(word)); break;
    }
    return text;
}

std::string formatList(Expectation::Kind kind, const uint32_t* words, int count) {
    std::string text = "(";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += formatWord(kind, words[i]);
    }
    return text + ")";
}

bool is64Bit(Expectation::Kind kind) {
    return kind == Expectation::Double || kind == Expectation::Uint64 || kind == Expectation::Int64;
}

}  // namespace

// 0x3f800000 and 0x3f800001 are 1 apart; 0x80000000 and 0 both map to 0. The largest difference is
// 2 * 0x7fffffff = 0xfffffffe, which needs 64 bits while signed but fits the result.
uint32_t ulpDistance(uint32_t a, uint32_t b) {
    int64_t difference = signMagnitude(a) - signMagnitude(b);
    return static_cast<uint32_t>(difference < 0 ? -difference : difference);
}

bool texelMatches(const Expectation& expect, const uint32_t* texel, int components) {
    if (is64Bit(expect.kind)) return false;
    // Only components both sides have are compared: four expected against a target of two checks
    // two.
    int count = std::min(expect.components, components);
    for (int i = 0; i < count; ++i) {
        bool equal = expect.kind == Expectation::Float
                         ? ulpDistance(texel[i], expect.words[i]) <= expect.ulps
                         : texel[i] == expect.words[i];
        if (!equal) return false;
    }
    return true;
}

std::string describeExpected(const Expectation& expect) {
    if (is64Bit(expect.kind)) return "a 64-bit value";
    std::string text = formatList(expect.kind, expect.words.data(), expect.components);
    if (expect.ulps > 0) text += " within " + std::to_string(expect.ulps) + " ulps";
    return text;
}

std::string describeTexel(const Expectation& expect, const uint32_t* texel, int components) {
    // A texel word cannot be shown as a 64-bit kind, so it is printed as a float.
    Expectation::Kind kind = is64Bit(expect.kind) ? Expectation::Float : expect.kind;
    return formatList(kind, texel, std::min(expect.components, components));
}

}  // namespace shadertest

// Conditions and sign-magnitude float comparison: small rules that many
// sections depend on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "condition.h"
#include "probe_compare.h"
#include "text.h"

namespace shadertest {
namespace {

// Checks the rules for section conditions and for comparing probed values against expectations.
// Conditions are parsed from text and then asked whether they hold for a shader model written as
// major * 10 + minor, so 4.1 is 41. The comparison test works on raw float bits, first through
// ulpDistance and then through texelMatches, which applies the allowed distance per component.
TEST(Condition, AndBindsTighterThanOrAndTagsAreFalse) {
    struct Case {
        const char* text;
        bool at2, at4, at6;
    };
    // The fifth row proves the precedence: grouped as sm<4 | glsl | (msl & sm>=6) it holds at
    // model 2, while plain left-to-right grouping would make it false there. Platform tags count
    // as false even with a version attached, so !mesa<23.3 is true.
    const Case cases[] = {
        {"sm<4", true, false, false},
        {"sm>=4 & sm<6", false, true, false},
        {"sm<4 | sm>=6", true, false, true},
        {"glsl | msl & sm>=6", false, false, false},
        {"sm<4 | glsl | msl & sm>=6", true, false, false},
        {"!glsl & sm>=2", true, true, true},
        {"!sm<4", false, true, true},
        {"sm>=4.1", false, false, true},
        {"mvk<1.2.11 | !mesa<23.3", true, true, true},
    };
    for (const Case& c : cases) {
        Condition condition;
        std::string error;
        ASSERT_TRUE(parseCondition(c.text, &condition, &error)) << c.text << ": " << error;
        EXPECT_EQ(condition.holds(20), c.at2) << c.text;
        EXPECT_EQ(condition.holds(40), c.at4) << c.text;
        EXPECT_EQ(condition.holds(60), c.at6) << c.text;
    }
    // A default condition places no restriction, yet parsing empty text is an error: "no
    // condition" and "blank condition" are kept apart.
    EXPECT_TRUE(Condition{}.holds(20));
    Condition bad;
    std::string error;
    EXPECT_FALSE(parseCondition("sm>=7", &bad, &error));
    EXPECT_FALSE(parseCondition("", &bad, &error));
}

// The step goes to the nearest known model, not to the number minus one: 62 goes to 60, and 50
// goes to 41 rather than 40. With nothing below 20, the answer is 0.
TEST(Condition, ModelBelowStepsDownTheKnownModels) {
    EXPECT_EQ(modelBelow(30), 20);
    EXPECT_EQ(modelBelow(50), 41);
    EXPECT_EQ(modelBelow(62), 60);
    EXPECT_EQ(modelBelow(20), 0);
}

TEST(ProbeCompare, UlpsCountAcrossZeroAndMinusZeroEqualsZero) {
    const uint32_t one = floatBits(1.0f);
    const uint32_t minusZero = 0x80000000u;
    const uint32_t smallest = 1;                 // the least positive subnormal
    const uint32_t minusSmallest = 0x80000001u;  // its negation
    EXPECT_EQ(ulpDistance(0, minusZero), 0u);
    EXPECT_EQ(ulpDistance(one, one + 1), 1u);
    EXPECT_EQ(ulpDistance(one + 1, one), 1u);
    // One step from the negative subnormal to zero and one more to the positive one. Subtracting
    // the raw bits would give 0x80000000.
    EXPECT_EQ(ulpDistance(smallest, minusSmallest), 2u);
    // The bits of a positive float equal its number of steps from zero, so going from -1 to 1
    // takes that count twice.
    EXPECT_EQ(ulpDistance(floatBits(-1.0f), floatBits(1.0f)), 2u * one);

    Expectation expect;
    expect.kind = Expectation::Float;
    expect.components = 4;
    expect.words = {one, 0, minusZero, floatBits(2.0f)};
    // The signs of the two zeros are swapped relative to the expectation, yet it must match
    // without any allowance.
    const uint32_t exact[] = {one, minusZero, 0, floatBits(2.0f)};
    EXPECT_TRUE(texelMatches(expect, exact, 4));
    // Three steps off in the first component: rejected under the default allowance, accepted once
    // ulps is 3.
    const uint32_t close[] = {one + 3, 0, 0, floatBits(2.0f)};
    EXPECT_FALSE(texelMatches(expect, close, 4));
    expect.ulps = 3;
    EXPECT_TRUE(texelMatches(expect, close, 4));
    const uint32_t nan[] = {floatBits(std::numeric_limits<float>::quiet_NaN()), 0, 0, 0};
    EXPECT_FALSE(texelMatches(expect, nan, 4));

    // Integers compare exactly, whatever the ulps; 64-bit values never match.
    Expectation bits;
    bits.kind = Expectation::Uint;
    bits.components = 1;
    bits.words = {0xffffffffu};
    bits.ulps = 5;
    const uint32_t allOnes[] = {0xffffffffu}, almost[] = {0xfffffffeu};
    EXPECT_TRUE(texelMatches(bits, allOnes, 1));
    EXPECT_FALSE(texelMatches(bits, almost, 1));
    // The words are still identical, so the kind alone causes the mismatch.
    bits.kind = Expectation::Double;
    EXPECT_FALSE(texelMatches(bits, allOnes, 1));
}

}  // namespace
}  // namespace shadertest

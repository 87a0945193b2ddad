// Shader models and the conditions that limit a qualifier or a test line to
// some of them, as in "fail(sm<4 | sm>=6)" or "if(sm>=4 & !glsl)".
#ifndef VELMORA_TOOLS_SHADERTEST_CONDITION_H
#define VELMORA_TOOLS_SHADERTEST_CONDITION_H

#include <string>
#include <string_view>
#include <vector>

namespace shadertest {

// A shader model written as major * 10 + minor: 2.0 is 20, 5.1 is 51.
using ShaderModel = int;

// Reads a model as written in conditions ("2", "4.1") or requirements
// ("2.0", "6.2"). Only the models the format knows are accepted.
bool parseShaderModel(std::string_view text, ShaderModel* model);

// The known model just below the given one; 0 below the lowest.
ShaderModel modelBelow(ShaderModel model);

// One operand of a condition: a model comparison or a runner tag, either of
// which may be negated.
struct ConditionAtom {
    enum Kind { ModelAtLeast, ModelBelow, Tag };
    Kind kind = Tag;
    ShaderModel model = 0;
    std::string tag;
    bool negated = false;
};

// A condition in disjunctive form: it holds when every atom of at least one
// group holds. A condition with no groups at all always holds.
struct Condition {
    std::vector<std::vector<ConditionAtom>> anyOf;

    // Evaluates the condition for a runner whose lowest model in range is
    // `model`. This runner has no tags, so a tag is false and !tag is true.
    bool holds(ShaderModel model) const;
};

// Parses the text between the parentheses of "(a & b | c)". On failure
// writes a message to `error` and returns false.
bool parseCondition(std::string_view text, Condition* condition, std::string* error);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_CONDITION_H

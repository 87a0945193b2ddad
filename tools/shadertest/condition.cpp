#include "condition.h"

#include <algorithm>
#include <iterator>

#include "text.h"

namespace shadertest {

namespace {

// Every model the format names, lowest first.
constexpr ShaderModel kModels[] = {20, 30, 40, 41, 50, 51, 60, 62};

// The runner tags conditions may name. None of them describes this runner.
constexpr std::string_view kTags[] = {"d3d12",      "glsl", "llvmpipe", "mesa<23.3", "msl",
                                      "mvk<1.2.11", "mvk",  "opengl",   "vulkan",    "warp"};

bool isKnownModel(ShaderModel model) {
    return std::find(std::begin(kModels), std::end(kModels), model) != std::end(kModels);
}

bool parseAtom(std::string_view text, ConditionAtom* atom, std::string* error) {
    text = trim(text);
    atom->negated = consumePrefix(&text, "!");
    text = trim(text);
    if (consumePrefix(&text, "sm>=")) {
        atom->kind = ConditionAtom::ModelAtLeast;
    } else if (consumePrefix(&text, "sm<")) {
        atom->kind = ConditionAtom::ModelBelow;
    } else {
        if (std::find(std::begin(kTags), std::end(kTags), text) == std::end(kTags)) {
            *error = "unknown condition '" + std::string(text) + "'";
            return false;
        }
        atom->kind = ConditionAtom::Tag;
        atom->tag = std::string(text);
        return true;
    }
    if (!parseShaderModel(trim(text), &atom->model)) {
        *error = "unknown shader model '" + std::string(text) + "'";
        return false;
    }
    return true;
}

bool atomHolds(const ConditionAtom& atom, ShaderModel model) {
    bool value = false;
    switch (atom.kind) {
        case ConditionAtom::ModelAtLeast: value = model >= atom.model; break;
        case ConditionAtom::ModelBelow: value = model < atom.model; break;
        case ConditionAtom::Tag: value = false; break;
    }
    return value != atom.negated;
}

}  // namespace

bool parseShaderModel(std::string_view text, ShaderModel* model) {
    // "4" means 4.0; otherwise exactly one digit of minor version.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        *model = (text[0] - '0') * 10;
    } else if (text.size() == 3 && text[1] == '.' && text[0] >= '0' && text[0] <= '9' &&
               text[2] >= '0' && text[2] <= '9') {
        *model = (text[0] - '0') * 10 + (text[2] - '0');
    } else {
        return false;
    }
    return isKnownModel(*model);
}

ShaderModel modelBelow(ShaderModel model) {
    ShaderModel below = 0;
    for (ShaderModel known : kModels)
        if (known < model) below = known;
    return below;
}

bool Condition::holds(ShaderModel model) const {
    if (anyOf.empty()) return true;
    for (const auto& group : anyOf) {
        bool all = std::all_of(group.begin(), group.end(), [model](const ConditionAtom& atom) {
            return atomHolds(atom, model);
        });
        if (all) return true;
    }
    return false;
}

bool parseCondition(std::string_view text, Condition* condition, std::string* error) {
    condition->anyOf.clear();
    for (std::string_view alternative : splitAt(text, '|')) {
        std::vector<ConditionAtom> group;
        for (std::string_view operand : splitAt(alternative, '&')) {
            ConditionAtom atom;
            if (!parseAtom(operand, &atom, error)) return false;
            group.push_back(std::move(atom));
        }
        condition->anyOf.push_back(std::move(group));
    }
    return true;
}

}  // namespace shadertest

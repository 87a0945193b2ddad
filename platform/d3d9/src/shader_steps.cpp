// The steps of a translated program: each decoded instruction is given the
// kinds of step that run its shape fastest, or one step that runs it in full.
#include <math.h>
#include <string.h>

#include "shader_math.h"
#include "shader_program.h"

namespace swd3d {
namespace {

// Whether a source's modifier is a plain negation or none at all.
bool negatesAtMost(const SourceOperand& s) {
    return s.absMask == -1 && s.scale == 1.0f && s.bias == 0.0f && signbit(s.bias);
}

StepSource stepSource(const SourceOperand& s) {
    StepSource out;
    memcpy(out.row, s.row, sizeof out.row);
    out.area = s.area;
    out.negate = s.negate;
    return out;
}

// The operation of a one-row step for a component-wise instruction.
bool rowOperation(Operation operation, StepOperation* out) {
    switch (operation) {
        case Operation::Mov: *out = STEP_MOV; return true;
        case Operation::Add: *out = STEP_ADD; return true;
        case Operation::Sub: *out = STEP_SUB; return true;
        case Operation::Mul: *out = STEP_MUL; return true;
        case Operation::Mad: *out = STEP_MAD; return true;
        case Operation::Min: *out = STEP_MIN; return true;
        case Operation::Max: *out = STEP_MAX; return true;
        case Operation::Cmp: *out = STEP_CMP; return true;
        default: return false;
    }
}

// The operation of a step that computes one value for all its rows.
bool valueOperation(Operation operation, StepOperation* out) {
    switch (operation) {
        case Operation::Dp3: *out = STEP_DP3; return true;
        case Operation::Dp4: *out = STEP_DP4; return true;
        case Operation::Dp2Add: *out = STEP_DP2ADD; return true;
        case Operation::Rcp: *out = STEP_RCP; return true;
        case Operation::Rsq: *out = STEP_RSQ; return true;
        case Operation::Pow: *out = STEP_POW; return true;
        case Operation::Nrm: *out = STEP_NRM; return true;
        case Operation::Texld: *out = STEP_TEXLD; return true;
        default: return false;
    }
}

// A pow whose exponent is a def constant of a whole or half-whole value
// within kMaxPowHalves halves: the exponent in halves, or 0 where there is
// none such (an exponent of 0 itself is left to the general pow).
int constantExponentHalves(const ShaderProgram& program, const SourceOperand& exponent) {
    if (exponent.area != AREA_DEFINITIONS || !negatesAtMost(exponent)) return 0;
    float value = reinterpret_cast<const float*>(program.definitions.data())[exponent.row[3]];
    if (exponent.negate) value = -value;
    float halves = value * 2.0f;
    if (!(fabsf(halves) <= float(kMaxPowHalves)) || halves != floorf(halves)) return 0;
    return int(halves);
}

// Whether component `reader` of a component-wise instruction reads
// destination row `written`.
bool rowReads(const Instruction& in, int reader, int written) {
    uint32_t row = in.destination.offset + uint32_t(written) * kLanes;
    for (int i = 0; i < in.sourceCount; ++i)
        if (in.sources[i].area == in.destination.area && in.sources[i].row[reader] == row) return true;
    return false;
}

// An order for the rows of a component-wise instruction's step in which
// every row is written only after the other rows have read it (as in
// mul r1.xyz, t4, r1.y, whose y row goes last); returns their number, or 0
// where the rows read one another in a cycle (mov r0.xy, r0.yx).
int rowOrder(const Instruction& in, uint8_t order[4]) {
    uint8_t left = in.destination.mask;
    int count = 0;
    while (left) {
        int next = -1;
        for (int c = 0; c < 4 && next < 0; ++c) {
            if (!(left & (1u << c))) continue;
            bool readLater = false;
            for (int other = 0; other < 4; ++other)
                if (other != c && (left & (1u << other)) && rowReads(in, other, c)) readLater = true;
            if (!readLater) next = c;
        }
        if (next < 0) return 0;
        order[count++] = uint8_t(next);
        left &= uint8_t(~(1u << next));
    }
    return count;
}

// Lowers one instruction; false where no specialised step fits it.
bool lowerInstruction(const ShaderProgram& program, const Instruction& in, std::vector<Step>* steps) {
    const DestinationOperand& d = in.destination;
    if (d.shift || in.relativeCount || in.sourceCount > 3) return false;
    uint8_t variant = d.saturate ? STEP_SATURATE : 0;
    for (int i = 0; i < in.sourceCount; ++i) {
        if (!negatesAtMost(in.sources[i])) return false;
        if (in.sources[i].negate) variant |= STEP_NEGATE;
    }
    Step step;
    step.destinationArea = d.area;
    step.mask = d.mask;
    step.offset = d.offset;
    step.sampler = in.sampler;
    step.textureFlags = in.textureFlags;
    for (int i = 0; i < in.sourceCount; ++i) step.sources[i] = stepSource(in.sources[i]);

    StepOperation operation;
    if (rowOperation(in.operation, &operation)) {
        uint8_t order[4];
        int count = rowOrder(in, order);
        if (!count) return false;
        step.kind = stepKind(operation, variant);
        step.rowCount = uint8_t(count);
        for (int i = 0; i < count; ++i) {
            int c = order[i];
            for (int k = 0; k < in.sourceCount; ++k) step.sources[k].row[i] = in.sources[k].row[c];
            step.rows[i] = d.offset + uint32_t(c) * kLanes;
        }
        steps->push_back(step);
        return true;
    }
    if (!valueOperation(in.operation, &operation)) return false;
    if (operation == STEP_POW) {
        int halves = constantExponentHalves(program, in.sources[1]);
        if (halves) {
            operation = STEP_POW_CONSTANT;
            step.exponentHalves = int16_t(halves);
        }
    }
    if (operation == STEP_TEXLD && d.mask == 0xF && !d.saturate) operation = STEP_TEXLD_REGISTER;
    step.kind = stepKind(operation, variant);
    for (int c = 0; c < 4; ++c)
        if (d.mask & (1u << c)) step.rows[step.rowCount++] = d.offset + uint32_t(c) * kLanes;
    steps->push_back(step);
    return true;
}

}  // namespace

void buildSteps(ShaderProgram& program, bool specialise) {
    program.steps.clear();
    for (size_t i = 0; i < program.instructions.size(); ++i) {
        if (specialise && lowerInstruction(program, program.instructions[i], &program.steps)) continue;
        Step step;
        step.kind = stepKind(STEP_INSTRUCTION, 0);
        step.instruction = uint32_t(i);
        program.steps.push_back(step);
    }
    program.steps.push_back(Step{});
}

}  // namespace swd3d

// The executable form of a translated shader program: a flat array of
// decoded instructions whose operands already name the memory they use, and
// the steps that run them.
//
// While a program runs, every register it touches lives in one of a few
// areas, each a sequence of registers of 4 rows x kLanes floats:
//   the register file   temporaries, a0, a discard register, scratch
//                       registers for relatively addressed constants, and
//                       the constants the program reads, broadcast to lanes
//   the inputs          the caller's input registers (v#, t#)
//   the outputs         the caller's output registers (oPos, oD#, oT#, oC#,
//                       oDepth)
//   the definitions     the program's def constants, broadcast once at
//                       translation
// An operand is an area and, per component, the float offset of the row it
// reads after its swizzle; so reading any operand is one load.
#ifndef VELMORA_PLATFORM_D3D9_SHADER_PROGRAM_H
#define VELMORA_PLATFORM_D3D9_SHADER_PROGRAM_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "shader_vm.h"

namespace swd3d {
namespace machine {
class CompiledSteps;
}

constexpr int kRegisterFloats = 4 * kLanes;

enum Area : uint8_t {
    AREA_FILE = 0,
    AREA_INPUTS = 1,
    AREA_OUTPUTS = 2,
    AREA_DEFINITIONS = 3,
    kAreaCount = 4,
};

// What an instruction does, after translation. Versions that give one opcode
// different meanings map to different operations here.
enum class Operation : uint8_t {
    Mov,
    MovAddress,  // mov / mova to a0: round to nearest integer
    Add,
    Sub,
    Mad,
    Mul,
    Rcp,
    Rsq,
    Dp3,
    Dp4,
    Min,
    Max,
    Slt,
    Sge,
    Exp,
    ExpLegacy,  // vs_1_1 expp: (2^floor(v), v - floor(v), 2^v, 1)
    Log,
    Lit,
    Dst,
    Lrp,
    Frc,
    MatrixDp4,  // m4x4, m4x3: one dp4 per matrix row source
    MatrixDp3,  // m3x4, m3x3, m3x2: one dp3 per matrix row source
    Pow,
    Crs,
    Sgn,
    Abs,
    Nrm,
    SinCos,
    Cmp,
    Dp2Add,
    Texld,
    Texkill,
    Dsx,     // ps_2_x: the quad's step along screen x, the same in its four pixels
    Dsy,     // and along screen y
    Texldd,  // ps_2_x: texld with the gradients in sources 1 (x) and 2 (y)
};

// Every source modifier is y = ((x & absMask) * scale + bias) ^ negate, with
// bias -0 where there is none (x + -0 is x, for every x including -0).
struct SourceOperand {
    uint32_t row[4] = {0, 0, 0, 0};  // float offset in the area, per component
    uint8_t area = AREA_FILE;
    bool modified = false;  // any modifier at all
    int32_t absMask = -1;
    float scale = 1.0f;
    float bias = -0.0f;
    int32_t negate = 0;
};

struct DestinationOperand {
    uint32_t offset = 0;  // float offset of the register in its area
    uint8_t area = AREA_FILE;
    uint8_t mask = 0;  // write mask, bit c = component c
    bool saturate = false;
    int8_t shift = 0;     // result scaled by 2^shift
    float scale = 1.0f;   // 2^shift
};

// A constant read through the address register: before the instruction runs,
// lanes gather c[a0.component + index] into the scratch register `slot`.
struct RelativeRead {
    uint16_t index = 0;
    uint8_t addressComponent = 0;
    uint8_t slot = 0;  // register number in the file
};

// texld flags beside the instruction's controls: the sampler's declared
// texture type, whose coordinates are (x, y, z) rather than (x, y).
constexpr uint8_t kTexldCube = 0x10;
constexpr uint8_t kTexldVolume = 0x20;
constexpr uint8_t kTexldControls = 0x3;  // sm::TEXLD_PROJECT | sm::TEXLD_BIAS

// The source rows a texld reads: x and y, z for cube and volume samplers,
// w for texldp and texldb.
constexpr uint8_t texldRowsRead(uint8_t flags) {
    return uint8_t(((flags & (kTexldCube | kTexldVolume)) ? 0x7 : 0x3) | ((flags & kTexldControls) ? 0x8 : 0));
}

struct Instruction {
    Operation operation = Operation::Mov;
    uint8_t sourceCount = 0;
    uint8_t sampler = 0;        // texld, texldd: the sampler stage
    uint8_t textureFlags = 0;   // texld: sm::TEXLD_PROJECT, sm::TEXLD_BIAS, kTexldCube, kTexldVolume;
                                // texldd: kTexldCube, kTexldVolume
    uint8_t relativeCount = 0;  // entries of `relative` in use
    DestinationOperand destination;
    SourceOperand sources[kMaxSources];
    RelativeRead relative[kMaxSources];
};

// ---- Steps: the instructions as the machine runs them -----------------------
//
// After translation every instruction becomes a step of a kind that fixes
// its operation and the shape of its operands, so that the machine's loop
// does no decoding: a component-wise instruction without modifiers becomes a
// step that computes its written rows one after the other, a scalar or
// dot-product one a step that computes its value once and stores it to every
// written row. Instructions of any other shape (source modifiers other than
// negation, result shifts, relative reads, rare operations, or components
// reading one another's destinations in a cycle) keep one step that runs the
// decoded Instruction in full. Steps then read rows that plain movs copied
// from the copied rows themselves, and rows nothing reads are not computed.

enum StepOperation : uint8_t {
    STEP_END,
    STEP_INSTRUCTION,  // the decoded instruction `instruction`, in full
    // Each destination row from the same row of every source.
    STEP_MOV,
    STEP_ADD,
    STEP_SUB,
    STEP_MUL,
    STEP_MAD,
    STEP_MIN,
    STEP_MAX,
    STEP_CMP,
    STEP_SLT,
    STEP_SGE,
    // One value, stored to every destination row.
    STEP_DP3,
    STEP_DP4,
    STEP_DP2ADD,
    STEP_RCP,
    STEP_RSQ,
    STEP_POW,
    STEP_POW_CONSTANT,  // pow with an exponent of `exponentHalves` / 2
    // Every row of its own.
    STEP_NRM,
    STEP_TEXLD,
    STEP_TEXLD_REGISTER,  // plain texld of a whole destination: the sampler writes it in place
    STEP_NRM_LENGTH,      // nrm that also stores its squared length to the file row `lengthRow`
    STEP_POW_DP3,         // pow with an exponent of `exponentHalves` / 2 of a dp3 of the two sources,
                          // saturated first where `innerSaturate` says
};

// A step's kind: its operation, whether it saturates its result and negates
// any source, and whether it writes the caller's outputs rather than the
// register file, as one number for the machine's switch.
constexpr uint8_t STEP_SATURATE = 1;
constexpr uint8_t STEP_NEGATE = 2;
constexpr uint8_t STEP_TO_OUTPUTS = 4;
constexpr int kStepVariants = 8;
constexpr uint8_t stepKind(StepOperation operation, uint8_t variant) {
    return uint8_t(operation * kStepVariants + variant);
}
constexpr StepOperation stepOperation(uint8_t kind) { return StepOperation(kind / kStepVariants); }

// A source: an area and float offsets of rows in it, negated where `negate`
// has the sign bit. A value step reads component c at row[c]; a row step
// reads row[i] for its destination row i.
struct StepSource {
    uint32_t row[4] = {0, 0, 0, 0};
    uint8_t area = AREA_FILE;
    int32_t negate = 0;
};

struct Step {
    uint8_t kind = stepKind(STEP_END, 0);
    uint8_t destinationArea = AREA_FILE;
    uint8_t rowCount = 0;         // destination rows written (a row or value step writes one or more)
    uint8_t sampler = 0;          // texld
    uint8_t textureFlags = 0;     // texld
    uint8_t mask = 0;             // the destination's write mask
    uint32_t offset = 0;          // float offset of the destination register
    uint32_t rows[4] = {};        // float offsets of the destination rows, in order
    int16_t exponentHalves = 0;   // STEP_POW_CONSTANT
    uint32_t lengthRow = 0;       // STEP_NRM_LENGTH
    bool innerSaturate = false;   // STEP_POW_DP3
    uint32_t instruction = 0;     // STEP_INSTRUCTION
    StepSource sources[3];
};

// A caller's constant that the program reads directly, broadcast into the
// file before every run.
struct ConstantSlot {
    uint16_t constant;
    uint16_t slot;
};

class ShaderProgram {
public:
    bool pixel = false;
    uint32_t version = 0;  // major << 8 | minor
    std::vector<uint32_t> tokens;
    std::vector<Instruction> instructions;
    std::vector<Step> steps;  // ends with STEP_END
    // The steps as machine code, where the generator compiled them
    // (shader_jit.h); buildSteps replaces it with the steps.
    std::shared_ptr<const machine::CompiledSteps> compiled;

    // What each run puts into the register file first.
    std::vector<ConstantSlot> constantSlots;
    // Registers read before anything wrote them: cleared before each run so
    // that results never depend on an earlier run.
    std::vector<uint16_t> clearedRegisters;
    std::vector<Lanes4> definitions;

    // Constants as the program sees them through relative addressing: the
    // def values where the program defines them, the caller's elsewhere.
    int constantLimit = 0;
    std::vector<int16_t> definitionOf;  // per constant: index in definitions, or -1
    // A run reads none of the caller's constants past the first
    // constantsRead: those it names that no def defines, or with relative
    // addressing any below constantLimit.
    int constantsRead = kVertexConstants;

    VertexProgramInfo vertexInfo;
    PixelProgramInfo pixelInfo;
};

// Builds the steps of a translated program. With `specialise` false every
// instruction keeps one full step, which tests use to compare both ways.
void buildSteps(ShaderProgram& program, bool specialise);

// The register file: temporaries r0-r31 at their own numbers, then a0, a
// register that writes nothing reads, the scratch registers of
// one instruction's relative reads, and the constants the program reads.
constexpr int kAddressRegister = kTempRegisters;
constexpr int kDiscardRegister = kTempRegisters + 1;
constexpr int kFirstScratchRegister = kTempRegisters + 2;
constexpr int kFirstConstantRegister = kFirstScratchRegister + kMaxSources;
constexpr int kMaxFileRegisters = kFirstConstantRegister + kVertexConstants;

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SHADER_PROGRAM_H

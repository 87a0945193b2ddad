// Translation of a shader token stream into the machine's executable form:
// the stream is read once, every token bounds-checked and every register
// checked against its version's limits, and each instruction becomes one
// decoded Instruction whose operands point at their rows directly.
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "shader_program.h"
#include "shadercode/tokens.h"

namespace swd3d {

// Runs when the last owner lets go of a ShaderProgramPtr, so holders of that pointer need no
// delete of their own.
void ShaderProgramDeleter::operator()(ShaderProgram* program) const { delete program; }

bool isPixelProgram(const ShaderProgram& program) { return program.pixel; }
const VertexProgramInfo& vertexProgramInfo(const ShaderProgram& program) {
    return program.vertexInfo;
}
const PixelProgramInfo& pixelProgramInfo(const ShaderProgram& program) {
    return program.pixelInfo;
}
// The pointer refers to storage inside the program, so it is good only while the program lives.
// The count covers the version token through the end token, as translate() copied them.
const uint32_t* programTokens(const ShaderProgram& program, size_t* count) {
    *count = program.tokens.size();
    return program.tokens.data();
}

namespace {

// Converts a register number to a float offset within its area. Inside a register, component c
// starts c * kLanes floats further on, which is how readSource() turns a swizzle into rows.
constexpr uint32_t offsetOf(int reg) { return uint32_t(reg) * kRegisterFloats; }

// Register counts of one shader version.
struct Limits {
    // r#; one more than the highest number accepted, as with the other counts here.
    int temps;
    int inputs;     // v#
    int constants;  // c#
    int textures;   // t# (pixel programs)
    int samplers;   // s# (pixel programs)
    // oC# in a pixel program, oD# in a vertex program.
    int colorOutputs;
    // oT#; 0 for pixel programs, which have no such outputs.
    int texcoordOutputs;
};

// Where the outputs live in the caller's output records.
constexpr uint32_t kPositionOffset = offsetof(VertexOutputs, position) / sizeof(float);
constexpr uint32_t kVertexColorOffset = offsetof(VertexOutputs, color) / sizeof(float);
constexpr uint32_t kTexcoordOutOffset = offsetof(VertexOutputs, texcoord) / sizeof(float);
constexpr uint32_t kPointSizeOffset = offsetof(VertexOutputs, pointSize) / sizeof(float);
constexpr uint32_t kFogOffset = offsetof(VertexOutputs, fog) / sizeof(float);
constexpr uint32_t kPixelColorOffset = offsetof(PixelOutputs, color) / sizeof(float);
constexpr uint32_t kDepthOffset = offsetof(PixelOutputs, depth) / sizeof(float);
// Input records are addressed like the outputs, by float offset from the start of the record.
// Vertex inputs need no such base: v0 starts at offset 0.
constexpr uint32_t kPixelColorInOffset = offsetof(PixelInputs, color) / sizeof(float);
constexpr uint32_t kTexcoordInOffset = offsetof(PixelInputs, texcoord) / sizeof(float);

// How an opcode reads: its operation and how many sources follow the
// destination. Opcodes of one stage only are marked.
struct OpcodeInfo {
    uint32_t opcode;
    Operation operation;
    // Counts source parameter tokens, including a sampler and the scratch operands of sgn and
    // sincos. For version 1 streams translate() derives the instruction length from it, so a wrong
    // count would shift all later tokens.
    uint8_t sources;
    // Set for texkill too: its one operand sits in the destination position although it is read.
    bool hasDestination;
    bool vertexOnly;
    bool pixelOnly;
    const char* name;
};

// Several opcodes share an operation: the matrix forms differ only in row count and mask, which
// matrixRows() and matrixMask() supply from the opcode. The Mov given for nop is never executed,
// because translateInstruction() returns before emitting anything for it.
constexpr OpcodeInfo kOpcodes[] = {
    {sm::OP_NOP, Operation::Mov, 0, false, false, false, "nop"},
    {sm::OP_MOV, Operation::Mov, 1, true, false, false, "mov"},
    {sm::OP_ADD, Operation::Add, 2, true, false, false, "add"},
    {sm::OP_SUB, Operation::Sub, 2, true, false, false, "sub"},
    {sm::OP_MAD, Operation::Mad, 3, true, false, false, "mad"},
    {sm::OP_MUL, Operation::Mul, 2, true, false, false, "mul"},
    {sm::OP_RCP, Operation::Rcp, 1, true, false, false, "rcp"},
    {sm::OP_RSQ, Operation::Rsq, 1, true, false, false, "rsq"},
    {sm::OP_DP3, Operation::Dp3, 2, true, false, false, "dp3"},
    {sm::OP_DP4, Operation::Dp4, 2, true, false, false, "dp4"},
    {sm::OP_MIN, Operation::Min, 2, true, false, false, "min"},
    {sm::OP_MAX, Operation::Max, 2, true, false, false, "max"},
    {sm::OP_SLT, Operation::Slt, 2, true, false, false, "slt"},
    {sm::OP_SGE, Operation::Sge, 2, true, false, false, "sge"},
    {sm::OP_EXP, Operation::Exp, 1, true, false, false, "exp"},
    {sm::OP_LOG, Operation::Log, 1, true, false, false, "log"},
    {sm::OP_LIT, Operation::Lit, 1, true, false, false, "lit"},
    {sm::OP_DST, Operation::Dst, 2, true, false, false, "dst"},
    {sm::OP_LRP, Operation::Lrp, 3, true, false, false, "lrp"},
    {sm::OP_FRC, Operation::Frc, 1, true, false, false, "frc"},
    {sm::OP_M4x4, Operation::MatrixDp4, 2, true, false, false, "m4x4"},
    {sm::OP_M4x3, Operation::MatrixDp4, 2, true, false, false, "m4x3"},
    {sm::OP_M3x4, Operation::MatrixDp3, 2, true, false, false, "m3x4"},
    {sm::OP_M3x3, Operation::MatrixDp3, 2, true, false, false, "m3x3"},
    {sm::OP_M3x2, Operation::MatrixDp3, 2, true, false, false, "m3x2"},
    {sm::OP_POW, Operation::Pow, 2, true, false, false, "pow"},
    {sm::OP_CRS, Operation::Crs, 2, true, false, false, "crs"},
    {sm::OP_SGN, Operation::Sgn, 3, true, true, false, "sgn"},
    {sm::OP_ABS, Operation::Abs, 1, true, false, false, "abs"},
    {sm::OP_NRM, Operation::Nrm, 1, true, false, false, "nrm"},
    {sm::OP_SINCOS, Operation::SinCos, 3, true, false, false, "sincos"},
    {sm::OP_MOVA, Operation::MovAddress, 1, true, true, false, "mova"},
    {sm::OP_EXPP, Operation::Exp, 1, true, true, false, "expp"},
    {sm::OP_LOGP, Operation::Log, 1, true, true, false, "logp"},
    {sm::OP_CMP, Operation::Cmp, 3, true, false, true, "cmp"},
    {sm::OP_DP2ADD, Operation::Dp2Add, 3, true, false, true, "dp2add"},
    {sm::OP_TEX, Operation::Texld, 2, true, false, true, "texld"},
    {sm::OP_TEXKILL, Operation::Texkill, 0, true, false, true, "texkill"},
    {sm::OP_DSX, Operation::Dsx, 1, true, false, true, "dsx"},
    {sm::OP_DSY, Operation::Dsy, 1, true, false, true, "dsy"},
    {sm::OP_TEXLDD, Operation::Texldd, 4, true, false, true, "texldd"},
};

// The gradient instructions exist from ps_2_x on.
bool needsGradients(uint32_t opcode) {
    // Used together with a test for minor version 0. The three opcodes are also marked pixelOnly,
    // so a vertex program is turned away before that test.
    return opcode == sm::OP_DSX || opcode == sm::OP_DSY || opcode == sm::OP_TEXLDD;
}

// Linear search by opcode. Null means the opcode is unknown, and both callers report that as a
// translation failure.
const OpcodeInfo* findOpcode(uint32_t opcode) {
    for (const OpcodeInfo& info : kOpcodes)
        if (info.opcode == opcode) return &info;
    return nullptr;
}

// Matrix instructions read this many consecutive rows from their second source.
int matrixRows(uint32_t opcode) {
    switch (opcode) {
        case sm::OP_M4x4: case sm::OP_M3x4: return 4;
        case sm::OP_M4x3: case sm::OP_M3x3: return 3;
        case sm::OP_M3x2: return 2;
        // Zero doubles as "not a matrix instruction", and translateInstruction() tests it that
        // way.
        default: return 0;
    }
}

// Components a matrix instruction can write: one per row.
uint8_t matrixMask(uint32_t opcode) { return uint8_t((1u << matrixRows(opcode)) - 1); }

// The components of source `index`, before its swizzle, that an operation
// writing `mask` reads.
uint8_t positionsRead(Operation operation, int index, uint8_t mask, uint8_t textureFlags) {
    // The result names positions, not components: the caller still maps it through the swizzle.
    // For rcp r0, r1.x the token's swizzle is xxxx, so position w (0x8) selects x and only r1.x
    // counts as read.
    switch (operation) {
        case Operation::Rcp: case Operation::Rsq: case Operation::Exp: case Operation::ExpLegacy:
        case Operation::Log: case Operation::Pow:
            return 0x8;
        case Operation::SinCos: case Operation::Sgn:
            // Sources 1 and 2 contribute no reads, so a temporary named there is not put on the
            // clear list on their account.
            return index == 0 ? (operation == Operation::Sgn ? mask : 0x8) : 0;  // scratch operands
        case Operation::Dp3: case Operation::Crs: case Operation::MatrixDp3:
            return 0x7;
        case Operation::Dp2Add:
            // The first two sources feed a two-component dot product; the third is a scalar taken
            // from the w position.
            return index < 2 ? 0x3 : 0x8;
        case Operation::Lit:
            // x, y and w: lit takes the two dot products from x and y and the exponent from w, and
            // ignores z.
            return 0xB;
        case Operation::Dst:
            // dst multiplies the y components, passes z from the first source and w from the
            // second: 0x6 is y and z, 0xA is y and w.
            return index == 0 ? 0x6 : 0xA;
        case Operation::Texld:
            // For texld the flags hold just the project or bias control at this point. The sampler
            // follows in the stream, so translateInstruction() adds z afterwards for cube and
            // volume samplers.
            return texldRowsRead(textureFlags);
        case Operation::Texldd:  // coordinates and both gradients: (x, y), or (x, y, z)
            return texldRowsRead(uint8_t(textureFlags & ~kTexldControls));
        case Operation::Dp4: case Operation::MatrixDp4: case Operation::Nrm:
            return 0xF;
        default:  // component by component
            return mask;
    }
}

// The modifier as absolute value, scale, bias and negation.
bool decodeModifier(uint32_t modifier, SourceOperand* s) {
    // The sign bit of an IEEE single. 0x7FFFFFFF below is its complement, which keeps everything
    // but the sign.
    const int32_t sign = int32_t(0x80000000u);
    switch (modifier) {
        // Returns before `modified` is set, so a plain source stays marked as needing no
        // arithmetic.
        case sm::SRCMOD_NONE: return true;
        case sm::SRCMOD_NEG: s->negate = sign; break;
        case sm::SRCMOD_BIAS: s->bias = -0.5f; break;
        case sm::SRCMOD_BIASNEG: s->bias = -0.5f; s->negate = sign; break;
        // Scale applies before bias, giving 2x - 1: an input of 0.75 becomes 0.5, and 0 becomes
        // -1.
        case sm::SRCMOD_SIGN: s->scale = 2.0f; s->bias = -1.0f; break;
        case sm::SRCMOD_SIGNNEG: s->scale = 2.0f; s->bias = -1.0f; s->negate = sign; break;
        // 1 - x written as scale and bias: 0.25 becomes -0.25 + 1 = 0.75.
        case sm::SRCMOD_COMP: s->scale = -1.0f; s->bias = 1.0f; break;
        case sm::SRCMOD_X2: s->scale = 2.0f; break;
        case sm::SRCMOD_X2NEG: s->scale = 2.0f; s->negate = sign; break;
        case sm::SRCMOD_ABS: s->absMask = 0x7FFFFFFF; break;
        case sm::SRCMOD_ABSNEG: s->absMask = 0x7FFFFFFF; s->negate = sign; break;
        default: return false;  // the ps_1_4 divides and the boolean not
    }
    // Reached by all the accepted modifiers except SRCMOD_NONE.
    s->modified = true;
    return true;
}

// Holds the state for one stream. translate() reads the version, feeds instructions through
// translateInstruction() in stream order, then lets finish() place the constants. The program is
// moved out on success, so an object serves for a single call.
class Translator {
public:
    Translator(const uint32_t* tokens, size_t maxTokens, std::string* error)
        : tokens_(tokens), maxTokens_(maxTokens), error_(error) {}

    ShaderProgramPtr translate();

private:
    // The format string is argument 2 because the implicit `this` counts as argument 1.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool readVersion();
    bool translateInstruction(uint32_t token, size_t first, size_t end);
    bool nextParameter(uint32_t* parameter);
    bool declare(size_t first);
    bool define(size_t first);
    bool readDestination(uint32_t opcode, Instruction* instruction);
    bool readSource(Instruction* instruction, int index, int rowOffset, uint32_t parameter);
    bool readSampler(Instruction* instruction);
    void noteRead(uint32_t number, uint8_t components);
    void noteSourceRead(uint32_t type, uint32_t number, uint8_t components);
    void finish();
    const char* versionName() const;

    // Borrowed from the caller and read throughout translation; the program gets its own copy once
    // the end token is found.
    const uint32_t* tokens_;
    size_t maxTokens_;
    // May be null, in which case the failure text is dropped.
    std::string* error_;
    // Filled as the stream is read. After a failure it is left half built and dies with the
    // translator, so no caller sees it.
    ShaderProgramPtr program_{new ShaderProgram};
    Limits limits_{};
    uint32_t major_ = 0;
    uint32_t minor_ = 0;

    // The instruction being read: its token position and parameter cursor.
    size_t instructionStart_ = 0;
    // Index into tokens_ of the next parameter to read.
    size_t cursor_ = 0;
    // One past the last parameter of the current instruction. translate() has checked that it lies
    // within the stream.
    size_t end_ = 0;
    // Null during dcl and def, which have no entry in the opcode table; nextParameter() then uses
    // a generic name in its message.
    const OpcodeInfo* opcode_ = nullptr;

    // Declared inputs and samplers; components of temporaries written so far.
    uint32_t declaredInputs_ = 0;
    // Bit n stands for t#n, as in the masks for inputs and samplers. Reads are checked against
    // these masks, so a dcl must come before the first use.
    uint32_t declaredTextures_ = 0;
    uint32_t declaredSamplers_ = 0;
    uint8_t samplerTypes_[kMaxSamplers] = {};  // per sampler: kTexldCube, kTexldVolume or 0 (2D)
    // Four-bit component mask per temporary, gathered in stream order.
    uint8_t writtenTemps_[kTempRegisters] = {};
    // Keeps a register from entering the program's clear list twice.
    bool tempCleared_[kTempRegisters] = {};
    // Set once a source uses a0. The constant index is then unknown until run time, so finish()
    // counts the whole constant range as read.
    bool usesRelative_ = false;

    // Constant sources waiting for their place: a def may follow the read.
    struct PendingConstant {
        // Index the instruction will have in program_->instructions; it is recorded before the
        // instruction is appended.
        size_t instruction;
        // Slot in the instruction's sources, which for the later rows of a matrix differs from the
        // parameter's position in the stream.
        int source;
        int constant;
    };
    std::vector<PendingConstant> pendingConstants_;
    // For each constant register, the index of its def'd value in program_->definitions, or -1 if
    // it has no def.
    std::vector<int16_t> definitionIndex_ = std::vector<int16_t>(kVertexConstants, -1);
};

// The result is false in all cases, so a caller can format the message and leave in one statement.
// Text beyond 255 characters is cut off.
bool Translator::fail(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (error_) *error_ = buffer;
    return false;
}

const char* Translator::versionName() const {
    // Needs no look at the major version: readVersion() lets pixel programs through with major
    // version 2 only.
    if (program_->pixel) return minor_ == 0 ? "ps_2_0" : "ps_2_x";
    if (major_ == 1) return "vs_1_1";
    return minor_ == 0 ? "vs_2_0" : "vs_2_x";
}

// Must run first: it sets the stage, the version and the limits that all later register checks
// depend on.
bool Translator::readVersion() {
    if (!tokens_ || maxTokens_ == 0) return fail("empty token stream");
    uint32_t version = tokens_[0];
    // The upper half gives the stage, the two low bytes the version: 0xFFFE0101 splits into kind
    // 0xFFFE0000, major 1 and minor 1, a vs_1_1 program.
    uint32_t kind = version & 0xFFFF0000u;
    major_ = (version >> 8) & 0xFF;
    minor_ = version & 0xFF;
    if (kind != sm::VERSION_VERTEX && kind != sm::VERSION_PIXEL)
        return fail("not a shader version token: 0x%08X", version);
    program_->pixel = kind == sm::VERSION_PIXEL;
    program_->version = version & 0xFFFF;
    // Shader model 2.x streams carry minor version 1 in their version token.
    if (program_->pixel) {
        if (major_ != 2 || minor_ > 1)
            return fail("unsupported pixel shader version %u.%u", major_, minor_);
        // The two pixel versions differ here in their temporaries alone. The last entry is 0
        // because pixel programs have no texture coordinate outputs.
        limits_ = {minor_ == 0 ? kTempRegisters20 : kTempRegisters, kColorRegisters, kPixelConstants20,
                   kTexcoordRegisters, kMaxSamplers, kColorOutputs, 0};
    } else {
        bool supported = (major_ == 1 && minor_ == 1) || (major_ == 2 && minor_ <= 1);
        if (!supported) return fail("unsupported vertex shader version %u.%u", major_, minor_);
        // Texture and sampler counts are 0: the code that consults them first tests for a pixel
        // program or runs for pixel-only opcodes.
        limits_ = {major_ == 2 && minor_ == 1 ? kTempRegisters : kTempRegisters20, kMaxVertexInputs, kVertexConstants,
                   0, 0, kColorRegisters, kTexcoordRegisters};
    }
    return true;
}

bool Translator::nextParameter(uint32_t* parameter) {
    // Bounded by the current instruction rather than the stream, so a short instruction cannot
    // swallow the tokens of the next one.
    if (cursor_ >= end_)
        return fail("%s at token %zu has too few parameters", opcode_ ? opcode_->name : "instruction",
                    instructionStart_);
    *parameter = tokens_[cursor_++];
    // Parameter tokens have bit 31 set and instruction tokens have it clear. The four floats of a
    // def are raw values whose top bit is their sign, so define() does not read them through here.
    if (!(*parameter & 0x80000000u))
        return fail("token %zu is not a parameter token", cursor_ - 1);
    return true;
}

// Tracks reads of temporary components that nothing has written yet: such
// registers are cleared before every run.
void Translator::noteRead(uint32_t number, uint8_t components) {
    // Reading x and y (0x3) when only x (0x1) was written leaves 0x2, so the register goes on the
    // list. The number indexes both arrays, so it must already have passed the limit check.
    if (!(components & ~writtenTemps_[number]) || tempCleared_[number]) return;
    tempCleared_[number] = true;
    program_->clearedRegisters.push_back(uint16_t(number));
}

// Records the components a source reads: temporaries for the registers read
// before they are written, and the pixel inputs so that the pixel stage
// interpolates only these. Sources were checked against the register
// limits before this.
void Translator::noteSourceRead(uint32_t type, uint32_t number, uint8_t components) {
    // Constants, vertex inputs and other types fall through both tests and leave no record.
    PixelProgramInfo& info = program_->pixelInfo;
    if (type == sm::REG_TEMP) {
        noteRead(number, components);
    } else if (program_->pixel && type == sm::REG_INPUT && number < std::size(info.colorReads)) {
        info.colorReads[number] |= components;
    } else if (program_->pixel && type == sm::REG_TEXTURE && number < std::size(info.texcoordReads)) {
        info.texcoordReads[number] |= components;
    }
}

// Parses the two parameters of a dcl, a description and a register, and records what later reads
// may use. No instruction is emitted.
bool Translator::declare(size_t first) {
    cursor_ = first;
    uint32_t description = 0, reg = 0;
    if (!nextParameter(&description) || !nextParameter(&reg)) return false;
    uint32_t type = sm::registerTypeOf(reg);
    uint32_t number = sm::registerNumberOf(reg);
    if (type == sm::REG_INPUT) {
        // The limit check comes before the shift below, because a shift by 32 or more would be
        // undefined.
        if (int(number) >= limits_.inputs)
            return fail("dcl of input register v%u beyond v%d", number, limits_.inputs - 1);
        // A repeat is refused because each vertex dcl appends an entry to info.inputs. With
        // duplicates barred, inputCount cannot exceed the number of input registers.
        if (declaredInputs_ & (1u << number)) return fail("input register v%u declared twice", number);
        declaredInputs_ |= 1u << number;
        if (program_->pixel) {
            program_->pixelInfo.colorInputs |= 1u << number;
        } else {
            VertexProgramInfo& info = program_->vertexInfo;
            // Ties the register number to its usage and usage index. Entries stand in declaration
            // order, not register order.
            info.inputs[info.inputCount++] = {uint8_t(number), uint8_t(sm::dclUsageOf(description)),
                                              uint8_t(sm::dclUsageIndexOf(description))};
        }
        return true;
    }
    if (program_->pixel && type == sm::REG_TEXTURE) {
        if (int(number) >= limits_.textures)
            return fail("dcl of texture register t%u beyond t%d", number, limits_.textures - 1);
        // Repeating a t# dcl merely sets the same bit again, so it is accepted.
        declaredTextures_ |= 1u << number;
        program_->pixelInfo.texcoordInputs |= 1u << number;
        return true;
    }
    if (program_->pixel && type == sm::REG_SAMPLER) {
        if (int(number) >= limits_.samplers)
            return fail("dcl of sampler s%u beyond s%d", number, limits_.samplers - 1);
        uint32_t textureType = sm::dclTextureTypeOf(description);
        if (textureType != sm::TEXTURE_2D && textureType != sm::TEXTURE_CUBE && textureType != sm::TEXTURE_VOLUME)
            return fail("sampler s%u: unknown texture type %u", number, textureType);
        // Stored as a texld flag rather than a texture type, so it can be merged directly into an
        // instruction's textureFlags. If a sampler is declared twice, the later type holds for the
        // instructions after it.
        samplerTypes_[number] = textureType == sm::TEXTURE_CUBE     ? kTexldCube
                                : textureType == sm::TEXTURE_VOLUME ? kTexldVolume
                                                                    : 0;
        declaredSamplers_ |= 1u << number;
        program_->pixelInfo.samplers |= 1u << number;
        return true;
    }
    return fail("dcl at token %zu declares a register type %u that %s cannot declare",
                instructionStart_, type, versionName());
}

// Stores a def's four values. It does not touch instructions that read the register; finish()
// links them once all defs are known.
bool Translator::define(size_t first) {
    cursor_ = first;
    uint32_t reg = 0;
    if (!nextParameter(&reg)) return false;
    uint32_t type = sm::registerTypeOf(reg);
    uint32_t number = sm::registerNumberOf(reg);
    if (type != sm::REG_CONST || int(number) >= limits_.constants)
        return fail("def at token %zu must name a constant c0-c%d", instructionStart_,
                    limits_.constants - 1);
    // The values bypass nextParameter(), so their presence is checked here in one step.
    if (cursor_ + 4 > end_) return fail("def at token %zu is truncated", instructionStart_);
    Lanes4 value;
    for (int c = 0; c < 4; ++c) {
        float f;
        // Copies the bits unchanged; converting the integer would give a different number.
        memcpy(&f, &tokens_[cursor_++], sizeof f);
        // The value is repeated across the lanes so that a def'd constant has the same layout as
        // any other operand row.
        for (int lane = 0; lane < kLanes; ++lane) value.v[c][lane] = f;
    }
    // A later def of the same register replaces the earlier one.
    if (definitionIndex_[number] >= 0) {
        program_->definitions[definitionIndex_[number]] = value;
    } else {
        // Taken before the push, so the old size is the new element's index. A register adds at
        // most one entry, which keeps the index below kVertexConstants.
        definitionIndex_[number] = int16_t(program_->definitions.size());
        program_->definitions.push_back(value);
    }
    return true;
}

// Decodes the token at the cursor and picks the area and offset to write. It may also change the
// operation, and it records the outputs used in the program info.
bool Translator::readDestination(uint32_t opcode, Instruction* instruction) {
    uint32_t param = 0;
    if (!nextParameter(&param)) return false;
    uint32_t type = sm::registerTypeOf(param);
    uint32_t number = sm::registerNumberOf(param);
    DestinationOperand& d = instruction->destination;
    d.mask = uint8_t(sm::writeMaskOf(param));
    d.saturate = (sm::resultModifiersOf(param) & sm::RESMOD_SATURATE) != 0;
    d.shift = int8_t(sm::resultShiftOf(param));
    // The shift is a power of two: 1 gives a factor of 2, -1 gives 0.5, and 0 leaves the result
    // unscaled.
    d.scale = ldexpf(1.0f, d.shift);
    if (sm::isRelative(param))
        return fail("%s at token %zu: relative addressing of a destination is not supported",
                    opcode_->name, instructionStart_);
    // Also guarantees a nonzero mask for the bit scan in the depth output case below.
    if (d.mask == 0) return fail("%s at token %zu writes no component", opcode_->name, instructionStart_);

    // The stage has to be tested as well, because the Direct3D 9 token format uses the same type
    // number for address registers and pixel texture registers.
    bool toAddress = !program_->pixel && type == sm::REG_ADDR;
    if (opcode == sm::OP_MOVA && !toAddress)
        return fail("mova at token %zu must write a0", instructionStart_);
    if (toAddress) {
        if (number != 0 || (opcode != sm::OP_MOV && opcode != sm::OP_MOVA))
            return fail("%s at token %zu cannot write address register a%u", opcode_->name,
                        instructionStart_, number);
        // A plain mov to a0 becomes the address operation here, so mov and mova run the same way
        // afterwards.
        instruction->operation = Operation::MovAddress;
        d.area = AREA_FILE;
        d.offset = offsetOf(kAddressRegister);
        return true;
    }
    if (type == sm::REG_TEMP) {
        // Also keeps the number within writtenTemps_ and tempCleared_, which are indexed below.
        if (int(number) >= limits_.temps)
            return fail("temporary register r%u beyond r%d", number, limits_.temps - 1);
        d.area = AREA_FILE;
        d.offset = offsetOf(int(number));
        // texkill reads its operand rather than writing it.
        if (opcode == sm::OP_TEXKILL) noteRead(number, d.mask);
        else writtenTemps_[number] |= d.mask;
        return true;
    }
    if (program_->pixel) {
        if (type == sm::REG_TEXTURE && opcode == sm::OP_TEXKILL) {
            // The limit is tested first so that the shift stays in range.
            if (int(number) >= limits_.textures || !(declaredTextures_ & (1u << number)))
                return fail("texkill at token %zu reads undeclared texture register t%u",
                            instructionStart_, number);
            d.area = AREA_INPUTS;
            d.offset = kTexcoordInOffset + number * kRegisterFloats;
            // texkill bypasses readSource(), so its read of the coordinates is noted here;
            // otherwise those components would not be marked for interpolation.
            program_->pixelInfo.texcoordReads[number] |= d.mask;
            return true;
        }
        // Stops texkill from falling through to the output registers below, where its operand
        // would be treated as a write.
        if (opcode == sm::OP_TEXKILL)
            return fail("texkill at token %zu must name r# or t#", instructionStart_);
        if (type == sm::REG_COLOROUT) {
            if (int(number) >= limits_.colorOutputs)
                return fail("colour output oC%u beyond oC%d", number, limits_.colorOutputs - 1);
            d.area = AREA_OUTPUTS;
            d.offset = kPixelColorOffset + number * kRegisterFloats;
            program_->pixelInfo.colorOutputs |= 1u << number;
            return true;
        }
        if (type == sm::REG_DEPTHOUT) {
            if (number != 0) return fail("depth output oDepth%u does not exist", number);
            // oDepth is one scalar per lane: it takes the first written component.
            int first = __builtin_ctz(d.mask);
            d.area = AREA_OUTPUTS;
            // Moves the base back so that the chosen row lands on the depth field. For mask 0x4,
            // first is 2 and the base is kDepthOffset - 2 * kLanes; row 2 then adds 2 * kLanes and
            // ends at kDepthOffset.
            d.offset = kDepthOffset - uint32_t(first) * kLanes;
            d.mask = uint8_t(1u << first);
            program_->pixelInfo.writesDepth = true;
            return true;
        }
    } else {
        if (type == sm::REG_RASTOUT) {
            // Point size is the highest valid number, so what passes here is position, fog or
            // point size.
            if (number > sm::RASTOUT_POINT_SIZE)
                return fail("rasteriser output %u does not exist", number);
            if (number == sm::RASTOUT_POINT_SIZE) {
                d.area = AREA_OUTPUTS;
                d.offset = kPointSizeOffset;
                program_->vertexInfo.writesPointSize = true;
                return true;
            }
            if (number == sm::RASTOUT_FOG) {
                d.area = AREA_OUTPUTS;
                d.offset = kFogOffset;
                program_->vertexInfo.writesFog = true;
                return true;
            }
            // What remains after point size and fog is the position.
            d.area = AREA_OUTPUTS;
            d.offset = kPositionOffset;
            return true;
        }
        if (type == sm::REG_ATTROUT) {
            if (int(number) >= limits_.colorOutputs)
                return fail("colour output oD%u beyond oD%d", number, limits_.colorOutputs - 1);
            d.area = AREA_OUTPUTS;
            d.offset = kVertexColorOffset + number * kRegisterFloats;
            // Vertex colours are clamped to [0, 1] on output.
            d.saturate = true;
            // Recorded per register, without regard to which components are written.
            program_->vertexInfo.colorOutputs |= 1u << number;
            return true;
        }
        if (type == sm::REG_TEXCRDOUT) {
            if (int(number) >= limits_.texcoordOutputs)
                return fail("texture coordinate output oT%u beyond oT%d", number,
                            limits_.texcoordOutputs - 1);
            d.area = AREA_OUTPUTS;
            d.offset = kTexcoordOutOffset + number * kRegisterFloats;
            program_->vertexInfo.texcoordOutputs |= 1u << number;
            return true;
        }
    }
    return fail("%s at token %zu: register type %u cannot be written in %s", opcode_->name,
                instructionStart_, type, versionName());
}

// Reads source `index`; rowOffset selects the row of a matrix (0 for others).
bool Translator::readSource(Instruction* instruction, int index, int rowOffset, uint32_t param) {
    uint32_t type = sm::registerTypeOf(param);
    // The row is added before the limit checks, so they cover matrix rows too: a matrix at c4
    // reads c6 for row 2.
    uint32_t number = sm::registerNumberOf(param) + uint32_t(rowOffset);
    uint32_t modifier = sm::sourceModifierOf(param);
    SourceOperand& s = instruction->sources[index];
    if (!decodeModifier(modifier, &s))
        return fail("%s at token %zu: source modifier %u is not supported", opcode_->name,
                    instructionStart_, modifier);
    uint32_t swizzleRows[4];
    // Component 2 (z) becomes 2 * kLanes, the distance of its row from the start of a register.
    for (int c = 0; c < 4; ++c) swizzleRows[c] = sm::swizzleComponent(param, c) * kLanes;

    // Stays 0 for a directly addressed constant, whose register is placed later by finish().
    uint32_t base = 0;
    if (sm::isRelative(param)) {
        if (type != sm::REG_CONST || program_->pixel)
            return fail("%s at token %zu: relative addressing is supported on vertex constants only",
                        opcode_->name, instructionStart_);
        // Version 1 has no address token and always indexes with a0.x, component 0.
        uint8_t component = 0;
        if (major_ >= 2) {
            // From 2.0 on, the address register follows as its own token; on a
            // matrix row it was read with the first row.
            if (rowOffset == 0) {
                uint32_t address = 0;
                if (!nextParameter(&address)) return false;
                if (sm::registerTypeOf(address) != sm::REG_ADDR || sm::registerNumberOf(address) != 0)
                    return fail("%s at token %zu: relative addressing must use a0", opcode_->name,
                                instructionStart_);
                component = uint8_t(sm::swizzleComponent(address, 0));
            } else {
                // Takes the component from the entry added for the previous row, so all rows of
                // the matrix share the one address token.
                component = instruction->relative[instruction->relativeCount - 1].addressComponent;
            }
        }
        // Checks the fixed part of the index; the value in a0 is not known during translation.
        if (int(number) >= limits_.constants)
            return fail("constant c%u beyond c%d", number, limits_.constants - 1);
        // Every relative read of an instruction gets its own scratch register, which the operand
        // then reads like a temporary. A relatively addressed m3x3 matrix with no other relative
        // source takes slots 0, 1 and 2 after kFirstScratchRegister.
        uint8_t slot = uint8_t(kFirstScratchRegister + instruction->relativeCount);
        instruction->relative[instruction->relativeCount++] = {uint16_t(number), component, slot};
        usesRelative_ = true;
        s.area = AREA_FILE;
        base = offsetOf(slot);
    } else if (type == sm::REG_TEMP) {
        if (int(number) >= limits_.temps)
            return fail("temporary register r%u beyond r%d", number, limits_.temps - 1);
        s.area = AREA_FILE;
        base = offsetOf(int(number));
    } else if (type == sm::REG_CONST) {
        if (int(number) >= limits_.constants)
            return fail("constant c%u beyond c%d", number, limits_.constants - 1);
        // The current size is the index this instruction receives when it is appended. The area
        // stays unset until finish(), since a def for this register may still follow.
        pendingConstants_.push_back({program_->instructions.size(), index, int(number)});
    } else if (type == sm::REG_INPUT) {
        if (int(number) >= limits_.inputs || !(declaredInputs_ & (1u << number)))
            return fail("%s at token %zu reads undeclared input register v%u", opcode_->name,
                        instructionStart_, number);
        s.area = AREA_INPUTS;
        // A v# in a pixel program is a colour inside PixelInputs, while vertex inputs are plain
        // registers packed from offset 0.
        base = program_->pixel ? kPixelColorInOffset + number * kRegisterFloats
                               : number * kRegisterFloats;
    } else if (program_->pixel && type == sm::REG_TEXTURE) {
        if (int(number) >= limits_.textures || !(declaredTextures_ & (1u << number)))
            return fail("%s at token %zu reads undeclared texture register t%u", opcode_->name,
                        instructionStart_, number);
        s.area = AREA_INPUTS;
        base = kTexcoordInOffset + number * kRegisterFloats;
    } else {
        return fail("%s at token %zu: register type %u cannot be read in %s", opcode_->name,
                    instructionStart_, type, versionName());
    }
    // For r2.yyyy every row becomes offsetOf(2) + kLanes. A directly addressed constant gets the
    // swizzle part alone, and finish() adds the register.
    for (int c = 0; c < 4; ++c) s.row[c] = base + swizzleRows[c];
    return true;
}

// Reads the sampler token of texld and texldd. Requiring a dcl ensures that samplerTypes_ holds a
// declared type for the sampler.
bool Translator::readSampler(Instruction* instruction) {
    uint32_t param = 0;
    if (!nextParameter(&param)) return false;
    uint32_t number = sm::registerNumberOf(param);
    if (sm::registerTypeOf(param) != sm::REG_SAMPLER)
        return fail("%s at token %zu: the second source must be a sampler", opcode_->name, instructionStart_);
    if (int(number) >= limits_.samplers || !(declaredSamplers_ & (1u << number)))
        return fail("%s at token %zu uses undeclared sampler s%u", opcode_->name, instructionStart_, number);
    instruction->sampler = uint8_t(number);
    return true;
}

// Handles one instruction whose parameters are tokens first to end - 1. Sources are decoded first,
// then the cursor goes back for the destination. The instruction is appended only after all checks
// have passed.
bool Translator::translateInstruction(uint32_t token, size_t first, size_t end) {
    uint32_t opcode = sm::opcodeOf(token);
    cursor_ = first;
    end_ = end;
    if (opcode == sm::OP_DCL) {
        if (!declare(first)) return false;
        // Leftover parameters mean the length field and the content disagree, so they are an error
        // rather than skipped.
        return cursor_ == end_ || fail("dcl at token %zu has extra parameters", instructionStart_);
    }
    if (opcode == sm::OP_DEF) {
        if (!define(first)) return false;
        return cursor_ == end_ || fail("def at token %zu has extra parameters", instructionStart_);
    }

    opcode_ = findOpcode(opcode);
    if (!opcode_) return fail("unknown or unsupported opcode %u at token %zu", opcode, instructionStart_);
    if ((opcode_->vertexOnly && program_->pixel) || (opcode_->pixelOnly && !program_->pixel))
        return fail("%s is not available in %s", opcode_->name, versionName());
    // Pixel versions here all have major version 2, so minor version 0 identifies ps_2_0.
    if (needsGradients(opcode) && minor_ == 0)
        return fail("%s is not available in %s", opcode_->name, versionName());
    // Emits nothing; translate() steps over the instruction by its length.
    if (opcode == sm::OP_NOP) return true;

    Instruction instruction;
    instruction.operation = opcode_->operation;
    // Of the exponential opcodes, just the version 1 expp takes the legacy operation; from version
    // 2 on it is the same as exp.
    if (opcode == sm::OP_EXPP && major_ == 1) instruction.operation = Operation::ExpLegacy;
    if (opcode == sm::OP_TEXLDD && sm::controlsOf(token) != 0)
        return fail("texldd at token %zu has unknown controls %u", instructionStart_, sm::controlsOf(token));
    if (opcode == sm::OP_TEX) {
        uint32_t controls = sm::controlsOf(token);
        // Project and bias are accepted one at a time; a token with both set is refused.
        if (controls != 0 && controls != sm::TEXLD_PROJECT && controls != sm::TEXLD_BIAS)
            return fail("texld at token %zu has unknown controls %u", instructionStart_, controls);
        instruction.textureFlags = uint8_t(controls);
    }

    // Sources are read before the destination is counted as written, so that
    // an instruction reading its own destination sees the earlier value.
    uint32_t destinationToken = 0;
    // Read here for its write mask and to move past it; readDestination() decodes the token fully
    // later.
    if (!nextParameter(&destinationToken)) return false;
    int rows = matrixRows(opcode);
    // The table counts the sampler of texld as a source, but it is not a SourceOperand and is read
    // after the loop.
    int sourceCount = opcode == sm::OP_TEX ? 1 : opcode_->sources;
    uint8_t mask = uint8_t(sm::writeMaskOf(destinationToken));
    uint32_t firstSource = 0;
    // texldd: coordinates, sampler, then the x and y gradients.
    const bool gradients = opcode == sm::OP_TEXLDD;
    // The three SourceOperands are the coordinates and the two gradients. The sampler sits between
    // them in the stream and is read inside the loop.
    if (gradients) sourceCount = 3;
    for (int i = 0; i < sourceCount; ++i) {
        if (gradients && i == 1) {
            if (!readSampler(&instruction)) return false;
            // Set before the gradients are examined, so that positionsRead() includes their z for
            // cube and volume samplers.
            instruction.textureFlags = samplerTypes_[instruction.sampler];
        }
        uint32_t param = 0;
        if (!nextParameter(&param)) return false;
        // Kept because the sampler type, and with it the need for z, becomes known only after the
        // coordinates have been noted.
        if (i == 0) firstSource = param;
        if (!readSource(&instruction, i, 0, param)) return false;
        // Expands the single matrix parameter into one source per row. With m3x3 r0, r1, c4,
        // sources 0 to 3 become r1, c4, c5 and c6.
        for (int row = 1; rows && i == 1 && row < rows; ++row)
            if (!readSource(&instruction, row + 1, row, param)) return false;
        // Relative sources are constants, and noteSourceRead() tracks only temporaries and pixel
        // inputs.
        if (sm::isRelative(param)) continue;
        uint8_t positions = positionsRead(instruction.operation, i, mask, instruction.textureFlags);
        uint8_t components = 0;
        // Maps positions to real components: a write to xy from r1.zwww reads positions 0 and 1,
        // which select z and w, giving 0xC.
        for (int c = 0; c < 4; ++c)
            if (positions & (1u << c)) components |= uint8_t(1u << sm::swizzleComponent(param, c));
        // Matrix rows lie in consecutive registers and share one swizzle, so the same components
        // are noted for each of them.
        for (int row = 0; row < (rows && i == 1 ? rows : 1); ++row)
            noteSourceRead(sm::registerTypeOf(param), sm::registerNumberOf(param) + uint32_t(row),
                           components);
    }
    // For a matrix this is the vector plus its rows, 5 for m4x4, not the number of parameter
    // tokens.
    instruction.sourceCount = uint8_t(rows ? 1 + rows : sourceCount);
    // The coordinates were noted before the sampler was known. A nonzero flag means cube or
    // volume, so the component selected by the third swizzle position is added.
    if (gradients && instruction.textureFlags && !sm::isRelative(firstSource))
        noteSourceRead(sm::registerTypeOf(firstSource), sm::registerNumberOf(firstSource),
                       uint8_t(1u << sm::swizzleComponent(firstSource, 2)));
    if (opcode == sm::OP_TEX) {
        if (!readSampler(&instruction)) return false;
        // Cube and volume samplers read z as well.
        const uint8_t type = samplerTypes_[instruction.sampler];
        // Merged rather than assigned, to keep the project or bias control set above.
        instruction.textureFlags |= type;
        if (type && !sm::isRelative(firstSource))
            noteSourceRead(sm::registerTypeOf(firstSource), sm::registerNumberOf(firstSource),
                           uint8_t(1u << sm::swizzleComponent(firstSource, 2)));
    }

    size_t sourcesEnd = cursor_;
    // Goes back to the destination token, which comes first in the stream but must take effect
    // last.
    cursor_ = first;
    if (!readDestination(opcode, &instruction)) return false;
    // Restores the position after the last source, so that the length check below compares the
    // whole instruction.
    cursor_ = sourcesEnd;
    // There is one result per row, so m3x2 with a full mask keeps only x and y.
    if (rows) instruction.destination.mask &= matrixMask(opcode);
    // A cross product yields x, y and z.
    if (opcode == sm::OP_CRS) instruction.destination.mask &= 0x7;
    // sincos yields the cosine in x and the sine in y.
    if (opcode == sm::OP_SINCOS) instruction.destination.mask &= 0x3;

    if (cursor_ != end_)
        return fail("%s at token %zu has %zu parameters, expected %zu", opcode_->name, instructionStart_,
                    end_ - first, cursor_ - first);
    // Appending last keeps the index stored in pendingConstants_ correct.
    program_->instructions.push_back(instruction);
    return true;
}

// Places the constants: def'd ones read the program's own broadcast values,
// the others get a file register that each run fills from the caller.
void Translator::finish() {
    ShaderProgram& p = *program_;
    // File register given to each constant, or -1 while it has none.
    std::vector<int> slotOf(kVertexConstants, -1);
    int nextSlot = kFirstConstantRegister;
    // Runs after the whole stream has been read, so a def applies to instructions before it as
    // well as after it.
    for (const PendingConstant& pending : pendingConstants_) {
        SourceOperand& s = p.instructions[pending.instruction].sources[pending.source];
        uint32_t base;
        int16_t definition = definitionIndex_[pending.constant];
        if (definition >= 0) {
            s.area = AREA_DEFINITIONS;
            base = uint32_t(definition) * kRegisterFloats;
        } else {
            // The first read allots the register and later reads share it. If c10 is read, then
            // c3, then c10 again, c10 gets kFirstConstantRegister and c3 the one after it.
            if (slotOf[pending.constant] < 0) {
                slotOf[pending.constant] = nextSlot++;
                p.constantSlots.push_back({uint16_t(pending.constant), uint16_t(slotOf[pending.constant])});
            }
            s.area = AREA_FILE;
            base = offsetOf(slotOf[pending.constant]);
        }
        // Adds to the swizzle offsets left by readSource(). This has to happen exactly once per
        // source, or the rows would point at another register.
        for (int c = 0; c < 4; ++c) s.row[c] += base;
    }
    p.constantLimit = limits_.constants;
    p.definitionOf = definitionIndex_;
    // One past the highest constant taken from the caller: direct reads of c3 and c10 give 11.
    // Def'd constants have no slot and do not raise it, while any relative read raises it to the
    // full limit.
    p.constantsRead = usesRelative_ ? p.constantLimit : 0;
    for (const ConstantSlot& slot : p.constantSlots) p.constantsRead = std::max(p.constantsRead, slot.constant + 1);
    // Gives a0 a defined value in a program that indexes constants before writing it.
    if (usesRelative_) p.clearedRegisters.push_back(uint16_t(kAddressRegister));
    if (p.pixel) {
        for (const Instruction& in : p.instructions)
            if (in.operation == Operation::Texkill) p.pixelInfo.usesKill = true;
    }
    // Comes last, when all operands have their final area and rows.
    buildSteps(p, true);
}

ShaderProgramPtr Translator::translate() {
    if (!readVersion()) return nullptr;
    // Token 0 is the version, which readVersion() has already checked.
    size_t pos = 1;
    for (;;) {
        if (pos >= maxTokens_) {
            fail("no end token within %zu tokens", maxTokens_);
            return nullptr;
        }
        uint32_t token = tokens_[pos];
        if (token == sm::END_TOKEN) break;
        instructionStart_ = pos;
        uint32_t opcode = sm::opcodeOf(token);
        if (opcode == sm::OP_COMMENT) {
            size_t length = sm::commentLengthOf(token);
            // pos is below maxTokens_ here, so the subtraction cannot wrap. With 10 tokens and a
            // comment at 4, a length of 5 just fits and 6 is refused.
            if (length >= maxTokens_ - pos) {
                fail("comment at token %zu runs past the end of the stream", pos);
                return nullptr;
            }
            pos += 1 + length;
            continue;
        }
        // Catches a stray parameter where an instruction should begin, for instance after a wrong
        // length field.
        if (token & 0x80000000u) {
            fail("token %zu is not an instruction token", pos);
            return nullptr;
        }
        // Bit 28 marks predication in the instruction token. Ignoring it would run the instruction
        // unconditionally.
        if (token & (1u << 28)) {
            fail("predicated instruction at token %zu is not supported", pos);
            return nullptr;
        }
        // Shader model 1 streams leave the length field 0: the opcode says
        // how many parameters follow (a0 relative addressing adds none).
        size_t length;
        if (major_ >= 2) {
            length = sm::lengthOf(token);
        } else if (opcode == sm::OP_DCL) {
            // The description and the register.
            length = 2;
        } else if (opcode == sm::OP_DEF) {
            // The register and its four values.
            length = 5;
        } else {
            const OpcodeInfo* info = findOpcode(opcode);
            if (!info) {
                fail("unknown or unsupported opcode %u at token %zu", opcode, pos);
                return nullptr;
            }
            // mad gives 1 + 3 = 4. Comparing this with the tokens actually read is left to
            // translateInstruction().
            length = (info->hasDestination ? 1 : 0) + info->sources;
        }
        // Guarantees that the parameters lie within the stream, which nextParameter() and define()
        // rely on when they check against end_ alone.
        if (length >= maxTokens_ - pos) {
            fail("instruction at token %zu is truncated", pos);
            return nullptr;
        }
        // Cleared so that an error in a dcl or def does not carry the name of the preceding
        // instruction.
        opcode_ = nullptr;
        if (!translateInstruction(token, pos + 1, pos + 1 + length)) return nullptr;
        pos += 1 + length;
    }
    // pos is at the end token, so the copy runs from the version token through the end token,
    // comments included.
    program_->tokens.assign(tokens_, tokens_ + pos + 1);
    finish();
    // The move is spelled out because program_ is a member, which a return statement would not
    // move by itself. It leaves the translator without a program.
    return std::move(program_);
}

}  // namespace

// Returns null on failure, with the reason in *error if that pointer is given. On success *error
// is left as it was, so the returned pointer is what tells the two apart.
ShaderProgramPtr translateShader(const uint32_t* tokens, size_t maxTokens, std::string* error) {
    Translator translator(tokens, maxTokens, error);
    return translator.translate();
}

}  // namespace swd3d

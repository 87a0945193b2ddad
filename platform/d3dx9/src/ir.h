// The intermediate form between lowering and code generation: a line of
// vector instructions over virtual registers. Control flow is mostly gone by
// then (branches are flattened, loops unrolled, functions inlined), so every
// virtual register component is written once, except in the regions of
// static flow vs_2_0 keeps (rep bodies and branches on boolean uniforms).
#ifndef VELMORA_D3DX9_IR_H
#define VELMORA_D3DX9_IR_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "types.h"

namespace hlsl {

enum class File : uint8_t {
    None,
    Temp,     // a virtual register: id
    Input,    // a program input: id indexes Module::inputs
    Uniform,  // a uniform variable: id indexes Module::uniforms, offset its register
    Literal,  // immediate values in Src::lits (sources only)
    Sampler,  // a sampler: id indexes Module::samplers, offset the array element
    Output,   // a program output: id indexes Module::outputs (destinations only)
    Const,    // after constant allocation: the constant register c[id]
    Texture,  // a texture object (values only): id indexes Module::textures
    Address,  // the address register a0 (destinations only)
    IntUniform,  // a uniform's integer register (rep): id indexes Module::uniforms
    IntConst,    // after constant allocation: the integer register i[id]
    BoolUniform,  // a uniform's boolean register (if): id indexes Module::uniforms
    BoolConst,    // after constant allocation: the boolean register b[id]
};

struct Reg {
    File file = File::None;
    uint32_t id = 0;
    uint32_t offset = 0;
    // Relative addressing (vertex constants): the register is offset by the
    // value Module::addresses[rel] holds at run time; -1 when not relative.
    int32_t rel = -1;
    bool operator==(const Reg& o) const {
        return file == o.file && id == o.id && offset == o.offset && rel == o.rel;
    }
    bool operator!=(const Reg& o) const { return !(*this == o); }
};

enum class Op : uint8_t {
    Mov, Add, Mul, Mad, Dp3, Dp4, Dp2Add, Rcp, Rsq, Exp, Log, ExpP, LogP, Min, Max, Slt, Sge,
    Frc, Cmp, Lrp, Abs, Pow, Nrm, SinCos, Crs, Tex, TexProj, TexBias, TexKill,
    MovA,  // loads a0.x (mov in vs_1_1, mova from 2.0 on)
    // Static flow control (vs_2_0): the instructions between Rep and EndRep
    // run src[0] times (an IntUniform, or a Literal count that gets a defi
    // register). Inside, a register may be written on every pass.
    Rep, EndRep,
    // The instructions between If and Else (or EndIf) run when the boolean
    // register src[0] (a BoolUniform) is true, those between Else and EndIf
    // when it is false. The registers that carry variables out of them are
    // written before the If and on either side: with Rep, the code that
    // does not hold each lane written once.
    If, Else, EndIf,
    // ps_2_a's gradient instructions: dsx and dsy of each lane, and texldd
    // with src[0] the coordinates, src[1] the sampler and src[2], src[3] the
    // coordinates' steps along screen x and y.
    Dsx, Dsy, TexGrad,
};

// The texture reads (texld in its forms, and texldd).
inline bool isTextureRead(Op op) {
    return op == Op::Tex || op == Op::TexProj || op == Op::TexBias || op == Op::TexGrad;
}

// Whether an operation opens, divides or closes a region of static flow.
inline bool isFlowMarker(Op op) {
    return op == Op::Rep || op == Op::EndRep || op == Op::If || op == Op::Else || op == Op::EndIf;
}

// A source operand: a register read through a swizzle, maybe negated.
// swz[k] is the lane of the register that position k of the operand reads.
struct Src {
    Reg reg;
    std::array<uint8_t, 4> swz{{0, 1, 2, 3}};
    bool neg = false;
    std::array<float, 4> lits{{0, 0, 0, 0}};  // File::Literal: the value at each position
};

struct Inst {
    Op op = Op::Mov;
    Reg dst;
    uint8_t mask = 0xF;  // lanes of dst written
    bool sat = false;
    int nsrc = 0;
    Src src[4];
    uint8_t texDim = 2;  // texture reads: dimensions of the sampler (4 = cube)
    SourceLoc loc;
};

// Which positions of source s the instruction reads (a mask over positions).
uint8_t readPositions(const Inst& inst, int s);
// Whether an operation is applied lane by lane (position k feeds lane k).
bool isComponentwise(Op op);
// The number of sources of an operation.
int sourceCount(Op op);

// ps_2_0 sources read replicates (.x, .y, .z, .w), the identity and three
// rotations (.yzxw, .zxyw, .wzyx). Returns the full pattern a source's
// swizzle matches on the given positions, or null when it matches none;
// a replicate yields nullptr with *replicate set.
const uint8_t* ps20Swizzle(const Src& s, uint8_t positions, bool* replicate);
bool ps20SwizzleAllowed(const Src& s, uint8_t positions);

struct InputSlot {
    int usage = 0;       // sm::Usage
    int usageIndex = 0;
    bool pixelTexcoord = false;  // ps: t# (otherwise v# colour)
    int reg = 0;         // the register number once assigned
    bool used = false;
    // A pixel program input the target has no register for (the POSITION of
    // a vertex output structure reused as input): an error only if read.
    std::string unreadable;
    SourceLoc loc;
};

struct OutputSlot {
    int type = 0;        // sm::RegisterType of the output
    int number = 0;
    std::string semantic;
    SourceLoc loc;
};

struct UniformVar {
    std::string name;
    int registers = 0;       // registers the whole variable takes
    int fixedRegister = -1;  // register(cN), or -1
    SourceLoc loc;
    int order = 0;           // declaration order
    int usedSize = 0;        // 1 + the highest register offset read
    int assigned = -1;       // the first register, once allocated
    // Integer uniforms that count loops also take an integer register:
    // register(iN), or the lowest free one.
    int fixedIntRegister = -1;
    std::string otherRegister;  // the first register(iN) or register(bN) reservation, as written
    SourceLoc otherRegisterLoc;
    bool countsLoops = false;
    int intAssigned = -1;
    // Boolean uniforms that choose static branches take a boolean register:
    // register(bN), or the lowest free one.
    int fixedBoolRegister = -1;
    bool choosesBranches = false;
    int boolAssigned = -1;
    Type type;               // as declared (for the constant table)
    // The initialiser's value, one float a component in flattened order
    // (empty: none given).
    std::vector<float> defaults;
};

struct SamplerVar {
    std::string name;
    int count = 1;           // array elements (for a combined sampler: of the texture)
    int fixedRegister = -1;  // register(sN), or -1
    int dim = 2;
    int sampledDim = 0;      // the dimensions it was first sampled with
    SourceLoc loc;
    int order = 0;
    std::vector<bool> used;  // per element
    int assigned = -1;
    // A texture object sampled with a sampler object becomes a sampler of its
    // own, as the platform's compiler does for these targets.
    bool combined = false;
    int textureOrder = 0;
    uint32_t textureId = 0, samplerId = 0, samplerElement = 0;
    bool invalid = false;    // sampling a texture that holds no resource
};

struct TextureVar {
    std::string name;
    int count = 1;
    int order = 0;
};

// Literal constants placed in def registers.
struct DefConst {
    int reg = 0;
    std::array<float, 4> value{{0, 0, 0, 0}};
    uint8_t filled = 0;  // lanes in use
};

// Integer constants defined in the program (defi): the counts of loops
// whose count is a literal.
struct DefIntConst {
    int reg = 0;
    std::array<int, 4> value{{0, 0, 0, 0}};
};

struct Module {
    bool pixel = false;
    // The version the token stream carries: ps_2_a and ps_2_b are ps_2_x,
    // version 2.1.
    int major = 1, minor = 1;
    std::string profile = "vs_1_1";  // the target profile as named
    // What the profile allows beyond ps_2_0 (ps_2_a, ps_2_b): temporaries,
    // instruction slots (arithmetic and texture together), any swizzle,
    // dependent reads without limit.
    int temporaries = 12;
    bool extended = false;
    bool anySwizzle = false;
    Majority defaultMajority = Majority::ColumnMajor;  // matrices without row_major/column_major
    uint32_t flags = 0;                                // the compile flags (D3DXSHADER_*)
    std::vector<Inst> code;
    uint32_t tempCount = 0;  // virtual registers allocated
    std::vector<uint8_t> tempWidth;
    std::vector<InputSlot> inputs;
    std::vector<OutputSlot> outputs;
    std::vector<UniformVar> uniforms;
    std::vector<SamplerVar> samplers;
    std::vector<TextureVar> textures;
    std::vector<DefConst> defs;
    std::vector<DefIntConst> intDefs;
    // The values relative operands add to their register (one lane each).
    std::vector<Src> addresses;

    // Per instruction: the index of the Rep whose body holds it, or -1.
    std::vector<int> loopOf() const {
        std::vector<int> r(code.size(), -1);
        int open = -1;
        for (size_t i = 0; i < code.size(); ++i) {
            if (code[i].op == Op::Rep) open = int(i);
            r[i] = open;
            if (code[i].op == Op::EndRep) open = -1;
        }
        return r;
    }

    // Per instruction: the region of static flow it runs in, as the index of
    // the Rep, If or Else that opened it (the innermost), or -1 for code
    // that always runs; the markers themselves belong to the region around
    // them.
    std::vector<int> regionOf() const {
        std::vector<int> r(code.size(), -1);
        std::vector<int> open;
        for (size_t i = 0; i < code.size(); ++i) {
            const Op op = code[i].op;
            if (op == Op::EndRep || op == Op::EndIf || op == Op::Else)
                if (!open.empty()) open.pop_back();
            r[i] = open.empty() ? -1 : open.back();
            if (op == Op::Rep || op == Op::If || op == Op::Else) open.push_back(int(i));
        }
        return r;
    }
    bool hasFlow() const {
        for (const Inst& in : code)
            if (in.op == Op::Rep || in.op == Op::If) return true;
        return false;
    }

    uint32_t newTemp(int width) {
        tempWidth.push_back(uint8_t(width));
        return tempCount++;
    }
};

}  // namespace hlsl

#endif

// Running translated programs: one pass over the program's steps (see
// shader_program.h). Specialised steps compute one destination row, or one
// value for all of them, straight from their operands' rows; the others run
// their decoded instruction over the components of its write mask.
//
// A run may cover several batches of kLanes lanes, each with memory of its
// own: every step then runs over all of them before the next step, so the
// step's dispatch is paid once for the run.
//
// Results must be bit-identical for the same instructions and inputs
// wherever they run (the depth pre-pass and the shadow pass transform the same
// points), so every operation is a fixed sequence of IEEE operations, without
// fused multiply-adds, in the order the instruction set documents; a
// specialised step performs the very operations of its instruction.
#include <float.h>
#include <math.h>

#include <algorithm>

#include "sampler.h"
#include "shader_math.h"
#include "shader_program.h"
#include "shadercode/tokens.h"

namespace swd3d {
namespace {

// A function kept out of line in each processor version. Clang refuses
// noinline beside target_clones, and never inlines a function of several
// versions anyway.
#if defined(__clang__)
#define SWD3D_OUT_OF_LINE SWD3D_MULTIVERSION
#else
#define SWD3D_OUT_OF_LINE SWD3D_MULTIVERSION __attribute__((noinline))
#endif

// The memory of one batch of a run: where each area starts, for reading
// and writing.
struct Frame {
    const float* read[kAreaCount];
    float* write[kAreaCount];
    float* file;
};

// Component c of a source, after its swizzle and modifier.
SWD3D_INLINE vf8 fetch(const Frame& f, const SourceOperand& s, int c) {
    vf8 x = load8(f.read[s.area] + s.row[c]);
    if (!s.modified) return x;
    x = (vf8)((vi8)x & splati(s.absMask)) * splat(s.scale) + splat(s.bias);
    return (vf8)((vi8)x ^ splati(s.negate));
}

SWD3D_INLINE void write(const Frame& f, const DestinationOperand& d, const vf8 r[4]) {
    float* base = f.write[d.area] + d.offset;
    if (!d.shift && !d.saturate) {
        for (int c = 0; c < 4; ++c)
            if (d.mask & (1u << c)) store8(base + c * kLanes, r[c]);
        return;
    }
    const vf8 scale = splat(d.scale);
    for (int c = 0; c < 4; ++c) {
        if (!(d.mask & (1u << c))) continue;
        vf8 x = r[c];
        if (d.shift) x = x * scale;
        if (d.saturate) x = saturate(x);
        store8(base + c * kLanes, x);
    }
}

// Writes the same value to every component of the mask.
SWD3D_INLINE void writeScalar(const Frame& f, const DestinationOperand& d, vf8 x) {
    const vf8 r[4] = {x, x, x, x};
    write(f, d, r);
}

template <class Op>
SWD3D_INLINE void unary(const Frame& f, const Instruction& in, Op op) {
    vf8 r[4];  // only the components of the write mask are set and read
    for (int c = 0; c < 4; ++c)
        if (in.destination.mask & (1u << c)) r[c] = op(fetch(f, in.sources[0], c));
    write(f, in.destination, r);
}

template <class Op>
SWD3D_INLINE void binary(const Frame& f, const Instruction& in, Op op) {
    vf8 r[4];  // only the components of the write mask are set and read
    for (int c = 0; c < 4; ++c)
        if (in.destination.mask & (1u << c))
            r[c] = op(fetch(f, in.sources[0], c), fetch(f, in.sources[1], c));
    write(f, in.destination, r);
}

template <class Op>
SWD3D_INLINE void ternary(const Frame& f, const Instruction& in, Op op) {
    vf8 r[4];  // only the components of the write mask are set and read
    for (int c = 0; c < 4; ++c)
        if (in.destination.mask & (1u << c))
            r[c] = op(fetch(f, in.sources[0], c), fetch(f, in.sources[1], c),
                      fetch(f, in.sources[2], c));
    write(f, in.destination, r);
}

// Dot products add left to right: ((x*x' + y*y') + z*z') + w*w'.
SWD3D_INLINE vf8 dot3(const Frame& f, const SourceOperand& a, const SourceOperand& b) {
    vf8 sum = fetch(f, a, 0) * fetch(f, b, 0);
    sum = sum + fetch(f, a, 1) * fetch(f, b, 1);
    return sum + fetch(f, a, 2) * fetch(f, b, 2);
}
SWD3D_INLINE vf8 dot4(const Frame& f, const SourceOperand& a, const SourceOperand& b) {
    return dot3(f, a, b) + fetch(f, a, 3) * fetch(f, b, 3);
}

// Scalar instructions take their operand's w component, which a replicate
// swizzle (as the instruction set requires) makes the chosen one.
SWD3D_INLINE vf8 scalarSource(const Frame& f, const SourceOperand& s) { return fetch(f, s, 3); }

// The library functions run out of line: inlined into the instruction loop,
// their long sequences would make the compiler keep the loop's values in
// memory. Vectors travel by pointer so that every target agrees on the call.
SWD3D_OUT_OF_LINE void exp2Lanes(const vf8* x, vf8* r) { *r = exp2v(*x); }
SWD3D_OUT_OF_LINE void log2Lanes(const vf8* x, vf8* r) { *r = log2v(*x); }
SWD3D_OUT_OF_LINE void powLanes(const vf8* b, const vf8* e, vf8* r) {
    *r = powv(*b, *e);
}
SWD3D_OUT_OF_LINE void sinCosLanes(const vf8* x, vf8* c, vf8* s) {
    alignas(32) float v[kLanes];
    store8(v, *x);
    *c = lanesOf([&](int i) { return cosf(v[i]); });
    *s = lanesOf([&](int i) { return sinf(v[i]); });
}

SWD3D_INLINE vf8 exp2Of(vf8 x) {
    vf8 r;
    exp2Lanes(&x, &r);
    return r;
}
SWD3D_INLINE vf8 log2Of(vf8 x) {
    vf8 r;
    log2Lanes(&x, &r);
    return r;
}
SWD3D_INLINE vf8 powOf(vf8 base, vf8 exponent) {
    vf8 r;
    powLanes(&base, &exponent, &r);
    return r;
}

SWD3D_INLINE void executeLit(const Frame& f, const Instruction& in) {
    const SourceOperand& s = in.sources[0];
    vf8 x = fetch(f, s, 0), y = fetch(f, s, 1), power = fetch(f, s, 3);
    const float maxPower = 127.9961f;
    power = vmax(vmin(power, splat(maxPower)), splat(-maxPower));
    vi8 lit = x > splat(0.0f);
    vi8 specular = lit & (y > splat(0.0f));
    vf8 r[4] = {splat(1.0f), select(lit, x, splat(0.0f)), splat(0.0f), splat(1.0f)};
    if (in.destination.mask & 4) r[2] = select(specular, powOf(y, power), splat(0.0f));
    write(f, in.destination, r);
}

SWD3D_INLINE void executeSinCos(const Frame& f, const Instruction& in) {
    vf8 angle = scalarSource(f, in.sources[0]);
    vf8 r[4] = {splat(0.0f), splat(0.0f), splat(0.0f), splat(0.0f)};
    sinCosLanes(&angle, &r[0], &r[1]);
    write(f, in.destination, r);
}

// texld at (u, v), with w dividing them or biasing the level of detail as
// the instruction's controls say.
SWD3D_INLINE void sampleAt(const SamplerView* samplers, int stage, uint8_t textureFlags, vf8 u, vf8 v,
                           vf8 w, vf8 r[4]) {
    static const SamplerView kUnbound;
    const SamplerView& sampler = samplers ? samplers[stage] : kUnbound;
    if (textureFlags & sm::TEXLD_PROJECT) {
        u = u / w;
        v = v / w;
        sample2D(sampler, &u, &v, nullptr, r);
    } else if (textureFlags & sm::TEXLD_BIAS) {
        sample2D(sampler, &u, &v, &w, r);
    } else {
        sample2D(sampler, &u, &v, nullptr, r);
    }
}

SWD3D_INLINE void executeTexld(const Frame& f, const Instruction& in, const SamplerView* samplers) {
    const SourceOperand& s = in.sources[0];
    vf8 r[4];
    sampleAt(samplers, in.sampler, in.textureFlags, fetch(f, s, 0), fetch(f, s, 1),
             in.textureFlags ? fetch(f, s, 3) : splat(0.0f), r);
    write(f, in.destination, r);
}

// texkill: a lane dies when any component of its operand within the write
// mask is negative. Shader model 1 looked at x, y and z only; from ps_2_0 on
// the mask decides, which is how clip() of a four-component value kills on w.
SWD3D_INLINE uint32_t executeTexkill(const Frame& f, const Instruction& in) {
    const DestinationOperand& d = in.destination;
    const float* base = f.read[d.area] + d.offset;
    vi8 kill = splati(0);
    for (int c = 0; c < 4; ++c)
        if (d.mask & (1u << c)) kill = kill | (load8(base + c * kLanes) < splat(0.0f));
    alignas(32) int32_t lanes[kLanes];
    store8i(lanes, kill);
    uint32_t bits = 0;
    for (int i = 0; i < kLanes; ++i) bits |= uint32_t(lanes[i] & 1) << i;
    return bits;
}

// Gathers the relatively addressed constants of one instruction into its
// scratch registers: lane i reads c[a0.component[i] + index], and (0, 0, 0, 0)
// outside the constant file.
void gatherRelative(const Frame& f, const ShaderProgram& program, const Instruction& in,
                    const float (*constants)[4]) {
    const float* address = f.file + kAddressRegister * kRegisterFloats;
    for (int r = 0; r < in.relativeCount; ++r) {
        const RelativeRead& rel = in.relative[r];
        const float* a = address + rel.addressComponent * kLanes;
        float* out = f.file + rel.slot * kRegisterFloats;
        for (int i = 0; i < kLanes; ++i) {
            // a0 holds whole numbers; far out of range is simply outside.
            int index = a[i] >= -1024.0f && a[i] <= 1024.0f ? int(a[i]) + rel.index : -1;
            float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (index >= 0 && index < program.constantLimit) {
                int definition = program.definitionOf[index];
                for (int c = 0; c < 4; ++c)
                    value[c] = definition >= 0 ? program.definitions[definition].v[c][0]
                                              : constants[index][c];
            }
            for (int c = 0; c < 4; ++c) out[c * kLanes + i] = value[c];
        }
    }
}

// Fills the register file of a batch: the caller's constants broadcast to
// lanes, and zeros in registers read before they are written.
SWD3D_INLINE void prepareFile(const ShaderProgram& program, const float (*constants)[4], float* file) {
    for (const ConstantSlot& slot : program.constantSlots) {
        float* reg = file + slot.slot * kRegisterFloats;
        for (int c = 0; c < 4; ++c) store8(reg + c * kLanes, splat(constants[slot.constant][c]));
    }
    for (uint16_t reg : program.clearedRegisters)
        for (int c = 0; c < 4; ++c) store8(file + reg * kRegisterFloats + c * kLanes, splat(0.0f));
}

// Runs one decoded instruction in full; returns the lanes that texkill
// rejected. It serves the shapes no specialised step covers, which are rare
// in hot programs, so it stays out of line, out of the step loop's way.
SWD3D_OUT_OF_LINE
uint32_t executeInstruction(const ShaderProgram& program, const Frame& f, const Instruction& in,
                            const float (*constants)[4], const SamplerView* samplers) {
    if (in.relativeCount) gatherRelative(f, program, in, constants);
    const DestinationOperand& d = in.destination;
    uint32_t killed = 0;
    switch (in.operation) {
        case Operation::Mov:
            unary(f, in, [](vf8 a) { return a; });
            break;
        case Operation::MovAddress:
            unary(f, in, [](vf8 a) { return vfloor(a + splat(0.5f)); });
            break;
        case Operation::Add:
            binary(f, in, [](vf8 a, vf8 b) { return a + b; });
            break;
        case Operation::Sub:
            binary(f, in, [](vf8 a, vf8 b) { return a - b; });
            break;
        case Operation::Mul:
            binary(f, in, [](vf8 a, vf8 b) { return a * b; });
            break;
        case Operation::Mad:
            ternary(f, in, [](vf8 a, vf8 b, vf8 c) { return a * b + c; });
            break;
        case Operation::Min:
            binary(f, in, [](vf8 a, vf8 b) { return vmin(a, b); });
            break;
        case Operation::Max:
            binary(f, in, [](vf8 a, vf8 b) { return vmax(a, b); });
            break;
        case Operation::Slt:
            binary(f, in, [](vf8 a, vf8 b) { return select(a < b, splat(1.0f), splat(0.0f)); });
            break;
        case Operation::Sge:
            binary(f, in, [](vf8 a, vf8 b) { return select(a >= b, splat(1.0f), splat(0.0f)); });
            break;
        case Operation::Lrp:
            ternary(f, in, [](vf8 a, vf8 b, vf8 c) { return a * (b - c) + c; });
            break;
        case Operation::Cmp:
            ternary(f, in, [](vf8 a, vf8 b, vf8 c) { return select(a >= splat(0.0f), b, c); });
            break;
        case Operation::Frc:
            unary(f, in, [](vf8 a) { return a - vfloor(a); });
            break;
        case Operation::Abs:
            unary(f, in, [](vf8 a) { return vabs(a); });
            break;
        case Operation::Sgn:
            unary(f, in, [](vf8 a) {
                return select(a > splat(0.0f), splat(1.0f),
                              select(a < splat(0.0f), splat(-1.0f), splat(0.0f)));
            });
            break;
        case Operation::Rcp:
            writeScalar(f, d, splat(1.0f) / scalarSource(f, in.sources[0]));
            break;
        case Operation::Rsq:
            writeScalar(f, d, splat(1.0f) / vsqrt(vabs(scalarSource(f, in.sources[0]))));
            break;
        case Operation::Exp:
            writeScalar(f, d, exp2Of(scalarSource(f, in.sources[0])));
            break;
        case Operation::ExpLegacy: {
            vf8 x = scalarSource(f, in.sources[0]);
            vf8 whole = vfloor(x);
            const vf8 r[4] = {exp2Of(whole), x - whole, exp2Of(x), splat(1.0f)};
            write(f, d, r);
            break;
        }
        case Operation::Log:
            writeScalar(f, d, log2Of(scalarSource(f, in.sources[0])));
            break;
        case Operation::Pow:
            writeScalar(f, d, powOf(vabs(scalarSource(f, in.sources[0])),
                                   scalarSource(f, in.sources[1])));
            break;
        case Operation::Dp3:
            writeScalar(f, d, dot3(f, in.sources[0], in.sources[1]));
            break;
        case Operation::Dp4:
            writeScalar(f, d, dot4(f, in.sources[0], in.sources[1]));
            break;
        case Operation::Dp2Add: {
            vf8 sum = fetch(f, in.sources[0], 0) * fetch(f, in.sources[1], 0);
            sum = sum + fetch(f, in.sources[0], 1) * fetch(f, in.sources[1], 1);
            writeScalar(f, d, sum + scalarSource(f, in.sources[2]));
            break;
        }
        case Operation::MatrixDp4:
        case Operation::MatrixDp3: {
            vf8 r[4];  // only the components of the write mask are set and read
            for (int row = 0; row + 1 < in.sourceCount; ++row) {
                if (!(d.mask & (1u << row))) continue;
                r[row] = in.operation == Operation::MatrixDp4
                             ? dot4(f, in.sources[0], in.sources[row + 1])
                             : dot3(f, in.sources[0], in.sources[row + 1]);
            }
            write(f, d, r);
            break;
        }
        case Operation::Lit:
            executeLit(f, in);
            break;
        case Operation::Dst: {
            const vf8 r[4] = {splat(1.0f), fetch(f, in.sources[0], 1) * fetch(f, in.sources[1], 1),
                              fetch(f, in.sources[0], 2), fetch(f, in.sources[1], 3)};
            write(f, d, r);
            break;
        }
        case Operation::Crs: {
            const SourceOperand& a = in.sources[0];
            const SourceOperand& b = in.sources[1];
            const vf8 r[4] = {
                fetch(f, a, 1) * fetch(f, b, 2) - fetch(f, a, 2) * fetch(f, b, 1),
                fetch(f, a, 2) * fetch(f, b, 0) - fetch(f, a, 0) * fetch(f, b, 2),
                fetch(f, a, 0) * fetch(f, b, 1) - fetch(f, a, 1) * fetch(f, b, 0),
                splat(0.0f)};
            write(f, d, r);
            break;
        }
        case Operation::Nrm: {
            const SourceOperand& s = in.sources[0];
            vf8 inverse = splat(1.0f) / vsqrt(dot3(f, s, s));
            const vf8 r[4] = {fetch(f, s, 0) * inverse, fetch(f, s, 1) * inverse,
                              fetch(f, s, 2) * inverse, fetch(f, s, 3) * inverse};
            write(f, d, r);
            break;
        }
        case Operation::SinCos:
            executeSinCos(f, in);
            break;
        case Operation::Texld:
            executeTexld(f, in, samplers);
            break;
        case Operation::Texkill:
            killed |= executeTexkill(f, in);
            break;
    }
    return killed;
}

// ---- Specialised steps ------------------------------------------------------

// Row `row` of a step's source whose area starts at `base`, negated where
// the source says so when the step negates any.
template <bool Negate>
SWD3D_INLINE vf8 read(const float* base, const StepSource& s, int row) {
    vf8 x = load8(base + s.row[row]);
    return Negate ? (vf8)((vi8)x ^ splati(s.negate)) : x;
}
template <bool Negate>
SWD3D_INLINE vf8 read(const Frame& f, const StepSource& s, int row) {
    return read<Negate>(f.read[s.area], s, row);
}

// Where a step writes: the caller's outputs or the register file.
template <bool Outputs>
SWD3D_INLINE float* destination(const Frame& f) {
    return f.write[Outputs ? AREA_OUTPUTS : AREA_FILE];
}

// Computes the step's destination rows one after the other, each from the
// same row of its sources. Row and value steps write at least one row.
template <bool Saturate, bool Negate, bool Outputs, int Sources, class Op>
SWD3D_INLINE void rowStep(const Frame& f, const Step& s, Op op) {
    const float* a = f.read[s.sources[0].area];
    const float* b = f.read[s.sources[Sources > 1 ? 1 : 0].area];
    const float* c = f.read[s.sources[Sources > 2 ? 2 : 0].area];
    float* out = destination<Outputs>(f);
    int i = 0;
    do {
        vf8 x = read<Negate>(a, s.sources[0], i);
        vf8 y = Sources > 1 ? read<Negate>(b, s.sources[1], i) : x;
        vf8 z = Sources > 2 ? read<Negate>(c, s.sources[2], i) : x;
        vf8 r = op(x, y, z);
        store8(out + s.rows[i], Saturate ? saturate(r) : r);
    } while (++i < s.rowCount);
}

// Stores one value to every destination row.
template <bool Saturate, bool Outputs>
SWD3D_INLINE void storeValue(const Frame& f, const Step& s, vf8 x) {
    if (Saturate) x = saturate(x);
    float* base = destination<Outputs>(f);
    int i = 0;
    do store8(base + s.rows[i], x);
    while (++i < s.rowCount);
}

// Stores the components of r that the destination's write mask selects.
template <bool Saturate, bool Outputs>
SWD3D_INLINE void storeMasked(const Frame& f, const Step& s, const vf8 r[4]) {
    float* base = destination<Outputs>(f) + s.offset;
    for (int c = 0; c < 4; ++c)
        if (s.mask & (1u << c)) store8(base + c * kLanes, Saturate ? saturate(r[c]) : r[c]);
}

// nrm; with Length it also stores the squared length to the file row
// s.lengthRow, unsaturated, as the dp3 of the vector with itself gives it.
template <bool Saturate, bool Negate, bool Outputs, bool Length>
SWD3D_INLINE void nrmStep(const Frame& f, const Step& s) {
    const StepSource& a = s.sources[0];
    vf8 x = read<Negate>(f, a, 0), y = read<Negate>(f, a, 1), z = read<Negate>(f, a, 2);
    const vf8 length = x * x + y * y + z * z;
    if (Length) store8(f.file + s.lengthRow, length);
    vf8 inverse = splat(1.0f) / vsqrt(length);
    const vf8 r[4] = {x * inverse, y * inverse, z * inverse, read<Negate>(f, a, 3) * inverse};
    storeMasked<Saturate, Outputs>(f, s, r);
}

// texld; with Plain it has no controls and writes its whole destination,
// which the sampler then writes in place.
template <bool Saturate, bool Negate, bool Outputs, bool Plain>
SWD3D_INLINE void texldStep(const Frame& f, const Step& s, const SamplerView* samplers) {
    const StepSource& a = s.sources[0];
    vf8 u = read<Negate>(f, a, 0), v = read<Negate>(f, a, 1);
    if (Plain) {
        static const SamplerView kUnbound;
        vf8* out = reinterpret_cast<vf8*>(destination<Outputs>(f) + s.offset);
        sample2D(samplers ? samplers[s.sampler] : kUnbound, &u, &v, nullptr, out);
        if (Saturate) storeMasked<Saturate, Outputs>(f, s, out);
        return;
    }
    vf8 r[4];
    sampleAt(samplers, s.sampler, s.textureFlags, u, v, s.textureFlags ? read<Negate>(f, a, 3) : splat(0.0f), r);
    storeMasked<Saturate, Outputs>(f, s, r);
}

// The case labels of one step operation in each of its variants; the
// statement after the operation sees the variant as the constants
// kSaturate, kNegate and kOutputs.
#define SWD3D_STEP_CASE(OPERATION, VARIANT, ...)                                \
    case stepKind(OPERATION, VARIANT): {                                        \
        constexpr bool kSaturate = ((VARIANT) & STEP_SATURATE) != 0;            \
        constexpr bool kNegate = ((VARIANT) & STEP_NEGATE) != 0;                \
        constexpr bool kOutputs = ((VARIANT) & STEP_TO_OUTPUTS) != 0;           \
        (void)kSaturate;                                                        \
        (void)kNegate;                                                          \
        (void)kOutputs;                                                         \
        __VA_ARGS__;                                                            \
        break;                                                                  \
    }
// The statement once for every batch of the run, with f its memory.
#define SWD3D_EACH_BATCH(...)                                                   \
    for (const Frame* batch = frames; batch != end; ++batch) {                  \
        const Frame& f = *batch;                                                \
        __VA_ARGS__;                                                            \
    }
#define SWD3D_STEP_CASES_TO(OPERATION, OUTPUTS, ...)                            \
    SWD3D_STEP_CASE(OPERATION, (OUTPUTS), __VA_ARGS__)                          \
    SWD3D_STEP_CASE(OPERATION, (OUTPUTS) | STEP_SATURATE, __VA_ARGS__)          \
    SWD3D_STEP_CASE(OPERATION, (OUTPUTS) | STEP_NEGATE, __VA_ARGS__)            \
    SWD3D_STEP_CASE(OPERATION, (OUTPUTS) | STEP_SATURATE | STEP_NEGATE, __VA_ARGS__)
#define SWD3D_STEP_CASES(OPERATION, ...)                                        \
    SWD3D_STEP_CASES_TO(OPERATION, 0, __VA_ARGS__)                              \
    SWD3D_STEP_CASES_TO(OPERATION, STEP_TO_OUTPUTS, __VA_ARGS__)

// Component `row` of source `index` of the current value step.
#define SWD3D_SOURCE(index, row) read<kNegate>(f, s->sources[index], row)
// The current row step, of an operation of (x, y, z), the same row of its
// sources.
#define SWD3D_ROW_STEP(sources, result) \
    (rowStep<kSaturate, kNegate, kOutputs, sources>(f, *s, [](vf8 x, vf8 y, vf8 z) { return result; }))

// Fills the files, then runs every step over the `count` batches of
// `frames`, with f the batch's memory; killed[n] gets the lanes of batch n
// that texkill rejected. A run of one batch has a version of its own: the
// work that the loops over batches set up once per step would only add to
// its cost.
template <bool One>
SWD3D_INLINE void execute(const ShaderProgram& program, const Frame* frames, int count,
                          const float (*constants)[4], const SamplerView* samplers, uint32_t* killed) {
    if (One) count = 1;
    const Frame* const end = frames + count;
    for (int n = 0; n < count; ++n) {
        prepareFile(program, constants, frames[n].file);
        killed[n] = 0;
    }
    for (const Step* s = program.steps.data();; ++s) {
        switch (s->kind) {
            SWD3D_STEP_CASES(STEP_END, return)
            SWD3D_STEP_CASES(STEP_INSTRUCTION, {
                uint32_t* k = killed;
                for (const Frame* f = frames; f != end; ++f, ++k)
                    *k |= executeInstruction(program, *f, program.instructions[s->instruction], constants, samplers);
            })
            SWD3D_STEP_CASES(STEP_MOV, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(1, x)))
            SWD3D_STEP_CASES(STEP_ADD, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(2, x + y)))
            SWD3D_STEP_CASES(STEP_SUB, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(2, x - y)))
            SWD3D_STEP_CASES(STEP_MUL, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(2, x * y)))
            SWD3D_STEP_CASES(STEP_MAD, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(3, x * y + z)))
            SWD3D_STEP_CASES(STEP_MIN, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(2, vmin(x, y))))
            SWD3D_STEP_CASES(STEP_MAX, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(2, vmax(x, y))))
            SWD3D_STEP_CASES(STEP_CMP, SWD3D_EACH_BATCH(SWD3D_ROW_STEP(3, select(x >= splat(0.0f), y, z))))
            SWD3D_STEP_CASES(STEP_SLT,
                             SWD3D_EACH_BATCH(SWD3D_ROW_STEP(2, select(x < y, splat(1.0f), splat(0.0f)))))
            SWD3D_STEP_CASES(STEP_SGE,
                             SWD3D_EACH_BATCH(SWD3D_ROW_STEP(2, select(x >= y, splat(1.0f), splat(0.0f)))))
            SWD3D_STEP_CASES(STEP_DP3, SWD3D_EACH_BATCH({
                vf8 sum = SWD3D_SOURCE(0, 0) * SWD3D_SOURCE(1, 0);
                sum = sum + SWD3D_SOURCE(0, 1) * SWD3D_SOURCE(1, 1);
                storeValue<kSaturate, kOutputs>(f, *s, sum + SWD3D_SOURCE(0, 2) * SWD3D_SOURCE(1, 2));
            }))
            SWD3D_STEP_CASES(STEP_DP4, SWD3D_EACH_BATCH({
                vf8 sum = SWD3D_SOURCE(0, 0) * SWD3D_SOURCE(1, 0);
                sum = sum + SWD3D_SOURCE(0, 1) * SWD3D_SOURCE(1, 1);
                sum = sum + SWD3D_SOURCE(0, 2) * SWD3D_SOURCE(1, 2);
                storeValue<kSaturate, kOutputs>(f, *s, sum + SWD3D_SOURCE(0, 3) * SWD3D_SOURCE(1, 3));
            }))
            SWD3D_STEP_CASES(STEP_DP2ADD, SWD3D_EACH_BATCH({
                vf8 sum = SWD3D_SOURCE(0, 0) * SWD3D_SOURCE(1, 0);
                sum = sum + SWD3D_SOURCE(0, 1) * SWD3D_SOURCE(1, 1);
                storeValue<kSaturate, kOutputs>(f, *s, sum + SWD3D_SOURCE(2, 3));
            }))
            SWD3D_STEP_CASES(STEP_RCP, SWD3D_EACH_BATCH(storeValue<kSaturate, kOutputs>(
                                           f, *s, splat(1.0f) / SWD3D_SOURCE(0, 3))))
            SWD3D_STEP_CASES(STEP_RSQ, SWD3D_EACH_BATCH(storeValue<kSaturate, kOutputs>(
                                           f, *s, splat(1.0f) / vsqrt(vabs(SWD3D_SOURCE(0, 3))))))
            SWD3D_STEP_CASES(STEP_POW, SWD3D_EACH_BATCH(storeValue<kSaturate, kOutputs>(
                                           f, *s, powOf(vabs(SWD3D_SOURCE(0, 3)), SWD3D_SOURCE(1, 3)))))
            SWD3D_STEP_CASES(STEP_POW_CONSTANT, SWD3D_EACH_BATCH(storeValue<kSaturate, kOutputs>(
                                                    f, *s, powHalvesv(vabs(SWD3D_SOURCE(0, 3)), s->exponentHalves))))
            SWD3D_STEP_CASES(STEP_POW_DP3, SWD3D_EACH_BATCH({
                vf8 sum = SWD3D_SOURCE(0, 0) * SWD3D_SOURCE(1, 0);
                sum = sum + SWD3D_SOURCE(0, 1) * SWD3D_SOURCE(1, 1);
                sum = sum + SWD3D_SOURCE(0, 2) * SWD3D_SOURCE(1, 2);
                if (s->innerSaturate) sum = saturate(sum);
                storeValue<kSaturate, kOutputs>(f, *s, powHalvesv(vabs(sum), s->exponentHalves));
            }))
            SWD3D_STEP_CASES(STEP_NRM, SWD3D_EACH_BATCH((nrmStep<kSaturate, kNegate, kOutputs, false>(f, *s))))
            SWD3D_STEP_CASES(STEP_NRM_LENGTH, SWD3D_EACH_BATCH((nrmStep<kSaturate, kNegate, kOutputs, true>(f, *s))))
            SWD3D_STEP_CASES(STEP_TEXLD,
                             SWD3D_EACH_BATCH((texldStep<kSaturate, kNegate, kOutputs, false>(f, *s, samplers))))
            SWD3D_STEP_CASES(STEP_TEXLD_REGISTER,
                             SWD3D_EACH_BATCH((texldStep<kSaturate, kNegate, kOutputs, true>(f, *s, samplers))))
            default:
                __builtin_unreachable();  // buildSteps makes no other kind
        }
    }
}

#undef SWD3D_EACH_BATCH
#undef SWD3D_ROW_STEP
#undef SWD3D_SOURCE
#undef SWD3D_STEP_CASES
#undef SWD3D_STEP_CASES_TO
#undef SWD3D_STEP_CASE


// The registers of one batch in a program's file: the fixed ones, then the
// caller's constants that it reads.
int fileRegisters(const ShaderProgram& program) {
    return kFirstConstantRegister + int(program.constantSlots.size());
}

// Room for the register files of the batches of one run.
constexpr int kRunFileRegisters = 2 * kMaxFileRegisters;

}  // namespace

// The entry points are the multiversioned functions, so that the step loop
// is inlined into each version and a run costs one call.
SWD3D_MULTIVERSION
void runVertexProgram(const ShaderProgram& program, const float (*constants)[4],
                      const Lanes4* inputs, VertexOutputs* outputs, int laneCount) {
    alignas(32) float file[kMaxFileRegisters * kRegisterFloats];
    Frame f{};
    f.file = file;
    f.read[AREA_FILE] = file;
    f.read[AREA_INPUTS] = inputs ? inputs[0].v[0] : nullptr;
    f.read[AREA_DEFINITIONS] = program.definitions.empty() ? nullptr : program.definitions[0].v[0];
    f.write[AREA_FILE] = file;
    f.write[AREA_OUTPUTS] = reinterpret_cast<float*>(outputs);
    uint32_t killed;
    execute<true>(program, &f, 1, constants, nullptr, &killed);
}

SWD3D_MULTIVERSION
void runPixelPrograms(const ShaderProgram& program, const float (*constants)[4], const SamplerView* samplers,
                      const PixelInputs* inputs, PixelOutputs* outputs, const uint32_t* activeMasks, int count) {
    alignas(32) float file[kRunFileRegisters * kRegisterFloats];
    const int registers = fileRegisters(program);
    const int perRun = std::min(kMaxBatches, kRunFileRegisters / registers);
    const float* definitions = program.definitions.empty() ? nullptr : program.definitions[0].v[0];
    Frame frames[kMaxBatches];
    // Batches beyond what the file holds go in further runs.
    for (int first = 0; first < count; first += perRun) {
        const int runCount = std::min(perRun, count - first);
        for (int n = 0; n < runCount; ++n) {
            Frame& f = frames[n];
            f.file = file + n * registers * kRegisterFloats;
            f.read[AREA_FILE] = f.file;
            f.write[AREA_FILE] = f.file;
            f.read[AREA_INPUTS] = reinterpret_cast<const float*>(&inputs[first + n]);
            f.write[AREA_OUTPUTS] = reinterpret_cast<float*>(&outputs[first + n]);
            f.read[AREA_DEFINITIONS] = definitions;
        }
        uint32_t killed[kMaxBatches];
        if (runCount == 1)
            execute<true>(program, frames, 1, constants, samplers, killed);
        else
            execute<false>(program, frames, runCount, constants, samplers, killed);
        for (int n = 0; n < runCount; ++n) outputs[first + n].killed = killed[n] & activeMasks[first + n];
    }
}

SWD3D_MULTIVERSION
void runPixelProgram(const ShaderProgram& program, const float (*constants)[4],
                     const SamplerView* samplers, const PixelInputs& inputs,
                     PixelOutputs* outputs, uint32_t activeMask) {
    runPixelPrograms(program, constants, samplers, &inputs, outputs, &activeMask, 1);
}

}  // namespace swd3d

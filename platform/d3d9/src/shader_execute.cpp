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

#include "shader_execute.h"
#include "shader_jit.h"
#include "shader_vm.h"

namespace swd3d {
namespace machine {
namespace {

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

SWD3D_INLINE void executeTexld(const Frame& f, const Instruction& in, const SamplerView* samplers) {
    const SourceOperand& s = in.sources[0];
    vf8 r[4];
    sampleAt(samplers, in.sampler, in.textureFlags, fetch(f, s, 0), fetch(f, s, 1),
             (in.textureFlags & ~kTexldControls) ? fetch(f, s, 2) : splat(0.0f),
             (in.textureFlags & kTexldControls) ? fetch(f, s, 3) : splat(0.0f), r);
    write(f, in.destination, r);
}

// Lanes hold 2 x 2 quads, four lanes each: the quad's top-left pixel, its
// right neighbour, its lower neighbour, then the pixel diagonally across.
// dsx is the coarse step along screen x, right neighbour minus top-left
// (lanes 1 - 0 and 5 - 4), dsy the step along y, lower neighbour minus
// top-left (lanes 2 - 0 and 6 - 4); every pixel of a quad gets its quad's.
static_assert(kLanes == 8, "two quads per batch");
SWD3D_INLINE vf8 quadStepX(vf8 x) {
    return __builtin_shufflevector(x, x, 1, 1, 1, 1, 5, 5, 5, 5) - __builtin_shufflevector(x, x, 0, 0, 0, 0, 4, 4, 4, 4);
}
SWD3D_INLINE vf8 quadStepY(vf8 x) {
    return __builtin_shufflevector(x, x, 2, 2, 2, 2, 6, 6, 6, 6) - __builtin_shufflevector(x, x, 0, 0, 0, 0, 4, 4, 4, 4);
}

SWD3D_INLINE void executeTexldd(const Frame& f, const Instruction& in, const SamplerView* samplers) {
    static const SamplerView kUnbound;
    const SamplerView& sampler = samplers ? samplers[in.sampler] : kUnbound;
    const SourceOperand& s = in.sources[0];
    const vf8 u = fetch(f, s, 0), v = fetch(f, s, 1);
    vf8 dx[3], dy[3];
    const int axes = (in.textureFlags & (kTexldCube | kTexldVolume)) ? 3 : 2;
    for (int c = 0; c < axes; ++c) {
        dx[c] = fetch(f, in.sources[1], c);
        dy[c] = fetch(f, in.sources[2], c);
    }
    vf8 r[4];
    if (axes == 3) {
        const vf8 w = fetch(f, s, 2);
        if (in.textureFlags & kTexldCube) sampleGradientsCube(sampler, &u, &v, &w, dx, dy, r);
        else sampleGradientsVolume(sampler, &u, &v, &w, dx, dy, r);
    } else {
        sampleGradients2D(sampler, &u, &v, dx, dy, r);
    }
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

}  // namespace

// The step loop's pow, out of line like the library functions above.
SWD3D_OUT_OF_LINE void powLanes(const vf8* b, const vf8* e, vf8* r) { *r = powv(*b, *e); }

// Serves the shapes no specialised step covers, which are rare in hot
// programs, so it stays out of line, out of the step loop's way.
SWD3D_OUT_OF_LINE
uint32_t executeInstruction(const ShaderProgram& program, const Frame& f, const Instruction& in,
                            const float (*constants)[4], const SamplerView* samplers) {
    if (in.relativeCount) gatherRelative(f, program, in, constants);
    const DestinationOperand& d = in.destination;
    uint32_t killed = 0;
    switch (in.operation) {
        case Operation::Mov:
            unary(f, in, [](vf8 a) SWD3D_INLINE_LAMBDA { return a; });
            break;
        case Operation::MovAddress:
            unary(f, in, [](vf8 a) SWD3D_INLINE_LAMBDA { return vfloor(a + splat(0.5f)); });
            break;
        case Operation::Add:
            binary(f, in, [](vf8 a, vf8 b) SWD3D_INLINE_LAMBDA { return a + b; });
            break;
        case Operation::Sub:
            binary(f, in, [](vf8 a, vf8 b) SWD3D_INLINE_LAMBDA { return a - b; });
            break;
        case Operation::Mul:
            binary(f, in, [](vf8 a, vf8 b) SWD3D_INLINE_LAMBDA { return a * b; });
            break;
        case Operation::Mad:
            ternary(f, in, [](vf8 a, vf8 b, vf8 c) SWD3D_INLINE_LAMBDA { return a * b + c; });
            break;
        case Operation::Min:
            binary(f, in, [](vf8 a, vf8 b) SWD3D_INLINE_LAMBDA { return vmin(a, b); });
            break;
        case Operation::Max:
            binary(f, in, [](vf8 a, vf8 b) SWD3D_INLINE_LAMBDA { return vmax(a, b); });
            break;
        case Operation::Slt:
            binary(f, in, [](vf8 a, vf8 b) SWD3D_INLINE_LAMBDA {
                return select(a < b, splat(1.0f), splat(0.0f));
            });
            break;
        case Operation::Sge:
            binary(f, in, [](vf8 a, vf8 b) SWD3D_INLINE_LAMBDA {
                return select(a >= b, splat(1.0f), splat(0.0f));
            });
            break;
        case Operation::Lrp:
            ternary(f, in, [](vf8 a, vf8 b, vf8 c) SWD3D_INLINE_LAMBDA { return a * (b - c) + c; });
            break;
        case Operation::Cmp:
            ternary(f, in, [](vf8 a, vf8 b, vf8 c) SWD3D_INLINE_LAMBDA { return select(a >= splat(0.0f), b, c); });
            break;
        case Operation::Frc:
            unary(f, in, [](vf8 a) SWD3D_INLINE_LAMBDA { return a - vfloor(a); });
            break;
        case Operation::Abs:
            unary(f, in, [](vf8 a) SWD3D_INLINE_LAMBDA { return vabs(a); });
            break;
        case Operation::Sgn:
            unary(f, in, [](vf8 a) SWD3D_INLINE_LAMBDA {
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
        case Operation::Dsx:
            unary(f, in, [](vf8 a) SWD3D_INLINE_LAMBDA { return quadStepX(a); });
            break;
        case Operation::Dsy:
            unary(f, in, [](vf8 a) SWD3D_INLINE_LAMBDA { return quadStepY(a); });
            break;
        case Operation::Texldd:
            executeTexldd(f, in, samplers);
            break;
    }
    return killed;
}

namespace {

// The registers of one batch in a program's file: the fixed ones, then the
// caller's constants that it reads.
int fileRegisters(const ShaderProgram& program) {
    return kFirstConstantRegister + int(program.constantSlots.size());
}

// Room for the register files of the batches of one run.
constexpr int kRunFileRegisters = 2 * kMaxFileRegisters;

}  // namespace
}  // namespace machine

using namespace machine;

// The entry points are the multiversioned functions, so that the step loop
// is inlined into each version and a run costs one call; runs of several
// batches go to runBatches.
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
        if (program.compiled)
            runCompiled(program, *program.compiled, frames, runCount, constants, samplers, killed);
        else if (runCount == 1)
            execute<true>(program, frames, 1, constants, samplers, killed);
        else
            runBatches(program, frames, runCount, constants, samplers, killed);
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
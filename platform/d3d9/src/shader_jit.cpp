// The shader machine's code generator (see shader_jit.h), on asmjit's
// assembler.
#include "shader_jit.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "shader_execute.h"

#if defined(VELMORA_HAVE_ASMJIT)
#include <asmjit/x86.h>
#endif

namespace swd3d {
namespace machine {

CompiledSteps::~CompiledSteps() {
    if (memory_) munmap(memory_, mapped_);
}

bool generatorAvailable() {
#if defined(VELMORA_HAVE_ASMJIT) && defined(__x86_64__)
    static const bool available = processorHasAvx2();
    return available;
#else
    return false;
#endif
}

bool generatorEnabled() {
    static const bool enabled = [] {
        const char* value = getenv("VELMORA_JIT");
        const bool wanted = value == nullptr || strcmp(value, "0") != 0;
        return wanted && generatorAvailable();
    }();
    return enabled;
}

SWD3D_MULTIVERSION
void runCompiled(const ShaderProgram& program, const CompiledSteps& code, const Frame* frames, int count,
                 const float (*constants)[4], const SamplerView* samplers, uint32_t* killed) {
    // Without samplers every stage reads as unbound: the code reads them.
    static const SamplerView kUnbound[kMaxSamplers];
    for (int n = 0; n < count; ++n) {
        prepareFile(program, constants, frames[n].file);
        killed[n] = 0;
    }
    code.entry()(frames, count, constants, samplers ? samplers : kUnbound, killed, &program);
}

namespace {

// ---- The steps compiled code calls ------------------------------------------

#if defined(VELMORA_HAVE_ASMJIT)

// What the step loop does for one batch of the steps that the generated code
// leaves to C++: texture lookups, powers and whole decoded instructions. One
// function for each operation and variant, which the code calls directly;
// the code runs only where the processor has AVX2, so they are compiled for
// it alone.
using StepCall = uint32_t (*)(const ShaderProgram* program, uint32_t index, const Frame* frame,
                              const float (*constants)[4], const SamplerView* samplers);

template <StepOperation Operation, uint8_t Variant>
__attribute__((target("avx2"))) uint32_t callStep(const ShaderProgram* program, uint32_t index,
                                                  const Frame* frame, const float (*constants)[4],
                                                  const SamplerView* samplers) {
    constexpr bool Saturate = (Variant & STEP_SATURATE) != 0;
    constexpr bool Negate = (Variant & STEP_NEGATE) != 0;
    constexpr bool Outputs = (Variant & STEP_TO_OUTPUTS) != 0;
    const Step& s = program->steps[index];
    const Frame& f = *frame;
    if constexpr (Operation == STEP_INSTRUCTION) {
        return executeInstruction(*program, f, program->instructions[s.instruction], constants, samplers);
    } else if constexpr (Operation == STEP_POW) {
        storeValue<Saturate, Outputs>(
            f, s, powOf(vabs(read<Negate>(f, s.sources[0], 3)), read<Negate>(f, s.sources[1], 3)));
    } else if constexpr (Operation == STEP_POW_CONSTANT) {
        storeValue<Saturate, Outputs>(f, s, powHalvesv(vabs(read<Negate>(f, s.sources[0], 3)), s.exponentHalves));
    } else if constexpr (Operation == STEP_POW_DP3) {
        vf8 sum = read<Negate>(f, s.sources[0], 0) * read<Negate>(f, s.sources[1], 0);
        sum = sum + read<Negate>(f, s.sources[0], 1) * read<Negate>(f, s.sources[1], 1);
        sum = sum + read<Negate>(f, s.sources[0], 2) * read<Negate>(f, s.sources[1], 2);
        if (s.innerSaturate) sum = saturate(sum);
        storeValue<Saturate, Outputs>(f, s, powHalvesv(vabs(sum), s.exponentHalves));
    } else if constexpr (Operation == STEP_TEXLD) {
        texldStep<Saturate, Negate, Outputs, false>(f, s, samplers);
    } else {
        static_assert(Operation == STEP_TEXLD_REGISTER, "the code calls for no other step");
        texldStep<Saturate, Negate, Outputs, true>(f, s, samplers);
    }
    return 0;
}

template <StepOperation Operation>
StepCall callOfVariant(uint8_t variant) {
    static constexpr StepCall calls[kStepVariants] = {
        callStep<Operation, 0>, callStep<Operation, 1>, callStep<Operation, 2>, callStep<Operation, 3>,
        callStep<Operation, 4>, callStep<Operation, 5>, callStep<Operation, 6>, callStep<Operation, 7>};
    return calls[variant % kStepVariants];
}

// The function a step calls, or null for a step the code computes itself.
StepCall callOf(uint8_t kind) {
    const uint8_t variant = kind % kStepVariants;
    switch (stepOperation(kind)) {
        case STEP_INSTRUCTION: return callOfVariant<STEP_INSTRUCTION>(variant);
        case STEP_POW: return callOfVariant<STEP_POW>(variant);
        case STEP_POW_CONSTANT: return callOfVariant<STEP_POW_CONSTANT>(variant);
        case STEP_POW_DP3: return callOfVariant<STEP_POW_DP3>(variant);
        case STEP_TEXLD: return callOfVariant<STEP_TEXLD>(variant);
        case STEP_TEXLD_REGISTER: return callOfVariant<STEP_TEXLD_REGISTER>(variant);
        default: return nullptr;
    }
}

using namespace asmjit;
using namespace asmjit::x86;

// Records the first error of an emission; the program then keeps the loop.
class Errors : public ErrorHandler {
public:
    Error first = kErrorOk;
    void handleError(Error err, const char*, BaseEmitter*) override {
        if (first == kErrorOk) first = err;
    }
};

constexpr int kSign = 0, kAbs = 1, kOne = 2, kZero = 3;
// Where the entry keeps its first batch, killed words and program.
constexpr int kFramesSlot = 0, kKilledSlot = 8, kProgramSlot = 16;

// Emits one program. Registers while it runs:
//   r12 the current batch's Frame, r13 past the last, rbx its killed word,
//   r14 the constants, r15 the samplers, the first batch, killed word and
//   the program on the stack;
//   r8 / r9 / rdi / r10 where the file, inputs, outputs and definitions
//   are read, r11 / rsi where the file and outputs are written.
class Emitter {
public:
    Emitter(Assembler& a, const ShaderProgram& program) : a_(a), program_(program), data_(a.newLabel()) {}

    bool emit() {
        for (const Step& s : program_.steps)
            if (!covered(s)) return false;
        a_.push(rbx);
        a_.push(rbp);
        a_.push(r12);
        a_.push(r13);
        a_.push(r14);
        a_.push(r15);
        a_.sub(rsp, 24);
        a_.mov(ptr(rsp, kFramesSlot), rdi);
        a_.mov(ptr(rsp, kKilledSlot), r8);
        a_.mov(ptr(rsp, kProgramSlot), r9);
        a_.movsxd(rax, esi);
        a_.imul(rax, rax, int(sizeof(Frame)));
        a_.lea(r13, ptr(rdi, rax));
        a_.mov(r14, rdx);
        a_.mov(r15, rcx);
        Label done = a_.newLabel();
        a_.cmp(rdi, r13);
        a_.jae(done);
        // Each step over every batch before the next, as the step loop
        // runs them: the batches' work is independent, so the processor
        // overlaps one batch's latencies with the next one's.
        for (size_t i = 0; i < program_.steps.size(); ++i) {
            const Step& s = program_.steps[i];
            if (stepOperation(s.kind) == STEP_END) break;
            Label loop = a_.newLabel();
            a_.mov(r12, ptr(rsp, kFramesSlot));
            a_.mov(rbx, ptr(rsp, kKilledSlot));
            a_.bind(loop);
            loadBases(s);
            emitStep(s, uint32_t(i));
            a_.add(r12, int(sizeof(Frame)));
            a_.add(rbx, 4);
            a_.cmp(r12, r13);
            a_.jb(loop);
        }
        a_.bind(done);
        a_.vzeroupper();
        a_.add(rsp, 24);
        a_.pop(r15);
        a_.pop(r14);
        a_.pop(r13);
        a_.pop(r12);
        a_.pop(rbp);
        a_.pop(rbx);
        a_.ret();
        a_.align(AlignMode::kData, 32);
        a_.bind(data_);
        const uint32_t words[4] = {0x80000000u, 0x7FFFFFFFu, 0x3F800000u, 0u};
        for (uint32_t w : words)
            for (int l = 0; l < kLanes; ++l) a_.embedUInt32(w);
        return true;
    }

private:
    // Whether every part of a step is something the generator emits.
    static bool covered(const Step& s) {
        for (const StepSource& source : s.sources)
            if (source.negate != 0 && source.negate != int32_t(0x80000000u)) return false;
        switch (stepOperation(s.kind)) {
            case STEP_END: case STEP_INSTRUCTION: case STEP_MOV: case STEP_ADD: case STEP_SUB:
            case STEP_MUL: case STEP_MAD: case STEP_MIN: case STEP_MAX: case STEP_CMP: case STEP_SLT:
            case STEP_SGE: case STEP_DP3: case STEP_DP4: case STEP_DP2ADD: case STEP_RCP: case STEP_RSQ:
            case STEP_POW: case STEP_POW_CONSTANT: case STEP_POW_DP3: case STEP_NRM: case STEP_NRM_LENGTH:
            case STEP_TEXLD: case STEP_TEXLD_REGISTER:
                return true;
        }
        return false;
    }

    // The rows a row or value step writes: at least one, as in the loop.
    static int rowsOf(const Step& s) { return s.rowCount > 0 ? s.rowCount : 1; }

    Mem constant(int which) { return ymmword_ptr(data_, which * 32); }

    // Loads where the step reads and writes for the current batch; steps
    // that call C++ pass it the batch itself.
    void loadBases(const Step& s) {
        switch (stepOperation(s.kind)) {
            case STEP_INSTRUCTION: case STEP_POW: case STEP_TEXLD: case STEP_TEXLD_REGISTER:
                return;
            case STEP_POW_CONSTANT: case STEP_POW_DP3:
                if (s.exponentHalves <= 0) return;
                break;
            default:
                break;
        }
        bool reads[kAreaCount] = {};
        for (const StepSource& source : s.sources) reads[source.area < kAreaCount ? source.area : 0] = true;
        const Gp bases[kAreaCount] = {r8, r9, rdi, r10};
        for (int area = 0; area < kAreaCount; ++area)
            if (reads[area]) a_.mov(bases[area], ptr(r12, int(offsetof(Frame, read) + area * 8)));
        if (s.kind & STEP_TO_OUTPUTS)
            a_.mov(rsi, ptr(r12, int(offsetof(Frame, write) + AREA_OUTPUTS * 8)));
        else
            a_.mov(r11, ptr(r12, int(offsetof(Frame, write) + AREA_FILE * 8)));
    }

    static Gp readBase(uint8_t area) {
        switch (area) {
            case AREA_FILE: return r8;
            case AREA_INPUTS: return r9;
            case AREA_OUTPUTS: return rdi;
            default: return r10;
        }
    }

    // Row `row` of a source into y, negated where the step negates.
    void load(const Ymm& y, const StepSource& s, int row, bool negate) {
        a_.vmovups(y, ymmword_ptr(readBase(s.area), int32_t(s.row[row] * 4)));
        if (negate && s.negate) a_.vxorps(y, y, constant(kSign));
    }

    void saturate(const Ymm& y) {
        a_.vmaxps(y, y, constant(kZero));
        a_.vminps(y, y, constant(kOne));
    }

    // Where a step writes, as its variant says.
    static Gp writeBase(bool outputs) { return outputs ? rsi : r11; }

    void storeRows(const Step& s, const Ymm& y, bool sat, bool outputs) {
        if (sat) saturate(y);
        for (int i = 0; i < rowsOf(s); ++i) a_.vmovups(ymmword_ptr(writeBase(outputs), int32_t(s.rows[i] * 4)), y);
    }

    // A sum of products of the first `count` components of two sources, in
    // the step loop's order, into ymm0.
    void dot(const Step& s, int count, bool negate) {
        for (int c = 0; c < count; ++c) {
            Ymm x = c == 0 ? ymm0 : ymm1;
            load(x, s.sources[0], c, negate);
            load(ymm2, s.sources[1], c, negate);
            a_.vmulps(x, x, ymm2);
            if (c) a_.vaddps(ymm0, ymm0, ymm1);
        }
    }

    void emitStep(const Step& s, uint32_t index) {
        const StepOperation op = stepOperation(s.kind);
        const bool sat = (s.kind & STEP_SATURATE) != 0;
        const bool neg = (s.kind & STEP_NEGATE) != 0;
        const bool outputs = (s.kind & STEP_TO_OUTPUTS) != 0;
        switch (op) {
            case STEP_END:
                return;
            case STEP_TEXLD_REGISTER:
                if (!neg) return lookupInPlace(s, outputs);
                [[fallthrough]];
            case STEP_POW_CONSTANT: case STEP_POW_DP3:
                if (op != STEP_TEXLD_REGISTER && s.exponentHalves > 0) {
                    if (op == STEP_POW_DP3) {
                        dot(s, 3, neg);
                        if (s.innerSaturate) saturate(ymm0);
                    } else {
                        load(ymm0, s.sources[0], 3, neg);
                    }
                    a_.vandps(ymm0, ymm0, constant(kAbs));
                    positivePower(s.exponentHalves);
                    storeRows(s, ymm1, sat, outputs);
                    return;
                }
                [[fallthrough]];
            case STEP_INSTRUCTION: case STEP_POW: case STEP_TEXLD:
                a_.mov(rdi, ptr(rsp, kProgramSlot));
                a_.mov(esi, index);
                a_.mov(rdx, r12);
                a_.mov(rcx, r14);
                a_.mov(r8, r15);
                a_.mov(rax, uint64_t(reinterpret_cast<uintptr_t>(callOf(s.kind))));
                a_.call(rax);
                if (op == STEP_INSTRUCTION) a_.or_(dword_ptr(rbx), eax);
                return;
            case STEP_MOV: case STEP_ADD: case STEP_SUB: case STEP_MUL: case STEP_MAD: case STEP_MIN:
            case STEP_MAX: case STEP_CMP: case STEP_SLT: case STEP_SGE:
                for (int i = 0; i < rowsOf(s); ++i) {
                    const int sources = op == STEP_MOV ? 1 : (op == STEP_MAD || op == STEP_CMP) ? 3 : 2;
                    load(ymm0, s.sources[0], i, neg);
                    if (sources > 1) load(ymm1, s.sources[1], i, neg);
                    if (sources > 2) load(ymm2, s.sources[2], i, neg);
                    switch (op) {
                        case STEP_ADD: a_.vaddps(ymm0, ymm0, ymm1); break;
                        case STEP_SUB: a_.vsubps(ymm0, ymm0, ymm1); break;
                        case STEP_MUL: a_.vmulps(ymm0, ymm0, ymm1); break;
                        case STEP_MAD:
                            a_.vmulps(ymm0, ymm0, ymm1);
                            a_.vaddps(ymm0, ymm0, ymm2);
                            break;
                        case STEP_MIN: a_.vminps(ymm0, ymm0, ymm1); break;  // x < y ? x : y
                        case STEP_MAX:  // x >= y ? x : y
                            a_.vcmpps(ymm3, ymm0, ymm1, 13);
                            a_.vblendvps(ymm0, ymm1, ymm0, ymm3);
                            break;
                        case STEP_CMP:  // x >= 0 ? y : z
                            a_.vcmpps(ymm3, ymm0, constant(kZero), 13);
                            a_.vblendvps(ymm0, ymm2, ymm1, ymm3);
                            break;
                        case STEP_SLT:
                            a_.vcmpps(ymm0, ymm0, ymm1, 1);
                            a_.vandps(ymm0, ymm0, constant(kOne));
                            break;
                        case STEP_SGE:
                            a_.vcmpps(ymm0, ymm0, ymm1, 13);
                            a_.vandps(ymm0, ymm0, constant(kOne));
                            break;
                        default: break;
                    }
                    if (sat) saturate(ymm0);
                    a_.vmovups(ymmword_ptr(writeBase(outputs), int32_t(s.rows[i] * 4)), ymm0);
                }
                return;
            case STEP_DP3: dot(s, 3, neg); storeRows(s, ymm0, sat, outputs); return;
            case STEP_DP4: dot(s, 4, neg); storeRows(s, ymm0, sat, outputs); return;
            case STEP_DP2ADD:
                dot(s, 2, neg);
                load(ymm1, s.sources[2], 3, neg);
                a_.vaddps(ymm0, ymm0, ymm1);
                storeRows(s, ymm0, sat, outputs);
                return;
            case STEP_RCP:
                load(ymm1, s.sources[0], 3, neg);
                a_.vmovaps(ymm0, constant(kOne));
                a_.vdivps(ymm0, ymm0, ymm1);
                storeRows(s, ymm0, sat, outputs);
                return;
            case STEP_RSQ:
                load(ymm1, s.sources[0], 3, neg);
                a_.vandps(ymm1, ymm1, constant(kAbs));
                a_.vsqrtps(ymm1, ymm1);
                a_.vmovaps(ymm0, constant(kOne));
                a_.vdivps(ymm0, ymm0, ymm1);
                storeRows(s, ymm0, sat, outputs);
                return;
            case STEP_NRM: case STEP_NRM_LENGTH: {
                load(ymm0, s.sources[0], 0, neg);
                load(ymm1, s.sources[0], 1, neg);
                load(ymm2, s.sources[0], 2, neg);
                a_.vmulps(ymm4, ymm0, ymm0);
                a_.vmulps(ymm5, ymm1, ymm1);
                a_.vaddps(ymm4, ymm4, ymm5);
                a_.vmulps(ymm5, ymm2, ymm2);
                a_.vaddps(ymm4, ymm4, ymm5);  // the squared length
                if (op == STEP_NRM_LENGTH) {
                    a_.mov(rax, ptr(r12, offsetof(Frame, file)));
                    a_.vmovups(ymmword_ptr(rax, int32_t(s.lengthRow * 4)), ymm4);
                }
                a_.vsqrtps(ymm4, ymm4);
                a_.vmovaps(ymm5, constant(kOne));
                a_.vdivps(ymm4, ymm5, ymm4);  // the inverse length
                load(ymm3, s.sources[0], 3, neg);
                const Ymm r[4] = {ymm0, ymm1, ymm2, ymm3};
                for (int c = 0; c < 4; ++c) a_.vmulps(r[c], r[c], ymm4);
                for (int c = 0; c < 4; ++c) {
                    if (!(s.mask & (1u << c))) continue;
                    if (sat) saturate(r[c]);
                    a_.vmovups(ymmword_ptr(writeBase(outputs), int32_t((s.offset + c * kLanes) * 4)), r[c]);
                }
                return;
            }
            default:
                return;
        }
    }

    // powHalvesv of the base in ymm0 for halves > 0, into ymm1: powWholev's
    // squares and products in its order, then the square root's product.
    void positivePower(int halves) {
        unsigned n = unsigned(halves) / 2;
        if (!n) {
            a_.vmovaps(ymm1, constant(kOne));
        } else {
            a_.vmovaps(ymm2, ymm0);  // the square
            for (; !(n & 1); n >>= 1) a_.vmulps(ymm2, ymm2, ymm2);
            a_.vmovaps(ymm1, ymm2);
            for (n >>= 1; n; n >>= 1) {
                a_.vmulps(ymm2, ymm2, ymm2);
                if (n & 1) a_.vmulps(ymm1, ymm1, ymm2);
            }
        }
        if (halves & 1) {
            a_.vsqrtps(ymm3, ymm0);
            a_.vmulps(ymm1, ymm1, ymm3);
        }
    }

    // A texld without controls or negation that writes its whole
    // destination: the sampler's own lookup (or the general one, for a view
    // without one) called straight from the file rows into the destination.
    void lookupInPlace(const Step& s, bool outputs) {
        const int32_t sampler = int32_t(s.sampler) * int32_t(sizeof(SamplerView));
        Label call = a_.newLabel();
        a_.mov(rax, ptr(r15, sampler + int32_t(offsetof(SamplerView, sample))));
        a_.lea(rdi, ptr(r15, sampler));
        a_.test(rax, rax);
        a_.jnz(call);
        a_.mov(rax, uint64_t(reinterpret_cast<uintptr_t>(&sampleGeneralLookup)));
        a_.bind(call);
        const StepSource& source = s.sources[0];
        a_.mov(rsi, ptr(r12, int32_t(offsetof(Frame, read) + source.area * 8)));
        a_.lea(rdx, ptr(rsi, int32_t(source.row[1] * 4)));
        a_.add(rsi, int32_t(source.row[0] * 4));
        a_.mov(rcx, ptr(r12, int32_t(offsetof(Frame, write) + (outputs ? AREA_OUTPUTS : AREA_FILE) * 8)));
        a_.add(rcx, int32_t(s.offset * 4));
        a_.call(rax);
    }

    Assembler& a_;
    const ShaderProgram& program_;
    Label data_;
};

#endif  // VELMORA_HAVE_ASMJIT

}  // namespace

std::shared_ptr<const CompiledSteps> compileSteps(const ShaderProgram& program) {
#if defined(VELMORA_HAVE_ASMJIT)
    if (!generatorAvailable() || program.steps.empty()) return nullptr;
    CodeHolder code;
    Errors errors;
    code.init(Environment::host());
    code.setErrorHandler(&errors);
    Assembler a(&code);
    Emitter emitter(a, program);
    if (!emitter.emit() || errors.first != kErrorOk) return nullptr;
    if (code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk) return nullptr;
    const size_t size = code.codeSize();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapped = (size + page - 1) / page * page;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    if (code.relocateToBase(uint64_t(reinterpret_cast<uintptr_t>(memory))) != kErrorOk ||
        code.copyFlattenedData(memory, mapped, CopySectionFlags::kPadTargetBuffer) != kErrorOk ||
        mprotect(memory, mapped, PROT_READ | PROT_EXEC) != 0) {
        munmap(memory, mapped);
        return nullptr;
    }
    return std::make_shared<const CompiledSteps>(memory, mapped, reinterpret_cast<CompiledEntry>(memory), size);
#else
    (void)program;
    return nullptr;
#endif
}

}  // namespace machine
}  // namespace swd3d

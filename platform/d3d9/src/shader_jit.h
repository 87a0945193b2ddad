// The shader machine's code generator: a pixel program's steps compiled to
// x86-64 AVX machine code, which runs them exactly as the step loop does.
//
// The compiled code runs the steps of one batch after the other, batch by
// batch, where the step loop runs each step over every batch before the
// next; batches share nothing, so the two orders give the same results. Each
// step performs the step loop's IEEE operations in the same order, unfused,
// under the caller's MXCSR (the machine never changes it), so the results
// agree bit for bit. Texture lookups, powers and the steps that run a whole
// decoded instruction call the same C++ the step loop inlines.
//
// The code is written to pages mapped read-write and switched to
// read-execute before it runs; nothing is ever writable and executable at
// once. Programs are compiled unless VELMORA_JIT=0 asks for the step loop;
// where the generator is not built in or the processor lacks AVX2, they
// keep the loop too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "shader_program.h"

namespace swd3d {
namespace machine {

struct Frame;

// The entry of a compiled program: runs every step over the `count` batches
// of `frames`, their files already prepared, OR-ing the lanes texkill
// rejects into killed[n].
using CompiledEntry = void (*)(const Frame* frames, int count, const float (*constants)[4],
                               const SamplerView* samplers, uint32_t* killed, const ShaderProgram* program);

class CompiledSteps {
public:
    CompiledSteps(void* memory, size_t mapped, CompiledEntry entry, size_t codeSize)
        : memory_(memory), mapped_(mapped), entry_(entry), codeSize_(codeSize) {}
    ~CompiledSteps();
    CompiledSteps(const CompiledSteps&) = delete;
    CompiledSteps& operator=(const CompiledSteps&) = delete;

    CompiledEntry entry() const { return entry_; }
    size_t codeSize() const { return codeSize_; }

private:
    void* memory_;
    size_t mapped_;
    CompiledEntry entry_;
    size_t codeSize_;
};

// Whether programs are compiled: the generator is built in, the processor
// has AVX2 and VELMORA_JIT is not 0.
bool generatorEnabled();
// Whether the generator is built in and the processor can run its code,
// whatever VELMORA_JIT says (for tests that compare both ways).
bool generatorAvailable();

// Compiles the program's steps; null where the generator is unavailable or
// the steps hold something it does not cover, and the step loop runs them.
std::shared_ptr<const CompiledSteps> compileSteps(const ShaderProgram& program);

// Runs compiled steps over `count` batches as the step loop would,
// preparing each batch's file first.
void runCompiled(const ShaderProgram& program, const CompiledSteps& code, const Frame* frames, int count,
                 const float (*constants)[4], const SamplerView* samplers, uint32_t* killed);

}  // namespace machine
}  // namespace swd3d

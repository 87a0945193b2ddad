// The compiler's pipeline, in the order compile.cpp runs it:
//
//   preprocess (preprocessor.h)  source text to tokens: macros, includes, #if
//   parse (parser.h)             tokens to the syntax tree (ast.h)
//   typecheck (typecheck.h)      names, types, overloads, implicit conversions
//                                and l-values, recorded in the tree; the type
//                                errors and conversion warnings
//   lower (lower.h)              the typed tree to IR (ir.h): the entry point
//                                with every call inlined, branches flattened,
//                                loops unrolled, built-in functions expanded
//
// and then the passes declared here, from IR to the token stream.
#ifndef VELMORA_D3DX9_PASSES_H
#define VELMORA_D3DX9_PASSES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "diagnostics.h"
#include "ir.h"

namespace hlsl {

// Common subexpressions, dead code, and moves folded into the instruction
// that produced their source; with `deadCodeOnly` (D3DXSHADER_SKIPOPTIMIZATION)
// only code whose results nothing reads goes.
void optimize(Module& m, bool deadCodeOnly = false);

// Places used uniforms and samplers in registers as the platform does and
// literal values in def constants.
bool allocateConstants(Module& m, const SourceLoc& where, Diagnostics& diag);

// Rewrites operands the target cannot read as they are (swizzles, read
// ports, texture coordinates) and numbers the input registers.
bool legalize(Module& m, const SourceLoc& where, Diagnostics& diag);

// Assigns the virtual registers to the target's temporaries.
bool allocateRegisters(Module& m, const SourceLoc& where, Diagnostics& diag);

// Writes the token stream, checking the target's instruction limits.
bool emitTokens(const Module& m, const SourceLoc& where, Diagnostics& diag, std::vector<uint32_t>& out);

// The constant table as a comment block (its tokens, comment token first),
// to follow the version token.
bool constantTableComment(const Module& m, const SourceLoc& where, Diagnostics& diag, std::vector<uint32_t>& out);

// The assembly text of a token stream ("" with *ok false if it is malformed).
std::string disassemble(const uint32_t* tokens, size_t maxTokens, bool* ok);

}  // namespace hlsl

#endif

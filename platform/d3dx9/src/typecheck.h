// The type checker: the pass between parsing and lowering. It resolves
// every name (variables, structure members and swizzles, functions and
// built-in functions, with their overloads), records the type of every
// expression and the conversions it undergoes in the tree (the Node fields
// below "Set by the type checker"), checks declarations and l-values, and
// reports the type errors and the warnings of implicit conversions.
//
// Every function is checked once, whether or not the entry point calls it.
// What depends on values (folded indices and divisors, loop counts) or on
// the target (which built-in functions and statements it has) is left to
// the lowerer, which takes the typed tree and trusts it.
#ifndef VELMORA_D3DX9_TYPECHECK_H
#define VELMORA_D3DX9_TYPECHECK_H

#include <string>

#include "ast.h"
#include "diagnostics.h"

namespace hlsl {

struct CheckOptions {
    std::string entry = "main";
    bool pixel = false;
    int major = 2;
};

// Checks prog and records the types in it. Returns false on error.
bool typecheck(Program& prog, const CheckOptions& options, Diagnostics& diag);

// Whether a value of type `from` converts to `to` (implicitly, or with a cast).
bool castable(const Type& from, const Type& to, bool explicitCast);

// Whether a statement assigns to (or increments) a variable of this name,
// or to a part of it.
bool assignsTo(const Node& n, const std::string& name);

}  // namespace hlsl

#endif

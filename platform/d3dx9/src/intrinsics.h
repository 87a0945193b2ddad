// The language's built-in functions as the type checker sees them: which
// overload of the table a call takes, what each argument is converted to
// and the type of the result. Their expansion into IR is the lowerer's
// (Lowerer::intrinsic, intrinsics.cpp).
#ifndef VELMORA_D3DX9_INTRINSICS_H
#define VELMORA_D3DX9_INTRINSICS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "types.h"

namespace hlsl {

// The target's bit in the table's sets of targets (vs_1_1, vs_2_0, ps_2_0).
uint8_t targetBit(bool pixel, int major);

// What a parameter of a built-in function does with its argument.
enum class ArgUse : uint8_t {
    Convert,  // converted to IntrinsicMatch::argTypes[i]
    Out,      // an out parameter: receives a value of the shared type
    AsIs,     // taken as it is (samplers, whole values)
};

struct IntrinsicMatch {
    int entry = -1;          // the overload, an index into the table
    bool available = false;  // whether the target has it
    Type shared;             // the type the element-wise (or vector) parameters share
    std::vector<ArgUse> uses;
    std::vector<Type> argTypes;  // for ArgUse::Convert
    Type result;                 // Void for mul and transpose, typed by their caller
    bool custom = false;         // the result's type depends on the function (mul, transpose)
};

// Matches a call of `name` with arguments of these types against the
// table. Returns false when no built-in function has the name; otherwise
// true, with *ok false when none of its overloads takes the arguments (the
// error is reported).
bool matchIntrinsic(const std::string& name, const std::vector<Type>& args, uint8_t target, const SourceLoc& loc,
                    Diagnostics& diag, IntrinsicMatch* out, bool* ok);

}  // namespace hlsl

#endif

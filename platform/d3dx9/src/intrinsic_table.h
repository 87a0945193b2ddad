// The table of built-in functions shared by the checker, which matches
// calls against it (intrinsic_match.cpp), and the lowerer, which expands
// them (intrinsics.cpp).
#ifndef VELMORA_D3DX9_INTRINSIC_TABLE_H
#define VELMORA_D3DX9_INTRINSIC_TABLE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "types.h"

namespace hlsl {
namespace detail {

// The targets a function maps to.
enum Targets : uint8_t {
    kVs11 = 1,
    kVs20 = 2,
    kPs20 = 4,
    kVertex = kVs11 | kVs20,
    kAll = kVs11 | kVs20 | kPs20,
    kNone = 0,
};

// What a parameter takes.
enum class P : uint8_t {
    E,     // element-wise: any numeric shape, shared with the other E parameters (scalars broadcast)
    OutE,  // an out parameter of the E parameters' type
    V,     // a scalar or vector, shared in length with the other V parameters
    F1,    // a float scalar
    F2,    // float2 (a scalar broadcasts, a longer vector is truncated)
    F3,
    F4,
    M,     // a square matrix
    N,     // any numeric value, taken as it is
    S1,    // samplers by the dimensions they are declared for
    S2,
    S3,
    SC,
};

// The type of the result.
enum class R : uint8_t {
    E,       // the E parameters' type
    EInt,    // their shape, int
    EBool,   // their shape, bool
    V,       // the V parameters' type
    Scalar,  // a scalar of the arguments' base
    Bool,    // bool
    F4,      // float4
    I4,      // int4
    Void,
    Custom,  // set by the expansion
};

// Whether int (and bool) arguments keep an integer result, or are
// converted to float as for the functions defined on floats only.
enum class Bases : uint8_t { Float, Numeric };

// One call being expanded (intrinsics.cpp).
struct Call;
using Expand = void (*)(Call&);

struct Intrinsic {
    std::string name;
    std::vector<P> params;
    uint8_t targets;
    Bases bases;
    R result;
    Expand expand;
    // For a function some target lacks: the first profile that has it.
    const char* needs = nullptr;
};

// Every function and overload, in the order calls are matched.
const std::vector<Intrinsic>& table();

}  // namespace detail
}  // namespace hlsl

#endif

// Static flow control of vs_2_0: rep/endrep and loop/endloop over integer
// constants, if/else/endif on boolean constants, call/callnz/ret/label, and
// the defi/defb definitions of those constants.
//
// Static flow depends on constants alone, so every vertex of a draw takes the
// same path. The device therefore resolves it when a draw is made: the
// program is expanded, for the integer and boolean constants of that draw,
// into the straight-line program that path executes (loop bodies repeated,
// the branches not taken left out, subroutines inlined, constants read
// through aL turned into the constants they reach), and that program is
// translated and run like any other. This expansion is the one definition of
// the flow instructions: the step machine and the reference interpreter both
// run the program it yields.
#ifndef VELMORA_PLATFORM_D3D9_SHADER_FLOW_H
#define VELMORA_PLATFORM_D3D9_SHADER_FLOW_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "shader_vm.h"

namespace swd3d {

// The integer and boolean constants a draw's flow control reads.
struct FlowConstants {
    int ints[kIntConstants][4] = {};
    int bools[kBoolConstants] = {};
};

// The flow structure of a program, checked once when it is created.
struct FlowProgram {
    std::vector<uint32_t> tokens;  // the program up to and including its end token
    bool hasFlow = false;          // any flow instruction, defi/defb, i# or b# at all
    uint32_t intsRead = 0;         // bit n: i#n is read and not defined by defi
    uint32_t boolsRead = 0;        // bit n: b#n likewise
};


// Reads the structure of a program of at most maxTokens tokens. Returns
// false with *error set when its flow instructions are malformed: blocks that
// do not nest, a call to a missing label, nesting past the limits of the
// version (loop/rep 1, call 1, 16 flow instructions for vs_2_0), aL outside
// a loop, flow control where the version has none.
bool readFlowProgram(const uint32_t* tokens, size_t maxTokens, FlowProgram* program, std::string* error);

// The straight-line program the flow takes for the given constants. With
// `everyPath`, each loop body is taken once with aL at its start, both
// branches of every if and every call: a program that contains every
// instruction, for checking that each one translates.
std::vector<uint32_t> expandFlow(const FlowProgram& program, const FlowConstants& constants, bool everyPath);

// Makes a translated expansion answer for the program as it was given (the
// tokens GetFunction returns).
void setProgramTokens(ShaderProgram& program, const std::vector<uint32_t>& tokens);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_SHADER_FLOW_H

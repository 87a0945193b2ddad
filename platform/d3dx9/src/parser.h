// The parser: builds the syntax tree of a whole program from preprocessed
// tokens by recursive descent. Nesting is bounded, so deep or runaway input
// ends in a diagnostic rather than in a stack overflow.
#ifndef VELMORA_D3DX9_PARSER_H
#define VELMORA_D3DX9_PARSER_H

#include <vector>

#include "ast.h"
#include "lexer.h"

namespace hlsl {

// Parses tokens (ending with Tok::End) into prog. Errors go to diag.
void parse(const std::vector<Token>& tokens, Program& prog, Diagnostics& diag);

}  // namespace hlsl

#endif

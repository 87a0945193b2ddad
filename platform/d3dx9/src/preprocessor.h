// The preprocessor: directives (#define, #undef, #include, #if, #ifdef,
// #ifndef, #elif, #else, #endif, #pragma, #error, #line) and macro expansion
// over the lexer's tokens, with ## in every macro and # in function-like ones.
#ifndef VELMORA_D3DX9_PREPROCESSOR_H
#define VELMORA_D3DX9_PREPROCESSOR_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lexer.h"

namespace hlsl {

// Finds the text of an included file. name is as written in the directive;
// parentFile is the index of the including file in Diagnostics::files.
// Returns false when the file cannot be read, with the reason in *why when
// there is one to give; otherwise fills text and a name under which
// diagnostics refer to the file.
using IncludeLoader = std::function<bool(const std::string& name, bool system, int parentFile,
                                         std::string* text, std::string* resolvedName, std::string* why)>;

// The pragma that changes the default matrix packing reaches the parser as
// an identifier token of one of these spellings.
constexpr const char* kPragmaRowMajor = "__pragma_pack_matrix_row_major";
constexpr const char* kPragmaColumnMajor = "__pragma_pack_matrix_column_major";

// Preprocesses the main file (already registered as file 0 in diag.files).
// The result ends with a Tok::End token.
std::vector<Token> preprocess(const std::string& text,
                              const std::vector<std::pair<std::string, std::string>>& defines,
                              const IncludeLoader& loader, Diagnostics& diag);

}  // namespace hlsl

#endif

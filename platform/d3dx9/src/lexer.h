// The lexer: splits source text into tokens, dropping comments and white
// space but remembering where each line began (for the preprocessor).
#ifndef VELMORA_D3DX9_LEXER_H
#define VELMORA_D3DX9_LEXER_H

#include <string>
#include <vector>

#include "diagnostics.h"

namespace hlsl {

enum class Tok {
    End,
    Identifier,
    IntLiteral,
    FloatLiteral,
    StringLiteral,
    Punct,  // operators and separators, spelled in Token::text
};

struct Token {
    Tok kind = Tok::End;
    std::string text;
    SourceLoc loc;
    bool lineStart = false;    // first token on its line
    bool spaceBefore = false;  // white space precedes it (for macro definitions)
    // A macro name met inside its own expansion: it never expands again.
    bool painted = false;
};

// Tokenises one file. Errors (unknown characters, unterminated comments or
// strings) are reported and the offending text skipped.
std::vector<Token> lex(const std::string& text, int file, Diagnostics& diag);

}  // namespace hlsl

#endif

#include "lexer.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "numbers.h"

namespace hlsl {

namespace {

// Operators, longest first so that the first match is the longest one.
const char* const kPunctuators[] = {
    "<<=", ">>=", "##", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "==",
    "!=",  "<=",  ">=", "&&", "||", "<<", ">>", "::", "->", "+",  "-",  "*",  "/",  "%",
    "=",   "<",   ">",  "!",  "~",  "&",  "|",  "^",  "?",  ":",  ";",  ",",  ".",  "(",
    ")",   "[",   "]",  "{",  "}",  "#",
};

bool isIdentStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool isIdentChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

}  // namespace

std::vector<Token> lex(const std::string& text, int file, Diagnostics& diag) {
    std::vector<Token> tokens;
    size_t i = 0;
    int line = 1;
    size_t lineBegin = 0;
    bool atLineStart = true;
    bool space = false;
    const size_t n = text.size();
    auto loc = [&](size_t at) { return SourceLoc{file, line, int(at - lineBegin) + 1}; };
    // CR, LF and CR LF each end a line. lineEnd tells how many characters
    // the line end at `at` takes (0 when there is none).
    auto lineEnd = [&](size_t at) -> size_t {
        if (at >= n) return 0;
        if (text[at] == '\n') return 1;
        if (text[at] == '\r') return at + 1 < n && text[at + 1] == '\n' ? 2 : 1;
        return 0;
    };
    auto newline = [&](size_t next) {
        if (line < INT_MAX) ++line;
        lineBegin = next;
    };

    while (i < n && !diag.tooMany()) {
        unsigned char c = text[i];
        if (size_t e = lineEnd(i)) {
            i += e;
            newline(i);
            atLineStart = true;
            space = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            ++i;
            space = true;
            continue;
        }
        // A backslash before a line end joins the two lines.
        if (c == '\\' && lineEnd(i + 1)) {
            i += 1 + lineEnd(i + 1);
            newline(i);
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
            space = true;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            SourceLoc start = loc(i);
            i += 2;
            bool closed = false;
            while (i < n) {
                if (text[i] == '*' && i + 1 < n && text[i + 1] == '/') {
                    i += 2;
                    closed = true;
                    break;
                }
                if (size_t e = lineEnd(i)) {
                    i += e;
                    newline(i);
                    continue;
                }
                ++i;
            }
            if (!closed) diag.error(start, 3000, "syntax error: unterminated comment");
            space = true;
            continue;
        }

        Token t;
        t.loc = loc(i);
        t.lineStart = atLineStart;
        t.spaceBefore = space;
        atLineStart = false;
        space = false;
        size_t start = i;
        if (isIdentStart(c)) {
            while (i < n && isIdentChar(text[i])) ++i;
            t.kind = Tok::Identifier;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit((unsigned char)text[i + 1]))) {
            bool isFloat = false;
            bool malformed = false;
            const bool hex = c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X');
            if (hex) {
                i += 2;
                malformed = i >= n || !std::isxdigit((unsigned char)text[i]);
                while (i < n && std::isxdigit((unsigned char)text[i])) ++i;
            } else {
                while (i < n && std::isdigit((unsigned char)text[i])) ++i;
                if (i < n && text[i] == '.') {
                    isFloat = true;
                    ++i;
                    while (i < n && std::isdigit((unsigned char)text[i])) ++i;
                }
                if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                    size_t j = i + 1;
                    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
                    if (j < n && std::isdigit((unsigned char)text[j])) {
                        isFloat = true;
                        i = j;
                        while (i < n && std::isdigit((unsigned char)text[i])) ++i;
                    }
                }
            }
            // Suffixes: one of f, h (half) and l (double) on a floating-point
            // number, which f or h also make of decimal digits alone; u
            // (unsigned) and l (long, an int) on an integer, at most one of each.
            auto isSuffix = [&](size_t at, const char* which) { return at < n && text[at] && std::strchr(which, text[at]); };
            if (!hex && (isSuffix(i, "fFhH") || (isFloat && isSuffix(i, "lL")))) {
                isFloat = true;
                ++i;
            } else if (!isFloat) {
                bool u = false, l = false;
                while (isSuffix(i, "uUlL")) {
                    bool& seen = (text[i] == 'u' || text[i] == 'U') ? u : l;
                    malformed = malformed || seen;
                    seen = true;
                    ++i;
                }
            }
            if (malformed || (i < n && isIdentChar(text[i]))) {
                while (i < n && isIdentChar(text[i])) ++i;
                diag.error(t.loc, 3000, "syntax error: invalid number '" + quoteToken(text.substr(start, i - start)) + "'");
                continue;
            }
            t.kind = isFloat ? Tok::FloatLiteral : Tok::IntLiteral;
        } else if (c == '"') {
            ++i;
            while (i < n && text[i] != '"' && text[i] != '\n' && text[i] != '\r') ++i;
            if (i >= n || text[i] != '"') {
                diag.error(t.loc, 3000, "syntax error: unterminated string");
                continue;
            }
            ++i;
            t.kind = Tok::StringLiteral;
        } else {
            const char* match = nullptr;
            for (const char* p : kPunctuators) {
                size_t len = std::strlen(p);
                if (text.compare(i, len, p) == 0) {
                    match = p;
                    break;
                }
            }
            if (!match) {
                char buf[64];
                if (std::isprint(c))
                    std::snprintf(buf, sizeof buf, "syntax error: unexpected character '%c'", c);
                else
                    std::snprintf(buf, sizeof buf, "syntax error: unexpected character 0x%02x", c);
                diag.error(t.loc, 3000, buf);
                ++i;
                continue;
            }
            i += std::strlen(match);
            t.kind = Tok::Punct;
        }
        t.text = text.substr(start, i - start);
        tokens.push_back(std::move(t));
    }
    Token end;
    end.kind = Tok::End;
    end.loc = loc(i);
    end.lineStart = true;
    tokens.push_back(end);
    return tokens;
}

}  // namespace hlsl

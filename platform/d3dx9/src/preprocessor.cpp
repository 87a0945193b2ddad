#include "preprocessor.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "numbers.h"

namespace hlsl {

namespace {

constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxExpansions = 200000;
constexpr int kMaxExpressionDepth = 200;
// Macro expansion is bounded by what it produces and by the time it takes:
// nested macros can multiply a short text into billions of tokens, or make
// each expansion re-read ever longer arguments.
constexpr long long kMaxExpandedTokens = 1 << 19;
// Macros expanded inside the expansion of others, one within the next.
constexpr int kMaxMacroNesting = 256;
constexpr std::chrono::milliseconds kMaxExpansionTime{2000};

struct Macro {
    bool functionLike = false;
    std::vector<std::string> params;
    std::vector<Token> body;
};

// The names of the macros a token came out of, innermost first: a list
// that each expansion extends by one node shared with all its tokens, so
// that nesting costs no copying. Names are the keys of the macro table.
struct HideNode {
    const std::string* name;
    std::shared_ptr<const HideNode> outer;
    int depth;
};
using HideSet = std::shared_ptr<const HideNode>;

bool hides(const HideSet& set, const std::string* name) {
    for (const HideNode* n = set.get(); n; n = n->outer.get())
        if (n->name == name) return true;
    return false;
}

// A token on its way through macro expansion, with the names of the macros
// that produced it (they are not expanded again inside their own result).
struct PToken {
    Token tok;
    HideSet hide;
};

int paramIndex(const Macro& m, const Token& t) {
    if (t.kind != Tok::Identifier) return -1;
    for (size_t k = 0; k < m.params.size(); ++k)
        if (m.params[k] == t.text) return int(k);
    return -1;
}

bool isPunct(const Token& t, const char* s) { return t.kind == Tok::Punct && t.text == s; }

// An empty argument where # or ## needs an operand; it glues to nothing
// and is dropped before the result is read again.
PToken placemarker(const SourceLoc& loc, const HideSet& hide) {
    PToken p{Token(), hide};
    p.tok.kind = Tok::End;
    p.tok.loc = loc;
    return p;
}

// The # operator: the argument's spelling as a string literal, its tokens
// one space apart where any white space stood between them, and every "
// and \ in a string literal within it escaped.
Token stringize(const std::vector<PToken>& arg) {
    std::string s = "\"";
    for (size_t i = 0; i < arg.size(); ++i) {
        const Token& t = arg[i].tok;
        if (i > 0 && (t.spaceBefore || t.lineStart)) s += ' ';
        if (t.kind != Tok::StringLiteral) {
            s += t.text;
            continue;
        }
        for (char c : t.text) {
            if (c == '"' || c == '\\') s += '\\';
            s += c;
        }
    }
    s += '"';
    Token r;
    r.kind = Tok::StringLiteral;
    r.text = std::move(s);
    return r;
}

class Preprocessor {
public:
    Preprocessor(const IncludeLoader& loader, Diagnostics& diag)
        : loader_(loader), diag_(diag), start_(std::chrono::steady_clock::now()) {}

    void define(const std::string& name, const std::string& value) {
        Macro m;
        if (!value.empty()) {
            std::vector<Token> body = lex(value, 0, diag_);
            body.pop_back();
            m.body = std::move(body);
        } else {
            // A definition given without a value means 1, as on the command line.
            Token one;
            one.kind = Tok::IntLiteral;
            one.text = "1";
            m.body.push_back(one);
        }
        macros_[name] = std::move(m);
    }

    void processFile(const std::vector<Token>& tokens, int file, int depth);
    std::vector<Token> take() {
        Token end;
        end.kind = Tok::End;
        end.loc = lastLoc_;
        output_.push_back(end);
        return std::move(output_);
    }

private:
    struct Conditional {
        bool active;      // this branch's lines are kept
        bool taken;       // some branch of this #if was already kept
        bool parentActive;
        bool seenElse;
    };

    // Where #line has moved the rest of a file: its lines are shifted by
    // lineShift, and they belong to file `file` (the file's own index when
    // no name was given).
    struct Renumbering {
        long long lineShift = 0;
        int file = 0;
    };

    bool active() const { return conds_.empty() || conds_.back().active; }
    SourceLoc renumbered(const SourceLoc& loc, const Renumbering& r) const;
    void directive(const std::vector<Token>& line, int file, int depth);
    void include(const std::vector<Token>& line, int file, int depth);
    void lineDirective(const std::vector<Token>& line, int physicalNextLine, Renumbering& renumbering);
    // False once expansion has produced or taken too much; the first time,
    // with a diagnostic at loc. Preprocessing stops there.
    bool withinBudget(const SourceLoc& loc);
    void defineDirective(const std::vector<Token>& line);
    void pragma(const std::vector<Token>& line);
    bool evaluateCondition(const std::vector<Token>& line, size_t from);
    // Expands macros in a run of ordinary tokens and appends them to out.
    void expand(const std::vector<Token>& in, std::vector<Token>& out);
    // The same for tokens that may already carry hide sets: a macro argument
    // is expanded with those of its tokens, so that in `#define n A(n)` the
    // inner n stays n instead of expanding without end.
    void expandTokens(std::deque<PToken> queue, std::vector<Token>& out);
    bool collectArguments(std::deque<PToken>& queue, const Macro& macro, const Token& nameTok,
                          std::vector<std::vector<PToken>>& args);
    // The body of a macro with its arguments put in: a parameter that is an
    // operand of # or ## takes its argument as written, any other the
    // argument with its macros expanded; then # makes string literals and
    // ## glues tokens. False when expansion stops.
    bool substitute(const Macro& macro, const std::vector<std::vector<PToken>>& args, const Token& use,
                    const HideSet& hide, std::vector<PToken>& result);
    // Glues the last token of `into` to the first of `right` and appends
    // the rest of `right`; placemarkers (the empty arguments) glue to nothing.
    void paste(std::vector<PToken>& into, const std::vector<PToken>& right, const Token& use, const HideSet& hide);

    const IncludeLoader& loader_;
    Diagnostics& diag_;
    std::map<std::string, Macro> macros_;
    std::vector<Conditional> conds_;
    std::vector<Token> output_;
    SourceLoc lastLoc_;
    int expansions_ = 0;
    int expandDepth_ = 0;
    long long expandedTokens_ = 0;
    bool stopped_ = false;
    std::chrono::steady_clock::time_point start_;
};

SourceLoc Preprocessor::renumbered(const SourceLoc& loc, const Renumbering& r) const {
    SourceLoc out = loc;
    out.file = r.file;
    long long line = loc.line + r.lineShift;
    out.line = int(line < 1 ? 1 : line > INT_MAX ? INT_MAX : line);
    return out;
}

bool Preprocessor::withinBudget(const SourceLoc& loc) {
    if (stopped_) return false;
    const char* what = nullptr;
    if (expandedTokens_ > kMaxExpandedTokens) {
        what = "macro expansion produces too many tokens (more than 524288)";
    } else if (expansions_ > kMaxExpansions) {
        what = "macro expansion too deep or too long";
    } else if ((expansions_ & 63) == 0 && std::chrono::steady_clock::now() - start_ > kMaxExpansionTime) {
        what = "macro expansion takes too long";
    }
    if (!what) return true;
    diag_.error(loc, 1009, what);
    stopped_ = true;
    return false;
}

void Preprocessor::processFile(const std::vector<Token>& tokens, int file, int depth) {
    size_t condBase = conds_.size();
    size_t i = 0;
    std::vector<Token> run;
    Renumbering renumbering;
    renumbering.file = file;
    auto flush = [&]() {
        if (!run.empty()) {
            expand(run, output_);
            run.clear();
        }
    };
    while (i < tokens.size() && tokens[i].kind != Tok::End && !diag_.tooMany() && !stopped_) {
        const Token& t = tokens[i];
        if (t.lineStart && t.kind == Tok::Punct && t.text == "#") {
            flush();
            std::vector<Token> line;
            ++i;
            int physicalNextLine = t.loc.line + 1;
            while (i < tokens.size() && tokens[i].kind != Tok::End && !tokens[i].lineStart) {
                physicalNextLine = tokens[i].loc.line + 1;
                line.push_back(tokens[i++]);
                line.back().loc = renumbered(line.back().loc, renumbering);
            }
            if (!line.empty()) {
                if (line[0].text == "line") {
                    if (active()) lineDirective(line, physicalNextLine, renumbering);
                } else {
                    directive(line, file, depth);
                }
            }
            continue;
        }
        Token moved = t;
        moved.loc = renumbered(t.loc, renumbering);
        lastLoc_ = moved.loc;
        if (active()) run.push_back(std::move(moved));
        ++i;
    }
    flush();
    if (conds_.size() > condBase) {
        if (!stopped_)
            diag_.error(tokens.empty() ? lastLoc_ : renumbered(tokens.back().loc, renumbering), 1004,
                        "unexpected end of file in conditional");
        conds_.resize(condBase);
    }
}

// #line number ["file"]: the next line of the file gets that number (and
// that file name in diagnostics). Numbers run from 1 to 2147483647.
void Preprocessor::lineDirective(const std::vector<Token>& line, int physicalNextLine, Renumbering& renumbering) {
    uint64_t number = 0;
    if (line.size() < 2 || line[1].kind != Tok::IntLiteral) {
        diag_.error(line[0].loc, 1004, "#line expects a line number");
        return;
    }
    // The number is decimal digits only (no octal, hexadecimal or suffix).
    if (!readDecimal(line[1].text, 0, line[1].text.size(), INT_MAX, &number) || number == 0) {
        diag_.error(line[1].loc, 1004,
                    "#line number '" + quoteToken(line[1].text) + "' out of range: it must lie between 1 and 2147483647");
        return;
    }
    size_t next = 2;
    int file = renumbering.file;
    if (line.size() > 2 && line[2].kind == Tok::StringLiteral) {
        file = int(diag_.files.size());
        diag_.files.push_back(line[2].text.substr(1, line[2].text.size() - 2));
        next = 3;
    }
    if (line.size() > next) {
        diag_.error(line[next].loc, 1004, "unexpected '" + quoteToken(line[next].text) + "' after #line");
        return;
    }
    renumbering.lineShift = (long long)number - physicalNextLine;
    renumbering.file = file;
}

void Preprocessor::directive(const std::vector<Token>& line, int file, int depth) {
    const Token& d = line[0];
    const std::string& name = d.text;
    if (name == "if" || name == "ifdef" || name == "ifndef") {
        bool parent = active();
        bool value = false;
        if (parent) {
            if (name == "if") {
                value = evaluateCondition(line, 1);
            } else if (line.size() < 2 || line[1].kind != Tok::Identifier) {
                diag_.error(d.loc, 1007, "missing macro name in #" + name);
            } else {
                bool defined = macros_.count(line[1].text) > 0;
                value = name == "ifdef" ? defined : !defined;
            }
        }
        conds_.push_back({parent && value, value, parent, false});
        if (conds_.size() > 256) {
            diag_.error(d.loc, 1004, "conditional directives nested too deeply");
            conds_.pop_back();
        }
        return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        if (conds_.empty()) {
            diag_.error(d.loc, 1018, "unexpected #" + name);
            return;
        }
        Conditional& c = conds_.back();
        if (name == "endif") {
            conds_.pop_back();
            return;
        }
        if (c.seenElse) {
            diag_.error(d.loc, 1018, "#" + name + " after #else");
            return;
        }
        if (name == "else") {
            c.seenElse = true;
            c.active = c.parentActive && !c.taken;
            c.taken = true;
        } else {
            bool value = c.parentActive && !c.taken && evaluateCondition(line, 1);
            c.active = value;
            c.taken = c.taken || value;
        }
        return;
    }
    if (!active()) return;
    if (name == "define") {
        defineDirective(line);
    } else if (name == "undef") {
        if (line.size() >= 2) macros_.erase(line[1].text);
    } else if (name == "include") {
        include(line, file, depth);
    } else if (name == "pragma") {
        pragma(line);
    } else if (name == "error") {
        std::string message;
        for (size_t i = 1; i < line.size(); ++i) message += (i > 1 ? " " : "") + line[i].text;
        diag_.error(d.loc, 1003, "#error: " + message);
    } else {
        diag_.error(d.loc, 1021, "invalid preprocessor command '" + quoteToken(name) + "'");
    }
}

void Preprocessor::defineDirective(const std::vector<Token>& line) {
    if (line.size() < 2 || line[1].kind != Tok::Identifier) {
        diag_.error(line[0].loc, 1007, "missing macro name in #define");
        return;
    }
    Macro m;
    size_t i = 2;
    // A parenthesis right after the name (no space) makes a function-like macro.
    if (i < line.size() && line[i].text == "(" && !line[i].spaceBefore) {
        m.functionLike = true;
        ++i;
        while (i < line.size() && line[i].text != ")") {
            if (line[i].kind == Tok::Identifier) {
                m.params.push_back(line[i].text);
            } else if (line[i].text != ",") {
                diag_.error(line[i].loc, 1010, "invalid macro parameter list");
                return;
            }
            ++i;
        }
        if (i >= line.size()) {
            diag_.error(line[1].loc, 1010, "unterminated macro parameter list");
            return;
        }
        ++i;
    }
    m.body.assign(line.begin() + i, line.end());
    // ## needs an operand on each side, and # in a function-like macro
    // a parameter after it.
    if (!m.body.empty() && (isPunct(m.body.front(), "##") || isPunct(m.body.back(), "##"))) {
        const Token& at = isPunct(m.body.front(), "##") ? m.body.front() : m.body.back();
        diag_.error(at.loc, 1010, "'##' cannot begin or end the body of macro '" + quoteToken(line[1].text) + "'");
        return;
    }
    if (m.functionLike)
        for (size_t k = 0; k < m.body.size(); ++k)
            if (isPunct(m.body[k], "#") && (k + 1 == m.body.size() || paramIndex(m, m.body[k + 1]) < 0)) {
                diag_.error(m.body[k].loc, 1010, "'#' is not followed by a parameter of macro '" +
                                                    quoteToken(line[1].text) + "'");
                return;
            }
    macros_[line[1].text] = std::move(m);
}

void Preprocessor::include(const std::vector<Token>& line, int parentFile, int depth) {
    const Token& d = line[0];
    std::string name;
    bool system = false;
    if (line.size() >= 2 && line[1].kind == Tok::StringLiteral) {
        name = line[1].text.substr(1, line[1].text.size() - 2);
    } else if (line.size() >= 2 && line[1].text == "<") {
        system = true;
        for (size_t i = 2; i < line.size() && line[i].text != ">"; ++i) name += line[i].text;
    } else {
        diag_.error(d.loc, 1012, "#include expects \"FILENAME\"");
        return;
    }
    if (depth >= kMaxIncludeDepth) {
        diag_.error(d.loc, 1011, "#include nested too deeply");
        return;
    }
    std::string text, resolved;
    std::string why;
    if (!loader_ || !loader_(name, system, parentFile, &text, &resolved, &why)) {
        diag_.error(d.loc, 1507, "failed to open source file: '" + quoteToken(name) + "'" + (why.empty() ? "" : ": " + why));
        return;
    }
    int file = int(diag_.files.size());
    diag_.files.push_back(resolved);
    processFile(lex(text, file, diag_), file, depth + 1);
}

void Preprocessor::pragma(const std::vector<Token>& line) {
    // #pragma pack_matrix(row_major | column_major); every other pragma is
    // ignored, as the platform's compiler does with a warning.
    if (line.size() >= 5 && line[1].text == "pack_matrix" && line[2].text == "(") {
        Token t = line[1];
        t.kind = Tok::Identifier;
        if (line[3].text == "row_major") {
            t.text = kPragmaRowMajor;
        } else if (line[3].text == "column_major") {
            t.text = kPragmaColumnMajor;
        } else {
            diag_.warning(line[3].loc, 3568, "unknown pack_matrix value '" + quoteToken(line[3].text) + "'");
            return;
        }
        output_.push_back(t);
        return;
    }
    if (line.size() >= 2) diag_.warning(line[1].loc, 3568, "'" + quoteToken(line[1].text) + "' unknown pragma ignored");
}

// ---- Macro expansion ---------------------------------------------------

bool Preprocessor::collectArguments(std::deque<PToken>& queue, const Macro& macro,
                                    const Token& nameTok, std::vector<std::vector<PToken>>& args) {
    queue.pop_front();  // '('
    int nesting = 0;
    args.emplace_back();
    while (!queue.empty()) {
        PToken p = queue.front();
        queue.pop_front();
        const std::string& s = p.tok.text;
        if (p.tok.kind == Tok::Punct) {
            if (s == "(") {
                ++nesting;
            } else if (s == ")") {
                if (nesting == 0) {
                    if (args.size() == 1 && args[0].empty() && macro.params.empty()) args.clear();
                    if (args.size() != macro.params.size()) {
                        diag_.error(nameTok.loc, 1009, "wrong number of arguments to macro '" + quoteToken(nameTok.text) + "'");
                        return false;
                    }
                    return true;
                }
                --nesting;
            } else if (s == "," && nesting == 0) {
                args.emplace_back();
                continue;
            }
        }
        args.back().push_back(p);
    }
    diag_.error(nameTok.loc, 1004, "unexpected end of file in macro '" + quoteToken(nameTok.text) + "' expansion");
    return false;
}

void Preprocessor::expand(const std::vector<Token>& in, std::vector<Token>& out) {
    std::deque<PToken> queue;
    for (const Token& t : in) queue.push_back({t, nullptr});
    expandTokens(std::move(queue), out);
}

void Preprocessor::expandTokens(std::deque<PToken> queue, std::vector<Token>& out) {
    // Arguments are expanded by recursion: nesting such as F(F(F(...))) is bounded.
    if (expandDepth_ >= kMaxExpressionDepth) {
        if (!queue.empty()) diag_.error(queue.front().tok.loc, 1009, "macro arguments nested too deeply");
        return;
    }
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(expandDepth_);
    while (!queue.empty() && !stopped_) {
        PToken p = queue.front();
        if (p.tok.kind != Tok::Identifier) {
            out.push_back(p.tok);
            queue.pop_front();
            continue;
        }
        auto it = macros_.find(p.tok.text);
        bool hidden = p.tok.painted || (it != macros_.end() && hides(p.hide, &it->first));
        if (it == macros_.end() || hidden) {
            out.push_back(p.tok);
            if (hidden) out.back().painted = true;
            queue.pop_front();
            continue;
        }
        const Macro& macro = it->second;
        if (macro.functionLike && (queue.size() < 2 || queue[1].tok.text != "(")) {
            out.push_back(p.tok);
            queue.pop_front();
            continue;
        }
        ++expansions_;
        if (!withinBudget(p.tok.loc)) return;
        queue.pop_front();
        std::vector<std::vector<PToken>> args;
        if (macro.functionLike && !collectArguments(queue, macro, p.tok, args)) return;

        const int nesting = p.hide ? p.hide->depth + 1 : 1;
        if (nesting > kMaxMacroNesting) {
            diag_.error(p.tok.loc, 1009, "macro expansion nested too deeply (more than 256 macros within each other)");
            stopped_ = true;
            return;
        }
        HideSet hide = std::make_shared<const HideNode>(HideNode{&it->first, p.hide, nesting});
        std::vector<PToken> result;
        if (!substitute(macro, args, p.tok, hide, result)) return;
        expandedTokens_ += (long long)result.size();
        if (!withinBudget(p.tok.loc)) return;
        for (auto r = result.rbegin(); r != result.rend(); ++r) queue.push_front(*r);
    }
}

void Preprocessor::paste(std::vector<PToken>& into, const std::vector<PToken>& right, const Token& use,
                         const HideSet& hide) {
    if (right.empty()) return;
    const PToken& first = right[0];
    if (first.tok.kind == Tok::End) {
        // Glued to a placemarker the left operand stays as it is.
    } else if (into.back().tok.kind == Tok::End) {
        into.back() = first;
    } else {
        const Token left = into.back().tok;
        std::string glued = left.text + first.tok.text;
        // The glued text is read on its own; whatever is wrong with it is
        // reported where the macro was used.
        Diagnostics pasteDiag;
        pasteDiag.echo = false;
        std::vector<Token> relexed = lex(glued, use.loc.file, pasteDiag);
        relexed.pop_back();  // the end token
        into.pop_back();
        if (pasteDiag.failed() || relexed.empty()) {
            diag_.error(use.loc, 3000, "pasting '" + quoteToken(left.text) + "' and '" + quoteToken(first.tok.text) +
                                           "' does not give a valid token");
            relexed.clear();
        }
        for (size_t k = 0; k < relexed.size(); ++k) {
            relexed[k].loc = use.loc;
            relexed[k].lineStart = false;
            relexed[k].spaceBefore = k == 0 ? left.spaceBefore : relexed[k].spaceBefore;
            into.push_back({relexed[k], hide});
        }
        // Nothing glued: the next ## finds a placemarker.
        if (relexed.empty()) into.push_back(placemarker(use.loc, hide));
    }
    into.insert(into.end(), right.begin() + 1, right.end());
}

bool Preprocessor::substitute(const Macro& macro, const std::vector<std::vector<PToken>>& args, const Token& use,
                              const HideSet& hide, std::vector<PToken>& result) {
    const std::vector<Token>& body = macro.body;
    // Each argument is expanded once, however often the body names it.
    std::vector<std::vector<Token>> expandedArgs(args.size());
    std::vector<bool> argExpanded(args.size(), false);
    // One operand of # or ## (or a token of the body) at b, taken as
    // written; b moves past it.
    auto operand = [&](size_t& b, std::vector<PToken>& out) {
        const Token& bt = body[b];
        int param = -1;
        if (macro.functionLike && isPunct(bt, "#") && b + 1 < body.size() &&
            (param = paramIndex(macro, body[b + 1])) >= 0) {
            Token str = stringize(args[size_t(param)]);
            str.loc = use.loc;
            str.spaceBefore = bt.spaceBefore;
            out.push_back({str, hide});
            b += 2;
            return;
        }
        param = paramIndex(macro, bt);
        if (param >= 0) {
            const std::vector<PToken>& arg = args[size_t(param)];
            expandedTokens_ += (long long)arg.size();
            if (arg.empty()) out.push_back(placemarker(use.loc, hide));
            for (PToken a : arg) {
                a.tok.loc = use.loc;
                a.hide = hide;
                out.push_back(a);
            }
        } else {
            Token c = bt;
            c.loc = use.loc;
            out.push_back({c, hide});
        }
        ++b;
    };
    size_t b = 0;
    while (b < body.size()) {
        const Token& bt = body[b];
        if (isPunct(bt, "##") && !result.empty() && b + 1 < body.size()) {
            ++b;
            std::vector<PToken> right;
            operand(b, right);
            paste(result, right, use, hide);
            continue;
        }
        const int param = paramIndex(macro, bt);
        const bool beforePaste = b + 1 < body.size() && isPunct(body[b + 1], "##");
        if (param < 0 || beforePaste) {
            operand(b, result);
            continue;
        }
        // Any other parameter: its argument with the macros in it expanded.
        std::vector<Token>& expanded = expandedArgs[size_t(param)];
        if (!argExpanded[size_t(param)]) {
            const std::vector<PToken>& arg = args[size_t(param)];
            expandTokens(std::deque<PToken>(arg.begin(), arg.end()), expanded);
            if (stopped_) return false;
            argExpanded[size_t(param)] = true;
        }
        expandedTokens_ += (long long)expanded.size();
        if (!withinBudget(use.loc)) return false;
        for (Token e : expanded) {
            e.loc = use.loc;
            result.push_back({e, hide});
        }
        ++b;
    }
    result.erase(std::remove_if(result.begin(), result.end(), [](const PToken& p) { return p.tok.kind == Tok::End; }),
                 result.end());
    return withinBudget(use.loc);
}

// ---- #if expressions ------------------------------------------------------

class ConditionParser {
public:
    ConditionParser(const std::vector<Token>& tokens, Diagnostics& diag) : t_(tokens), diag_(diag) {}

    long long parse(bool* ok) {
        long long v = ternary(0);
        if (!failed_ && pos_ < t_.size()) fail(t_[pos_].loc, "unexpected token '" + quoteToken(t_[pos_].text) + "' in #if");
        *ok = !failed_;
        return v;
    }

private:
    void fail(const SourceLoc& loc, const std::string& msg) {
        if (!failed_) diag_.error(loc, 1017, msg);
        failed_ = true;
    }
    bool at(const char* s) const { return pos_ < t_.size() && t_[pos_].kind == Tok::Punct && t_[pos_].text == s; }
    bool accept(const char* s) {
        if (pos_ < t_.size() && t_[pos_].kind == Tok::Punct && t_[pos_].text == s) {
            ++pos_;
            return true;
        }
        return false;
    }
    SourceLoc here() const { return pos_ < t_.size() ? t_[pos_].loc : (t_.empty() ? SourceLoc{} : t_.back().loc); }

    long long ternary(int depth) {
        long long c = binary(0, depth + 1);
        if (accept("?")) {
            // The branch not taken is read but not evaluated: its faults
            // (a division by zero, say) are no errors.
            skip_ += c == 0;
            long long a = ternary(depth + 1);
            skip_ -= c == 0;
            if (!accept(":")) fail(here(), "expected ':' in #if");
            skip_ += c != 0;
            long long b = ternary(depth + 1);
            skip_ -= c != 0;
            return c ? a : b;
        }
        return c;
    }

    static int precedence(const std::string& op) {
        static const std::map<std::string, int> table = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
            {"<", 7},  {">", 7},  {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
            {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10},
        };
        auto it = table.find(op);
        return it == table.end() ? -1 : it->second;
    }

    long long binary(int minPrec, int depth) {
        if (depth > kMaxExpressionDepth) {
            fail(here(), "#if expression nested too deeply");
            return 0;
        }
        long long lhs = unary(depth + 1);
        while (!failed_ && pos_ < t_.size() && t_[pos_].kind == Tok::Punct) {
            std::string op = t_[pos_].text;
            int prec = precedence(op);
            if (prec < 0 || prec < minPrec) break;
            SourceLoc at = t_[pos_].loc;
            ++pos_;
            // The right side of || and && is not evaluated when the left
            // decides the result.
            const bool decided = (op == "||" && lhs != 0) || (op == "&&" && lhs == 0);
            skip_ += decided;
            long long rhs = binary(prec + 1, depth + 1);
            skip_ -= decided;
            if (failed_) break;
            if (op == "||") lhs = lhs || rhs;
            else if (op == "&&") lhs = lhs && rhs;
            else if (op == "|") lhs |= rhs;
            else if (op == "^") lhs ^= rhs;
            else if (op == "&") lhs &= rhs;
            else if (op == "==") lhs = lhs == rhs;
            else if (op == "!=") lhs = lhs != rhs;
            else if (op == "<") lhs = lhs < rhs;
            else if (op == ">") lhs = lhs > rhs;
            else if (op == "<=") lhs = lhs <= rhs;
            else if (op == ">=") lhs = lhs >= rhs;
            else lhs = arithmetic(op, lhs, rhs, at);
        }
        return lhs;
    }

    // The arithmetic of #if on 64-bit signed values, checked: a result that
    // does not fit, a division by zero and a shift by a count outside 0..63
    // are errors rather than wrapped or undefined values. Shifts work on
    // the two's-complement bits (a left shift may move bits into or out of
    // the sign; a right shift of a negative value keeps its sign).
    long long arithmetic(const std::string& op, long long a, long long b, const SourceLoc& at) {
        long long r = 0;
        if (skip_) {
            // Not evaluated: any value will do, as long as nothing overflows.
            return 0;
        }
        if (op == "+" || op == "-" || op == "*") {
            bool overflow = op == "+"   ? __builtin_add_overflow(a, b, &r)
                            : op == "-" ? __builtin_sub_overflow(a, b, &r)
                                        : __builtin_mul_overflow(a, b, &r);
            if (overflow) fail(at, "integer overflow in #if: the result of '" + op + "' does not fit in 64 bits");
            return overflow ? 0 : r;
        }
        if (op == "<<" || op == ">>") {
            if (b < 0 || b > 63) {
                fail(at, "shift count " + std::to_string(b) + " out of range in #if: it must lie between 0 and 63");
                return 0;
            }
            if (op == "<<") return (long long)((unsigned long long)a << b);
            return a >= 0 ? a >> b : ~(~a >> b);
        }
        // '/' and '%'.
        if (b == 0) {
            fail(at, "division by zero in #if");
            return 0;
        }
        if (b == -1) {
            // The one quotient that does not fit: the smallest value by -1.
            if (op == "/" && a == LLONG_MIN) {
                fail(at, "integer overflow in #if: the result of '/' does not fit in 64 bits");
                return 0;
            }
            return op == "/" ? -a : 0;
        }
        return op == "/" ? a / b : a % b;
    }

    long long unary(int depth) {
        if (depth > kMaxExpressionDepth) {
            fail(here(), "#if expression nested too deeply");
            return 0;
        }
        if (accept("!")) return !unary(depth + 1);
        if (at("-")) {
            SourceLoc at = here();
            ++pos_;
            long long v = unary(depth + 1);
            if (v == LLONG_MIN && !skip_) {
                fail(at, "integer overflow in #if: the negation does not fit in 64 bits");
                return 0;
            }
            return v == LLONG_MIN ? 0 : -v;
        }
        if (accept("+")) return unary(depth + 1);
        if (accept("~")) return ~unary(depth + 1);
        if (accept("(")) {
            long long v = ternary(depth + 1);
            if (!accept(")")) fail(here(), "expected ')' in #if");
            return v;
        }
        if (pos_ >= t_.size()) {
            fail(here(), "expected a value in #if");
            return 0;
        }
        const Token& t = t_[pos_++];
        if (t.kind == Tok::IntLiteral) {
            uint64_t v = 0;
            if (!readIntegerLiteral(t.text, uint64_t(LLONG_MAX), &v)) {
                fail(t.loc, "integer constant '" + quoteToken(t.text) + "' out of range in #if: the largest is 9223372036854775807");
                return 0;
            }
            return (long long)v;
        }
        // Names that are no macros count as 0.
        if (t.kind == Tok::Identifier) return 0;
        fail(t.loc, "invalid token '" + quoteToken(t.text) + "' in #if");
        return 0;
    }

    const std::vector<Token>& t_;
    Diagnostics& diag_;
    size_t pos_ = 0;
    bool failed_ = false;
    int skip_ = 0;  // inside an operand that is not evaluated
};

bool Preprocessor::evaluateCondition(const std::vector<Token>& line, size_t from) {
    // Resolve defined(X) before expansion, then expand the rest.
    std::vector<Token> pre;
    for (size_t i = from; i < line.size(); ++i) {
        if (line[i].kind == Tok::Identifier && line[i].text == "defined") {
            size_t j = i + 1;
            bool paren = j < line.size() && line[j].text == "(";
            if (paren) ++j;
            if (j >= line.size() || line[j].kind != Tok::Identifier) {
                diag_.error(line[i].loc, 1007, "missing macro name after 'defined'");
                return false;
            }
            Token v = line[j];
            v.kind = Tok::IntLiteral;
            v.text = macros_.count(line[j].text) ? "1" : "0";
            pre.push_back(v);
            i = j;
            if (paren) {
                if (i + 1 >= line.size() || line[i + 1].text != ")") {
                    diag_.error(line[i].loc, 1017, "expected ')' after 'defined'");
                    return false;
                }
                ++i;
            }
            continue;
        }
        pre.push_back(line[i]);
    }
    if (pre.empty()) {
        diag_.error(line[0].loc, 1017, "#if with no expression");
        return false;
    }
    std::vector<Token> expanded;
    expand(pre, expanded);
    bool ok = false;
    long long v = ConditionParser(expanded, diag_).parse(&ok);
    return ok && v != 0;
}

}  // namespace

std::vector<Token> preprocess(const std::string& text,
                              const std::vector<std::pair<std::string, std::string>>& defines,
                              const IncludeLoader& loader, Diagnostics& diag) {
    Preprocessor pp(loader, diag);
    for (const auto& d : defines) pp.define(d.first, d.second);
    pp.processFile(lex(text, 0, diag), 0, 0);
    return pp.take();
}

}  // namespace hlsl

#include "preprocessor.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace hlsl {

namespace {

constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxExpansions = 200000;
constexpr int kMaxExpressionDepth = 200;

struct Macro {
    bool functionLike = false;
    std::vector<std::string> params;
    std::vector<Token> body;
};

using HideSet = std::shared_ptr<const std::set<std::string>>;

// A token on its way through macro expansion, with the names of the macros
// that produced it (they are not expanded again inside their own result).
struct PToken {
    Token tok;
    HideSet hide;
};

class Preprocessor {
public:
    Preprocessor(const IncludeLoader& loader, Diagnostics& diag) : loader_(loader), diag_(diag) {}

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

    void processFile(const std::vector<Token>& tokens, int depth);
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

    bool active() const { return conds_.empty() || conds_.back().active; }
    void directive(const std::vector<Token>& line, int depth);
    void include(const std::vector<Token>& line, int depth);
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

    const IncludeLoader& loader_;
    Diagnostics& diag_;
    std::map<std::string, Macro> macros_;
    std::vector<Conditional> conds_;
    std::vector<Token> output_;
    SourceLoc lastLoc_;
    int expansions_ = 0;
    int expandDepth_ = 0;
};

void Preprocessor::processFile(const std::vector<Token>& tokens, int depth) {
    size_t condBase = conds_.size();
    size_t i = 0;
    std::vector<Token> run;
    auto flush = [&]() {
        if (!run.empty()) {
            expand(run, output_);
            run.clear();
        }
    };
    while (i < tokens.size() && tokens[i].kind != Tok::End && !diag_.tooMany()) {
        const Token& t = tokens[i];
        if (t.lineStart && t.kind == Tok::Punct && t.text == "#") {
            flush();
            std::vector<Token> line;
            ++i;
            while (i < tokens.size() && tokens[i].kind != Tok::End && !tokens[i].lineStart)
                line.push_back(tokens[i++]);
            if (!line.empty()) {
                directive(line, depth);
            }
            continue;
        }
        if (active()) run.push_back(t);
        lastLoc_ = t.loc;
        ++i;
    }
    flush();
    if (conds_.size() > condBase) {
        diag_.error(tokens.empty() ? lastLoc_ : tokens.back().loc, 1004, "unexpected end of file in conditional");
        conds_.resize(condBase);
    }
}

void Preprocessor::directive(const std::vector<Token>& line, int depth) {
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
        include(line, depth);
    } else if (name == "pragma") {
        pragma(line);
    } else if (name == "error") {
        std::string message;
        for (size_t i = 1; i < line.size(); ++i) message += (i > 1 ? " " : "") + line[i].text;
        diag_.error(d.loc, 1003, "#error: " + message);
    } else if (name == "line") {
        // Line renumbering is accepted and ignored.
    } else {
        diag_.error(d.loc, 1021, "invalid preprocessor command '" + name + "'");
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
    macros_[line[1].text] = std::move(m);
}

void Preprocessor::include(const std::vector<Token>& line, int depth) {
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
    if (!loader_ || !loader_(name, system, d.loc.file, &text, &resolved)) {
        diag_.error(d.loc, 1507, "failed to open source file: '" + name + "'");
        return;
    }
    int file = int(diag_.files.size());
    diag_.files.push_back(resolved);
    processFile(lex(text, file, diag_), depth + 1);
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
            diag_.warning(line[3].loc, 3568, "unknown pack_matrix value '" + line[3].text + "'");
            return;
        }
        output_.push_back(t);
        return;
    }
    if (line.size() >= 2) diag_.warning(line[1].loc, 3568, "'" + line[1].text + "' unknown pragma ignored");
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
                        diag_.error(nameTok.loc, 1009, "wrong number of arguments to macro '" + nameTok.text + "'");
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
    diag_.error(nameTok.loc, 1004, "unexpected end of file in macro '" + nameTok.text + "' expansion");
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
    while (!queue.empty()) {
        PToken p = queue.front();
        if (p.tok.kind != Tok::Identifier) {
            out.push_back(p.tok);
            queue.pop_front();
            continue;
        }
        auto it = macros_.find(p.tok.text);
        bool hidden = p.tok.painted || (p.hide && p.hide->count(p.tok.text));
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
        if (++expansions_ > kMaxExpansions) {
            diag_.error(p.tok.loc, 1009, "macro expansion too deep or too long");
            return;
        }
        queue.pop_front();
        std::vector<std::vector<PToken>> args;
        if (macro.functionLike && !collectArguments(queue, macro, p.tok, args)) return;

        auto hide = std::make_shared<std::set<std::string>>();
        if (p.hide) *hide = *p.hide;
        hide->insert(p.tok.text);
        std::vector<PToken> result;
        for (size_t b = 0; b < macro.body.size(); ++b) {
            const Token& bt = macro.body[b];
            int param = -1;
            if (bt.kind == Tok::Identifier)
                for (size_t k = 0; k < macro.params.size(); ++k)
                    if (macro.params[k] == bt.text) param = int(k);
            if (param >= 0) {
                // Arguments are expanded before substitution.
                std::vector<Token> expanded;
                expandTokens(std::deque<PToken>(args[param].begin(), args[param].end()), expanded);
                for (Token e : expanded) {
                    e.loc = p.tok.loc;
                    result.push_back({e, hide});
                }
            } else if (bt.text == "##" && !result.empty() && b + 1 < macro.body.size()) {
                // Token pasting: glue the neighbours and re-lex the result.
                Token next = macro.body[++b];
                for (size_t k = 0; k < macro.params.size(); ++k)
                    if (macro.params[k] == next.text && !args[k].empty()) next = args[k][0].tok;
                std::string glued = result.back().tok.text + next.text;
                std::vector<Token> relexed = lex(glued, p.tok.loc.file, diag_);
                result.pop_back();
                for (size_t k = 0; k + 1 < relexed.size(); ++k) {
                    relexed[k].loc = p.tok.loc;
                    result.push_back({relexed[k], hide});
                }
            } else {
                Token c = bt;
                c.loc = p.tok.loc;
                result.push_back({c, hide});
            }
        }
        for (auto r = result.rbegin(); r != result.rend(); ++r) queue.push_front(*r);
    }
}

// ---- #if expressions ------------------------------------------------------

class ConditionParser {
public:
    ConditionParser(const std::vector<Token>& tokens, Diagnostics& diag) : t_(tokens), diag_(diag) {}

    long long parse(bool* ok) {
        long long v = ternary(0);
        if (!failed_ && pos_ < t_.size()) fail(t_[pos_].loc, "unexpected token '" + t_[pos_].text + "' in #if");
        *ok = !failed_;
        return v;
    }

private:
    void fail(const SourceLoc& loc, const std::string& msg) {
        if (!failed_) diag_.error(loc, 1017, msg);
        failed_ = true;
    }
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
            long long a = ternary(depth + 1);
            if (!accept(":")) fail(here(), "expected ':' in #if");
            long long b = ternary(depth + 1);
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
            long long rhs = binary(prec + 1, depth + 1);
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
            else if (op == "<<") lhs = rhs >= 0 && rhs < 63 ? lhs << rhs : 0;
            else if (op == ">>") lhs = rhs >= 0 && rhs < 63 ? lhs >> rhs : 0;
            else if (op == "+") lhs += rhs;
            else if (op == "-") lhs -= rhs;
            else if (op == "*") lhs *= rhs;
            else if (rhs == 0) fail(at, "division by zero in #if");
            else if (op == "/") lhs /= rhs;
            else lhs %= rhs;
        }
        return lhs;
    }

    long long unary(int depth) {
        if (depth > kMaxExpressionDepth) {
            fail(here(), "#if expression nested too deeply");
            return 0;
        }
        if (accept("!")) return !unary(depth + 1);
        if (accept("-")) return -unary(depth + 1);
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
        if (t.kind == Tok::IntLiteral) return std::strtoll(t.text.c_str(), nullptr, 0);
        // Names that are no macros count as 0.
        if (t.kind == Tok::Identifier) return 0;
        fail(t.loc, "invalid token '" + t.text + "' in #if");
        return 0;
    }

    const std::vector<Token>& t_;
    Diagnostics& diag_;
    size_t pos_ = 0;
    bool failed_ = false;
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
    pp.processFile(lex(text, 0, diag), 0);
    return pp.take();
}

}  // namespace hlsl

#include "parser.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "numbers.h"
#include "preprocessor.h"

namespace hlsl {

namespace {

struct OperatorSpelling {
    Operator op;
    const char* text;
};
constexpr OperatorSpelling kOperators[] = {
    {Operator::Negate, "-"},        {Operator::Plus, "+"},          {Operator::Not, "!"},
    {Operator::BitNot, "~"},        {Operator::Add, "+"},           {Operator::Sub, "-"},
    {Operator::Mul, "*"},           {Operator::Div, "/"},           {Operator::Mod, "%"},
    {Operator::ShiftLeft, "<<"},    {Operator::ShiftRight, ">>"},   {Operator::BitAnd, "&"},
    {Operator::BitOr, "|"},         {Operator::BitXor, "^"},        {Operator::Less, "<"},
    {Operator::Greater, ">"},       {Operator::LessEqual, "<="},    {Operator::GreaterEqual, ">="},
    {Operator::Equal, "=="},        {Operator::NotEqual, "!="},     {Operator::LogicalAnd, "&&"},
    {Operator::LogicalOr, "||"},
};

// The binary operator spelled `text` (unary ones are told apart by place).
Operator binaryOperator(const std::string& text) {
    for (const OperatorSpelling& s : kOperators)
        if (s.op >= Operator::Add && text == s.text) return s.op;
    return Operator::None;
}

constexpr int kMaxNesting = 256;
// The largest register number a register(...) or packoffset(...) may name.
constexpr int kMaxRegisterNumber = 65535;

// A compile-time value: a whole number (int, uint, bool) or a float.
struct ConstValue {
    double value = 0;
    bool isInt = true;
};

// Thrown nowhere: errors set a flag and the parser resynchronises at the next
// statement or declaration boundary.
class Parser {
public:
    Parser(const std::vector<Token>& t, Program& p, Diagnostics& d) : t_(t), prog_(p), diag_(d) {
        pushScope();
    }

    void program();

private:
    // ---- Token access -------------------------------------------------------
    const Token& peek(size_t k = 0) const {
        size_t i = pos_ + k;
        return i < t_.size() ? t_[i] : t_.back();
    }
    bool at(const char* s, size_t k = 0) const {
        const Token& tok = peek(k);
        return (tok.kind == Tok::Punct || tok.kind == Tok::Identifier) && tok.text == s;
    }
    bool atEnd() const { return peek().kind == Tok::End; }
    const Token& next() {
        const Token& tok = peek();
        if (pos_ < t_.size() - 1) ++pos_;
        return tok;
    }
    bool accept(const char* s) {
        if (at(s)) {
            next();
            return true;
        }
        return false;
    }
    bool expect(const char* s) {
        if (accept(s)) return true;
        syntaxError(std::string("expected '") + s + "'");
        return false;
    }
    void syntaxError(const std::string& what) {
        if (errorAt_ == pos_ && pos_ != 0) return;  // one message per place
        errorAt_ = pos_;
        const Token& tok = peek();
        std::string found = tok.kind == Tok::End ? "end of file" : "'" + quoteToken(tok.text) + "'";
        diag_.error(tok.loc, 3000, "syntax error: unexpected " + found + (what.empty() ? "" : ", " + what));
        failed_ = true;
    }
    bool deeper(int& depth) {
        if (++depth > kMaxNesting) {
            if (!tooDeep_) diag_.error(peek().loc, 1502, "program nested too deeply");
            tooDeep_ = true;
            failed_ = true;
            return false;
        }
        return true;
    }
    // Skips to just past the next ';' or a balanced '}' at this level.
    void recover();
    void skipBalanced();

    // ---- Types -------------------------------------------------------------
    bool isTypeStart(size_t k = 0) const;
    const Type* lookupType(const std::string& name) const;
    bool parseType(Type& out);
    bool parseBuiltinType(const std::string& name, Type& out);
    const StructDef* structBody(const std::string& name, const StructDef* base = nullptr);
    unsigned qualifiers();
    void applyMajority(Type& t, unsigned q);
    void checkMajority(const Type& t, unsigned q, const SourceLoc& loc);
    // Parses [n][m]...; `unsizedOk` lets the first dimension be left for an
    // initialiser to size (variables only).
    bool arraySuffix(Type& t, bool unsizedOk = false);
    int constantInt(bool* ok, int lo, int hi);
    // An array dimension: an integer constant expression of literals and
    // named constants; 0 (with a message) when it is not one in range.
    int arrayDimension(const SourceLoc& loc);
    // The value of a constant expression over literals and the named
    // constants in scope; false when it has none known here.
    bool evalConstant(const Node& n, ConstValue& v, int depth = 0) const;
    // Records a declared variable in the innermost scope: as a named
    // constant when it is one, otherwise as a name hiding outer constants.
    void declareValue(const VarDecl& d, bool global);
    const ConstValue* lookupConstant(const std::string& name, bool* hidden) const;
    void pushScope() {
        typeScopes_.emplace_back();
        valueScopes_.emplace_back();
    }
    void popScope() {
        typeScopes_.pop_back();
        valueScopes_.pop_back();
    }
    double constantNumber(bool* ok);
    void skipBalancedUntil(const char* closing);

    // ---- Declarations --------------------------------------------------
    void topLevel();
    void declarators(const Type& base, unsigned q, std::vector<std::shared_ptr<VarDecl>>& out);
    void annotations(VarDecl& d);
    void function(const Type& ret, unsigned q, const Token& nameTok);
    std::shared_ptr<VarDecl> parameter();
    void typedefDecl();
    void cbuffer();

    // ---- Statements ------------------------------------------------------
    NodePtr statement(int depth);
    NodePtr block(int depth);
    NodePtr localDecl(int depth);
    // [name] and [name(arguments)]; the arguments' text goes to *args.
    std::vector<std::string> attributeList(std::vector<std::string>* args = nullptr);

    // ---- Expressions -----------------------------------------------------
    NodePtr expression(int depth);   // with commas
    NodePtr assignment(int depth);
    NodePtr ternary(int depth);
    NodePtr binary(int minPrec, int depth);
    NodePtr unary(int depth);
    NodePtr postfix(int depth);
    NodePtr primary(int depth);
    NodePtr initializer(int depth);
    void arguments(Node& call, int depth);
    NodePtr error(SourceLoc loc) { return std::make_unique<Node>(NK::IntLit, loc); }

    const std::vector<Token>& t_;
    Program& prog_;
    Diagnostics& diag_;
    size_t pos_ = 0;
    size_t errorAt_ = size_t(-1);
    bool failed_ = false;
    bool tooDeep_ = false;
    Majority pragmaMajority_ = Majority::Default;
    std::vector<std::map<std::string, Type>> typeScopes_;
    // Per scope, the variables declared in it: a named constant's value, or
    // nothing for a variable whose value is not known while compiling.
    std::vector<std::map<std::string, std::optional<ConstValue>>> valueScopes_;
    // The structures whose bodies are being read, outermost first: until its
    // closing brace a structure is incomplete, and no field may hold it.
    std::vector<const StructDef*> openStructs_;
};

// ---- Recovery --------------------------------------------------------------

void Parser::skipBalanced() {
    int level = 0;
    while (!atEnd()) {
        if (at("{") || at("(") || at("[")) ++level;
        if (at("}") || at(")") || at("]")) {
            if (--level <= 0) {
                next();
                return;
            }
        }
        next();
    }
}

void Parser::recover() {
    int level = 0;
    while (!atEnd()) {
        if (at("{")) ++level;
        if (at("}")) {
            if (level <= 1) {
                next();
                accept(";");
                return;
            }
            --level;
        }
        if (at(";") && level == 0) {
            next();
            return;
        }
        next();
    }
}

// ---- Types -------------------------------------------------------------------

static const std::set<std::string>& qualifierWords() {
    static const std::set<std::string> words = {
        "static", "uniform", "const", "in", "out", "inout", "extern", "volatile", "shared",
        "inline", "row_major", "column_major", "precise", "nointerpolation", "linear", "centroid",
        "noperspective", "sample", "groupshared", "snorm", "unorm", "export",
    };
    return words;
}

const Type* Parser::lookupType(const std::string& name) const {
    for (auto it = typeScopes_.rbegin(); it != typeScopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return &f->second;
    }
    return nullptr;
}

bool Parser::parseBuiltinType(const std::string& name, Type& out) {
    static const std::pair<const char*, Base> bases[] = {
        {"float", Base::Float}, {"half", Base::Half}, {"double", Base::Double}, {"int", Base::Int},
        {"uint", Base::UInt},   {"dword", Base::UInt}, {"bool", Base::Bool},
        {"min16float", Base::Float}, {"min10float", Base::Float}, {"min16int", Base::Int},
        {"min12int", Base::Int}, {"min16uint", Base::UInt},
    };
    for (const auto& b : bases) {
        size_t len = std::char_traits<char>::length(b.first);
        if (name.compare(0, len, b.first) != 0) continue;
        std::string rest = name.substr(len);
        if (rest.empty()) {
            out = Type::scalar(b.second);
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            out = Type::vector(b.second, rest[0] - '0');
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
            rest[2] <= '4') {
            out = Type::matrix(b.second, rest[0] - '0', rest[2] - '0');
            return true;
        }
    }
    if (name == "void") {
        out = Type();
        return true;
    }
    static const std::pair<const char*, int> samplers[] = {
        {"sampler", 0},     {"sampler1D", 1},    {"sampler2D", 2},      {"sampler3D", 3},
        {"samplerCUBE", 4}, {"SamplerState", 0}, {"sampler_state", 0},  {"SamplerComparisonState", 0},
    };
    for (const auto& s : samplers) {
        if (name == s.first) {
            out = Type();
            out.shape = Shape::Object;
            out.base = Base::Sampler;
            out.samplerDim = s.second;
            return true;
        }
    }
    static const std::pair<const char*, int> textures[] = {
        {"texture", 0},   {"Texture", 0},   {"texture1D", 1}, {"texture2D", 2}, {"texture3D", 3},
        {"textureCUBE", 4}, {"Texture1D", 1}, {"Texture2D", 2}, {"Texture3D", 3}, {"TextureCube", 4},
    };
    for (const auto& s : textures) {
        if (name == s.first) {
            out = Type();
            out.shape = Shape::Object;
            out.base = Base::Texture;
            out.samplerDim = s.second;
            return true;
        }
    }
    if (name == "string") {
        out = Type();
        out.shape = Shape::Object;
        out.base = Base::String;
        return true;
    }
    return false;
}

bool Parser::isTypeStart(size_t k) const {
    const Token& tok = peek(k);
    if (tok.kind != Tok::Identifier) return false;
    if (tok.text == "struct" || tok.text == "vector" || tok.text == "matrix") return true;
    Type dummy;
    if (const_cast<Parser*>(this)->parseBuiltinType(tok.text, dummy)) return true;
    return lookupType(tok.text) != nullptr;
}

unsigned Parser::qualifiers() {
    unsigned q = 0;
    for (;;) {
        const Token& tok = peek();
        if (tok.kind != Tok::Identifier || !qualifierWords().count(tok.text)) return q;
        const std::string& s = tok.text;
        unsigned bit = s == "static" ? Q_STATIC
                       : s == "uniform" ? Q_UNIFORM
                       : s == "const" ? Q_CONST
                       : s == "in" ? Q_IN
                       : s == "out" ? Q_OUT
                       : s == "inout" ? (Q_IN | Q_OUT)
                       : s == "extern" ? Q_EXTERN
                       : s == "volatile" ? Q_VOLATILE
                       : s == "shared" ? Q_SHARED
                       : s == "inline" ? Q_INLINE
                       : s == "export" ? Q_INLINE
                       : s == "row_major" ? Q_ROW_MAJOR
                       : s == "column_major" ? Q_COLUMN_MAJOR
                       : s == "precise" ? Q_PRECISE
                       : Q_NOINTERPOLATION;
        if ((bit & (Q_ROW_MAJOR | Q_COLUMN_MAJOR)) && (q & (Q_ROW_MAJOR | Q_COLUMN_MAJOR))) {
            diag_.error(tok.loc, 3048, "more than one matrix packing modifier");
            failed_ = true;
        } else if ((q & bit) && bit != Q_NOINTERPOLATION) {
            diag_.error(tok.loc, 3048, "duplicate modifier '" + s + "'");
            failed_ = true;
        }
        q |= bit;
        next();
    }
}

void Parser::applyMajority(Type& t, unsigned q) {
    if (q & Q_ROW_MAJOR) t.majority = Majority::RowMajor;
    else if (q & Q_COLUMN_MAJOR) t.majority = Majority::ColumnMajor;
    if (t.majority == Majority::Default && t.shape == Shape::Matrix) t.majority = pragmaMajority_;
    if (t.shape == Shape::Array) {
        // Element types are shared between copies of a type: change a copy.
        t.elem = std::make_shared<Type>(*t.elem);
        applyMajority(*t.elem, q);
    }
}

// Packing modifiers apply to matrix types only, and may not contradict the
// packing a type name already carries.
void Parser::checkMajority(const Type& t, unsigned q, const SourceLoc& loc) {
    if (!(q & (Q_ROW_MAJOR | Q_COLUMN_MAJOR))) return;
    const char* word = (q & Q_ROW_MAJOR) ? "row_major" : "column_major";
    if (t.shape != Shape::Matrix) {
        diag_.error(loc, 3048, std::string("'") + word + "' can only be applied to matrices, not '" + t.name() + "'");
        failed_ = true;
        return;
    }
    Majority wanted = (q & Q_ROW_MAJOR) ? Majority::RowMajor : Majority::ColumnMajor;
    if (t.majority != Majority::Default && t.majority != wanted) {
        diag_.error(loc, 3048, std::string("'") + word + "' contradicts the packing of the type '" + t.name() + "'");
        failed_ = true;
    }
}

const StructDef* Parser::structBody(const std::string& name, const StructDef* base) {
    auto def = std::make_unique<StructDef>();
    def->name = name;
    // A derived structure begins with its base's fields.
    if (base) def->fields = base->fields;
    const StructDef* result = def.get();
    prog_.structs.push_back(std::move(def));
    StructDef* d = prog_.structs.back().get();
    // Register the name first so that the body may refer to earlier fields' types.
    if (!name.empty()) {
        Type t;
        t.shape = Shape::Struct;
        t.base = Base::Struct;
        t.def = result;
        typeScopes_.back()[name] = t;
    }
    expect("{");
    openStructs_.push_back(result);
    int guard = 0;
    while (!atEnd() && !at("}") && !failed_) {
        if (++guard > 100000) break;
        SourceLoc loc = peek().loc;
        unsigned q = qualifiers();
        Type ft;
        if (!parseType(ft)) {
            syntaxError("expected a field type");
            recover();
            continue;
        }
        checkMajority(ft, q, loc);
        applyMajority(ft, q);
        if (ft.isVoid()) {
            diag_.error(loc, 3038, "struct fields cannot be void");
            failed_ = true;
        }
        do {
            const Token& n = peek();
            if (n.kind != Tok::Identifier) {
                syntaxError("expected a field name");
                break;
            }
            next();
            Field f;
            f.name = n.text;
            f.type = ft;
            f.loc = n.loc;
            // A structure holds itself directly, in an array, or through a
            // structure defined within its body that names it.
            const Type* held = &f.type;
            while (held->shape == Shape::Array) held = held->elem.get();
            if (held->shape == Shape::Struct &&
                std::find(openStructs_.begin(), openStructs_.end(), held->def) != openStructs_.end()) {
                diag_.error(n.loc, 3000, "'" + f.name + "': a structure cannot contain itself: '" +
                                             (held->def->name.empty() ? std::string("<anonymous>") : held->def->name) +
                                             "' is incomplete until its closing brace");
                failed_ = true;
                break;
            }
            if (!arraySuffix(f.type)) break;
            if (static_cast<long long>(d->components()) + f.type.components() > kMaxComponents) {
                diag_.error(n.loc, 3059, "structure '" + name + "' is too large");
                failed_ = true;
                break;
            }
            while (accept(":")) {
                const Token& s = next();
                f.semantic = s.text;
                if (at("(")) skipBalanced();
            }
            for (const Field& other : d->fields)
                if (other.name == f.name) {
                    diag_.error(n.loc, 3003, "redefinition of '" + f.name + "'");
                    failed_ = true;
                }
            d->fields.push_back(f);
        } while (accept(","));
        expect(";");
    }
    openStructs_.pop_back();
    expect("}");
    return result;
}

bool Parser::parseType(Type& out) {
    const Token& tok = peek();
    if (tok.kind != Tok::Identifier) return false;
    if (tok.text == "struct") {
        next();
        std::string name;
        if (peek().kind == Tok::Identifier) name = next().text;
        if (at("{")) {
            out = Type();
            out.shape = Shape::Struct;
            out.base = Base::Struct;
            out.def = structBody(name);
            return true;
        }
        if (at(":") && peek(1).kind == Tok::Identifier && peek(2).text == "{") {
            // struct Derived : Base { ... }
            next();
            const Token& baseTok = next();
            const Type* bt = lookupType(baseTok.text);
            const bool isStruct = bt && bt->shape == Shape::Struct;
            if (!isStruct) {
                diag_.error(baseTok.loc, 3000, "'" + baseTok.text + "': a structure can only derive from a structure");
                failed_ = true;
            }
            out = Type();
            out.shape = Shape::Struct;
            out.base = Base::Struct;
            out.def = structBody(name, isStruct ? bt->def : nullptr);
            return true;
        }
        const Type* t = lookupType(name);
        if (!t || t->shape != Shape::Struct) {
            diag_.error(tok.loc, 3000, "unknown struct '" + quoteToken(name) + "'");
            failed_ = true;
            return false;
        }
        out = *t;
        return true;
    }
    if (tok.text == "vector" || tok.text == "matrix") {
        bool isMatrix = tok.text == "matrix";
        next();
        if (!accept("<")) {
            out = isMatrix ? Type::matrix(Base::Float, 4, 4) : Type::vector(Base::Float, 4);
            return true;
        }
        Type elem;
        if (!parseType(elem) || elem.shape != Shape::Scalar) {
            syntaxError("expected a scalar type");
            return false;
        }
        expect(",");
        // A dimension is a literal of 1 to 4; a longer number is out of range,
        // not read modulo anything.
        auto dimension = [&](bool* ok) -> int {
            uint64_t v = 0;
            *ok = peek().kind == Tok::IntLiteral && readIntegerLiteral(peek().text, 4, &v);
            if (peek().kind == Tok::IntLiteral) next();
            return int(v);
        };
        bool ok1 = false;
        int a = dimension(&ok1);
        int b = 1;
        bool ok2 = true;
        if (isMatrix) {
            expect(",");
            b = dimension(&ok2);
        }
        if (!ok1 || !ok2 || a < 1 || a > 4 || b < 1 || b > 4) {
            diag_.error(tok.loc, 3052, "vector and matrix dimensions must be between 1 and 4");
            failed_ = true;
        }
        expect(">");
        a = std::max(1, std::min(4, a));
        b = std::max(1, std::min(4, b));
        out = isMatrix ? Type::matrix(elem.base, a, b) : Type::vector(elem.base, a);
        return true;
    }
    if (parseBuiltinType(tok.text, out)) {
        next();
        // Texture2D<float4> and the like.
        if (out.shape == Shape::Object && at("<")) skipBalanced();
        return true;
    }
    if (const Type* t = lookupType(tok.text)) {
        next();
        out = *t;
        return true;
    }
    return false;
}

// A literal constant expression: numbers, true and false, + - * / and !.
double Parser::constantNumber(bool* ok) {
    NodePtr e = ternary(0);
    std::function<bool(const Node&, double&)> eval = [&](const Node& n, double& v) -> bool {
        switch (n.kind) {
        case NK::IntLit:
        case NK::FloatLit:
        case NK::BoolLit:
            v = n.number;
            return true;
        case NK::Unary: {
            if (!eval(*n.kids[0], v)) return false;
            if (n.op == Operator::Negate) v = -v;
            else if (n.op == Operator::Not) v = v == 0;
            else if (n.op != Operator::Plus) return false;
            return true;
        }
        case NK::Binary: {
            double a, b;
            if (!eval(*n.kids[0], a) || !eval(*n.kids[1], b)) return false;
            if (n.op == Operator::Add) v = a + b;
            else if (n.op == Operator::Sub) v = a - b;
            else if (n.op == Operator::Mul) v = a * b;
            else if (n.op == Operator::Div && b != 0) v = a / b;
            else return false;
            return true;
        }
        default:
            return false;
        }
    };
    double v = 0;
    *ok = e && eval(*e, v);
    return v;
}

// A literal constant expression that must be a whole number in [lo, hi]
// (its fraction dropped); *ok is false otherwise, NaN and infinities
// included.
int Parser::constantInt(bool* ok, int lo, int hi) {
    double v = constantNumber(ok);
    int64_t n = 0;
    if (*ok && !integerInRange(v, lo, hi, &n)) *ok = false;
    return *ok ? int(n) : 0;
}

const ConstValue* Parser::lookupConstant(const std::string& name, bool* hidden) const {
    *hidden = false;
    for (auto it = valueScopes_.rbegin(); it != valueScopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f == it->end()) continue;
        if (!f->second) {
            *hidden = true;
            return nullptr;
        }
        return &*f->second;
    }
    return nullptr;
}

namespace {

// Whole numbers are kept exact: past 2^53 a result is no longer one.
constexpr double kExactLimit = 9007199254740992.0;

bool wholeInRange(const ConstValue& v) { return std::fabs(v.value) <= kExactLimit; }

// The value converted to a scalar of base type b.
ConstValue convertTo(ConstValue v, Base b) {
    if (b == Base::Bool) return {v.value != 0 ? 1.0 : 0.0, true};
    if (b == Base::Int) return {std::trunc(v.value), true};
    if (b == Base::UInt) {
        double t = std::trunc(v.value);
        // A negative int takes its 32-bit pattern as a uint.
        if (t < 0 && t >= -2147483648.0) t += 4294967296.0;
        return {t, true};
    }
    return {v.value, false};
}

bool isScalarBase(Base b) {
    return b == Base::Bool || b == Base::Int || b == Base::UInt || b == Base::Float || b == Base::Half ||
           b == Base::Double;
}

}  // namespace

bool Parser::evalConstant(const Node& n, ConstValue& v, int depth) const {
    if (depth > kMaxNesting) return false;
    switch (n.kind) {
    case NK::IntLit:
    case NK::BoolLit:
        v = {n.number, true};
        return std::isfinite(n.number);
    case NK::FloatLit:
        v = {n.number, false};
        return std::isfinite(n.number);
    case NK::Name: {
        bool hidden = false;
        const ConstValue* c = lookupConstant(n.text, &hidden);
        if (!c) return false;
        v = *c;
        return true;
    }
    case NK::Cast:
        if (n.type.shape != Shape::Scalar || !isScalarBase(n.type.base) || n.kids.empty()) return false;
        if (!evalConstant(*n.kids[0], v, depth + 1)) return false;
        v = convertTo(v, n.type.base);
        return true;
    case NK::Unary: {
        if (n.kids.empty() || !evalConstant(*n.kids[0], v, depth + 1)) return false;
        if (n.op == Operator::Negate) v.value = -v.value;
        else if (n.op == Operator::Not) v = {v.value == 0 ? 1.0 : 0.0, true};
        else if (n.op == Operator::BitNot && v.isInt && std::fabs(v.value) < 4294967296.0)
            v.value = double(~int64_t(v.value));
        else if (n.op != Operator::Plus) return false;
        return true;
    }
    case NK::Ternary: {
        ConstValue c, a, b;
        if (n.kids.size() != 3 || !evalConstant(*n.kids[0], c, depth + 1) || !evalConstant(*n.kids[1], a, depth + 1) ||
            !evalConstant(*n.kids[2], b, depth + 1))
            return false;
        bool isInt = a.isInt && b.isInt;
        v = {c.value != 0 ? a.value : b.value, isInt};
        return true;
    }
    case NK::Binary: {
        ConstValue a, b;
        if (n.kids.size() != 2 || !evalConstant(*n.kids[0], a, depth + 1) || !evalConstant(*n.kids[1], b, depth + 1))
            return false;
        bool isInt = a.isInt && b.isInt;
        if (isComparison(n.op) || isLogical(n.op)) {
            bool r = false;
            switch (n.op) {
            case Operator::Less: r = a.value < b.value; break;
            case Operator::Greater: r = a.value > b.value; break;
            case Operator::LessEqual: r = a.value <= b.value; break;
            case Operator::GreaterEqual: r = a.value >= b.value; break;
            case Operator::Equal: r = a.value == b.value; break;
            case Operator::NotEqual: r = a.value != b.value; break;
            case Operator::LogicalAnd: r = a.value != 0 && b.value != 0; break;
            default: r = a.value != 0 || b.value != 0; break;
            }
            v = {r ? 1.0 : 0.0, true};
            return true;
        }
        if (isBitwise(n.op)) {
            if (!isInt || std::fabs(a.value) >= 4294967296.0 || std::fabs(b.value) >= 4294967296.0) return false;
            int64_t x = int64_t(a.value), y = int64_t(b.value);
            int64_t r = 0;
            switch (n.op) {
            case Operator::ShiftLeft:
            case Operator::ShiftRight:
                if (y < 0 || y > 31) return false;
                r = n.op == Operator::ShiftLeft ? int64_t(uint64_t(x) << y) : x >> y;
                break;
            case Operator::BitAnd: r = x & y; break;
            case Operator::BitOr: r = x | y; break;
            default: r = x ^ y; break;
            }
            v = {double(r), true};
            return wholeInRange(v);
        }
        v.isInt = isInt;
        switch (n.op) {
        case Operator::Add: v.value = a.value + b.value; break;
        case Operator::Sub: v.value = a.value - b.value; break;
        case Operator::Mul: v.value = a.value * b.value; break;
        case Operator::Div:
            if (b.value == 0) return false;
            v.value = isInt ? std::trunc(a.value / b.value) : a.value / b.value;
            break;
        case Operator::Mod:
            if (b.value == 0) return false;
            v.value = std::fmod(a.value, b.value);
            break;
        default:
            return false;
        }
        if (!std::isfinite(v.value)) return false;
        return !isInt || wholeInRange(v);
    }
    default:
        return false;
    }
}

void Parser::declareValue(const VarDecl& d, bool global) {
    std::optional<ConstValue> value;
    // A constant's value is known while compiling when it is a scalar
    // initialised by a constant expression; a global one must also be
    // static (a plain global const is a uniform the application sets).
    bool constant = (d.qualifiers & Q_CONST) && (!global || (d.qualifiers & Q_STATIC));
    ConstValue v;
    if (constant && d.init && d.type.shape == Shape::Scalar && isScalarBase(d.type.base) &&
        evalConstant(*d.init, v))
        value = convertTo(v, d.type.base);
    valueScopes_.back()[d.name] = value;
}

int Parser::arrayDimension(const SourceLoc& loc) {
    NodePtr e = ternary(0);
    ConstValue v;
    if (!e || !evalConstant(*e, v)) {
        diag_.error(loc, 3058, "array dimensions must be literal scalar expressions");
        return 0;
    }
    if (!v.isInt && v.value != std::trunc(v.value)) {
        diag_.error(loc, 3058, "array dimensions must be whole numbers");
        return 0;
    }
    int64_t n = 0;
    if (!integerInRange(v.value, 1, 65536, &n)) {
        diag_.error(loc, 3058, "array dimensions must be from 1 to 65536");
        return 0;
    }
    return int(n);
}

void Parser::skipBalancedUntil(const char* closing) {
    while (!atEnd() && !at(closing)) next();
    accept(closing);
}

bool Parser::arraySuffix(Type& t, bool unsizedOk) {
    std::vector<int> dims;
    while (at("[")) {
        SourceLoc loc = next().loc;
        if (accept("]")) {
            if (!unsizedOk || !dims.empty()) {
                diag_.error(loc, 3072, dims.empty() ? "array dimensions must be explicit here"
                                                    : "only the first dimension of an array may be sized by its initializer");
                failed_ = true;
                dims.push_back(1);
                continue;
            }
            dims.push_back(-1);  // sized by the initialiser
            continue;
        }
        int n = arrayDimension(loc);
        if (n == 0) {
            failed_ = true;
            n = 1;
        }
        dims.push_back(n);
        if (!expect("]")) return false;
    }
    // The whole value must stay addressable: a limit on its components keeps
    // every size computed from it far from overflow.
    long long total = std::max(1, t.components());
    for (int d : dims) total *= d < 0 ? 1 : d;
    if (total > kMaxComponents) {
        diag_.error(peek().loc, 3059, "array is too large: " + std::to_string(total) + " components (at most " +
                                          std::to_string(kMaxComponents) + ")");
        failed_ = true;
        return false;
    }
    for (auto d = dims.rbegin(); d != dims.rend(); ++d) t = Type::array(t, *d);
    return true;
}

// ---- Declarations --------------------------------------------------------

void Parser::annotations(VarDecl& d) {
    while (accept(":")) {
        const Token& s = peek();
        if (s.kind != Tok::Identifier) {
            syntaxError("expected a semantic");
            return;
        }
        next();
        if (s.text == "register" || s.text == "packoffset") {
            Reservation r;
            r.packoffset = s.text == "packoffset";
            expect("(");
            r.loc = peek().loc;
            // register(ps_2_0, c3) names c3 for one profile (register(ps, c3)
            // for every pixel profile); the lowering keeps the target's.
            if (!r.packoffset && peek().kind == Tok::Identifier && at(",", 1)) {
                r.profile = next().text;
                next();
            }
            if (peek().kind != Tok::Identifier) {
                syntaxError("expected a register");
                skipBalancedUntil(")");
                continue;
            }
            r.text = next().text;
            r.group = char(std::tolower((unsigned char)r.text[0]));
            size_t digits = 1;
            while (digits < r.text.size() && std::isdigit((unsigned char)r.text[digits])) ++digits;
            // Register numbers lie far below kMaxRegisterNumber on every
            // target; a larger one is refused rather than wrapped.
            uint64_t number = 0;
            if (digits > 1 && !readDecimal(r.text, 1, digits, kMaxRegisterNumber, &number)) {
                diag_.error(r.loc, 3530, "register number in '" + quoteToken(r.text) + "' out of range");
                failed_ = true;
                number = 0;
            }
            r.number = int(number);
            // An offset in brackets adds to the number: c[2], c0[1 + 1], c2[-1].
            if (accept("[")) {
                bool ok = false;
                int offset = constantInt(&ok, -kMaxRegisterNumber, kMaxRegisterNumber);
                if (!ok) {
                    diag_.error(r.loc, 3530, "register offset must be a literal expression from " +
                                                 std::to_string(-kMaxRegisterNumber) + " to " +
                                                 std::to_string(kMaxRegisterNumber));
                    failed_ = true;
                } else if (r.number + offset > kMaxRegisterNumber || r.number + offset < 0) {
                    diag_.error(r.loc, 3530, "register number in '" + quoteToken(r.text) + "[...]' out of range");
                    failed_ = true;
                } else {
                    r.number += offset;
                }
                expect("]");
            }
            // A group letter needs a number; trailing letters are ignored.
            r.valid = std::isalpha((unsigned char)r.text[0]) && (digits > 1 || r.text.size() == 1);
            if (r.packoffset && at(".")) {
                next();
                next();
            }
            expect(")");
            d.registers.push_back(r);
        } else {
            d.semantic = s.text;
        }
    }
    // Annotations in angle brackets: <string name = "...";>
    if (at("<")) {
        while (!atEnd() && !at(">")) next();
        accept(">");
    }
}

void Parser::declarators(const Type& base, unsigned q, std::vector<std::shared_ptr<VarDecl>>& out) {
    do {
        const Token& n = peek();
        if (n.kind != Tok::Identifier) {
            syntaxError("expected a variable name");
            return;
        }
        next();
        auto d = std::make_shared<VarDecl>();
        d->name = n.text;
        d->type = base;
        d->qualifiers = q;
        d->loc = n.loc;
        checkMajority(base, q, n.loc);
        if (!arraySuffix(d->type, true)) return;
        applyMajority(d->type, q);
        annotations(*d);
        if (accept("=")) {
            if (at("sampler_state") || at("compile")) {
                while (!atEnd() && !at("{") && !at(";")) next();
                if (at("{")) skipBalanced();
            } else if (base.base == Base::String && (peek().kind == Tok::StringLiteral || at("{"))) {
                // A string's text is the application's metadata: the code
                // never reads it, so it is not kept.
                if (at("{")) skipBalanced();
                while (peek().kind == Tok::StringLiteral) next();
            } else {
                d->init = initializer(0);
            }
        } else if (at("{") && base.isSampler()) {
            skipBalanced();  // sampler state block
        }
        declareValue(*d, typeScopes_.size() == 1);
        out.push_back(d);
    } while (accept(","));
    expect(";");
}

std::shared_ptr<VarDecl> Parser::parameter() {
    auto d = std::make_shared<VarDecl>();
    d->loc = peek().loc;
    d->qualifiers = qualifiers();
    if (!parseType(d->type)) {
        syntaxError("expected a parameter type");
        return nullptr;
    }
    // Qualifiers may also follow the type's struct keyword forms.
    d->qualifiers |= qualifiers();
    const Token& n = peek();
    if (n.kind != Tok::Identifier) {
        syntaxError("expected a parameter name");
        return nullptr;
    }
    next();
    d->name = n.text;
    d->loc = n.loc;
    checkMajority(d->type, d->qualifiers, n.loc);
    if (!arraySuffix(d->type)) return nullptr;
    applyMajority(d->type, d->qualifiers);
    annotations(*d);
    if (accept("=")) d->init = initializer(0);
    return d;
}

void Parser::function(const Type& ret, unsigned q, const Token& nameTok) {
    auto f = std::make_shared<Function>();
    f->name = nameTok.text;
    f->returnType = ret;
    f->qualifiers = q;
    f->loc = nameTok.loc;
    expect("(");
    if (at("void") && at(")", 1)) next();
    if (!at(")")) {
        do {
            auto p = parameter();
            if (!p) {
                recover();
                return;
            }
            f->params.push_back(p);
        } while (accept(","));
    }
    if (!expect(")")) {
        recover();
        return;
    }
    while (accept(":")) {
        const Token& s = peek();
        if (s.kind != Tok::Identifier) {
            syntaxError("expected a semantic");
            break;
        }
        next();
        f->semantic = s.text;
    }
    if (accept(";")) {
        prog_.functions.push_back(f);
        return;
    }
    if (!at("{")) {
        syntaxError("expected a function body");
        recover();
        return;
    }
    pushScope();
    for (const auto& p : f->params) valueScopes_.back()[p->name] = std::nullopt;
    f->body = block(0);
    popScope();
    prog_.functions.push_back(f);
}

void Parser::typedefDecl() {
    unsigned q = qualifiers();
    Type t;
    if (!parseType(t)) {
        syntaxError("expected a type");
        recover();
        return;
    }
    q |= qualifiers();
    do {
        const Token& n = peek();
        if (n.kind != Tok::Identifier) {
            syntaxError("expected a type name");
            recover();
            return;
        }
        next();
        Type named = t;
        checkMajority(t, q, n.loc);
        if (!arraySuffix(named)) return;
        // A type name keeps the packing in force where it is declared. An
        // array type takes the default packing even before any pragma (a
        // plain matrix type name stays open until it is used).
        applyMajority(named, q);
        if (named.shape == Shape::Array && pragmaMajority_ == Majority::Default) {
            Type* elem = named.elem.get();
            while (elem->shape == Shape::Array) elem = elem->elem.get();
            if (elem->shape == Shape::Matrix && elem->majority == Majority::Default) {
                auto fixed = std::make_shared<Type>(*named.elem);
                Type* e = fixed.get();
                while (e->shape == Shape::Array) {
                    e->elem = std::make_shared<Type>(*e->elem);
                    e = e->elem.get();
                }
                e->majority = Majority::ColumnMajor;
                named.elem = fixed;
            }
        }
        if (q & Q_CONST) named.isConst = true;
        typeScopes_.back()[n.text] = named;
    } while (accept(","));
    expect(";");
}

void Parser::cbuffer() {
    next();  // cbuffer / tbuffer
    if (peek().kind == Tok::Identifier) next();
    while (accept(":")) {
        next();
        if (at("(")) skipBalanced();
    }
    if (!expect("{")) {
        recover();
        return;
    }
    while (!atEnd() && !at("}") && !diag_.tooMany()) {
        size_t before = pos_;
        unsigned q = qualifiers();
        Type t;
        if (!parseType(t)) {
            syntaxError("expected a declaration");
            recover();
            if (pos_ == before) next();
            continue;
        }
        q |= qualifiers();
        size_t first = prog_.globals.size();
        declarators(t, q, prog_.globals);
        for (size_t i = first; i < prog_.globals.size(); ++i) prog_.globals[i]->inCbuffer = true;
    }
    expect("}");
    accept(";");
}

void Parser::topLevel() {
    if (accept(";")) return;
    const Token& first = peek();
    if (first.kind == Tok::Identifier && first.text == kPragmaRowMajor) {
        next();
        pragmaMajority_ = Majority::RowMajor;
        return;
    }
    if (first.kind == Tok::Identifier && first.text == kPragmaColumnMajor) {
        next();
        pragmaMajority_ = Majority::ColumnMajor;
        return;
    }
    if (at("typedef")) {
        next();
        typedefDecl();
        return;
    }
    if (at("cbuffer") || at("tbuffer")) {
        cbuffer();
        return;
    }
    if (at("technique") || at("technique9") || at("technique10") || at("technique11")) {
        while (!atEnd() && !at("{")) next();
        skipBalanced();
        accept(";");
        return;
    }
    // Attributes of functions ([numthreads], [maxvertexcount], ...) mean nothing here.
    attributeList();
    unsigned q = qualifiers();
    Type t;
    if (!parseType(t)) {
        syntaxError(peek().kind == Tok::Identifier ? "unknown type '" + quoteToken(peek().text) + "'" : "");
        recover();
        return;
    }
    q |= qualifiers();
    // A struct definition with no declarator.
    if (t.shape == Shape::Struct && accept(";")) return;
    const Token& name = peek();
    if (name.kind != Tok::Identifier) {
        syntaxError("expected a name");
        recover();
        return;
    }
    if (at("(", 1)) {
        next();
        Type ret = t;
        applyMajority(ret, q);
        function(ret, q, name);
        return;
    }
    declarators(t, q, prog_.globals);
}

void Parser::program() {
    while (!atEnd() && !diag_.tooMany() && !tooDeep_) {
        size_t before = pos_;
        topLevel();
        if (pos_ == before) next();
    }
}

// ---- Statements -----------------------------------------------------------

std::vector<std::string> Parser::attributeList(std::vector<std::string>* args) {
    std::vector<std::string> attrs;
    while (at("[") && peek(1).kind == Tok::Identifier &&
           (at("]", 2) || at("(", 2))) {
        next();
        attrs.push_back(next().text);
        std::string text;
        if (at("(")) {
            size_t start = pos_;
            skipBalanced();
            for (size_t i = start + 1; i + 1 < pos_; ++i) text += (text.empty() ? "" : " ") + t_[i].text;
            if (text.empty()) text = " ";  // written with empty parentheses
        }
        if (args) args->push_back(text);
        expect("]");
    }
    return attrs;
}

NodePtr Parser::block(int depth) {
    auto b = std::make_unique<Node>(NK::Block, peek().loc);
    expect("{");
    if (!deeper(depth)) return b;
    pushScope();
    while (!atEnd() && !at("}") && !diag_.tooMany() && !tooDeep_) {
        size_t before = pos_;
        NodePtr s = statement(depth);
        if (s) b->kids.push_back(std::move(s));
        if (pos_ == before) next();
    }
    popScope();
    expect("}");
    return b;
}

NodePtr Parser::localDecl(int depth) {
    auto s = std::make_unique<Node>(NK::VarDecl, peek().loc);
    unsigned q = qualifiers();
    Type t;
    if (!parseType(t)) {
        syntaxError("expected a type");
        recover();
        return nullptr;
    }
    q |= qualifiers();
    if (t.shape == Shape::Struct && accept(";")) return nullptr;
    declarators(t, q, s->decls);
    (void)depth;
    return s;
}

NodePtr Parser::statement(int depth) {
    if (!deeper(depth)) return nullptr;
    std::vector<std::string> attrArgs;
    std::vector<std::string> attrs = attributeList(&attrArgs);
    const Token& tok = peek();
    SourceLoc loc = tok.loc;
    NodePtr result;
    if (at("{")) {
        result = block(depth);
    } else if (accept(";")) {
        result = std::make_unique<Node>(NK::Empty, loc);
    } else if (at("if")) {
        next();
        result = std::make_unique<Node>(NK::If, loc);
        expect("(");
        result->kids.push_back(expression(depth));
        expect(")");
        result->kids.push_back(statement(depth));
        if (accept("else")) result->kids.push_back(statement(depth));
    } else if (at("for")) {
        next();
        result = std::make_unique<Node>(NK::For, loc);
        expect("(");
        pushScope();
        if (accept(";")) {
            result->kids.push_back(nullptr);
        } else if (isTypeStart() || qualifierWords().count(peek().text)) {
            result->kids.push_back(localDecl(depth));
        } else {
            auto e = std::make_unique<Node>(NK::ExprStmt, peek().loc);
            e->kids.push_back(expression(depth));
            expect(";");
            result->kids.push_back(std::move(e));
        }
        result->kids.push_back(at(";") ? nullptr : expression(depth));
        expect(";");
        result->kids.push_back(at(")") ? nullptr : expression(depth));
        expect(")");
        result->kids.push_back(statement(depth));
        popScope();
    } else if (at("switch")) {
        next();
        result = std::make_unique<Node>(NK::Switch, loc);
        expect("(");
        result->kids.push_back(expression(depth));
        expect(")");
        expect("{");
        pushScope();
        while (!atEnd() && !at("}") && !diag_.tooMany() && !tooDeep_) {
            if (at("case") || at("default")) {
                auto c = std::make_unique<Node>(NK::Case, peek().loc);
                if (accept("default")) {
                    c->text = "default";
                    c->kids.push_back(nullptr);
                } else {
                    next();
                    c->kids.push_back(expression(depth));
                }
                expect(":");
                result->kids.push_back(std::move(c));
                continue;
            }
            size_t before = pos_;
            if (result->kids.size() < 2) {
                syntaxError("expected 'case' or 'default'");
                recover();
                if (pos_ == before) next();
                continue;
            }
            NodePtr s = statement(depth);
            if (s) result->kids.back()->kids.push_back(std::move(s));
            if (pos_ == before) next();
        }
        popScope();
        expect("}");
    } else if (at("while")) {
        next();
        result = std::make_unique<Node>(NK::While, loc);
        expect("(");
        result->kids.push_back(expression(depth));
        expect(")");
        result->kids.push_back(statement(depth));
    } else if (at("do")) {
        next();
        result = std::make_unique<Node>(NK::DoWhile, loc);
        result->kids.push_back(statement(depth));
        expect("while");
        expect("(");
        result->kids.push_back(expression(depth));
        expect(")");
        expect(";");
    } else if (at("break") || at("continue") || at("discard")) {
        std::string w = next().text;
        result = std::make_unique<Node>(w == "break" ? NK::Break : w == "continue" ? NK::Continue : NK::Discard, loc);
        expect(";");
    } else if (at("return")) {
        next();
        result = std::make_unique<Node>(NK::Return, loc);
        if (!at(";")) result->kids.push_back(expression(depth));
        expect(";");
    } else if (at("typedef")) {
        next();
        typedefDecl();
        return nullptr;
    } else if ((isTypeStart() && !at("(", 1)) ||
               (tok.kind == Tok::Identifier && qualifierWords().count(tok.text))) {
        result = localDecl(depth);
    } else {
        result = std::make_unique<Node>(NK::ExprStmt, loc);
        result->kids.push_back(expression(depth));
        if (!expect(";")) recover();
    }
    if (result) {
        result->attributes = attrs;
        result->attributeArgs = attrArgs;
    }
    return result;
}

// ---- Expressions ------------------------------------------------------------

NodePtr Parser::expression(int depth) {
    if (!deeper(depth)) return error(peek().loc);
    NodePtr e = assignment(depth);
    while (at(",")) {
        SourceLoc loc = next().loc;
        auto c = std::make_unique<Node>(NK::Comma, loc);
        c->kids.push_back(std::move(e));
        c->kids.push_back(assignment(depth));
        e = std::move(c);
    }
    return e;
}

NodePtr Parser::initializer(int depth) {
    if (!deeper(depth)) return error(peek().loc);
    if (at("{")) {
        auto list = std::make_unique<Node>(NK::InitList, next().loc);
        while (!atEnd() && !at("}")) {
            list->kids.push_back(initializer(depth));
            if (!accept(",")) break;
        }
        expect("}");
        return list;
    }
    return assignment(depth);
}

NodePtr Parser::assignment(int depth) {
    if (!deeper(depth)) return error(peek().loc);
    NodePtr lhs = ternary(depth);
    static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (const char* op : ops) {
        if (peek().kind == Tok::Punct && peek().text == op) {
            SourceLoc loc = next().loc;
            auto a = std::make_unique<Node>(NK::Assign, loc);
            // "+=" is "+" and so on; "=" has no operator.
            a->op = op[1] ? binaryOperator(std::string(op, std::strlen(op) - 1)) : Operator::None;
            a->kids.push_back(std::move(lhs));
            a->kids.push_back(assignment(depth));
            return a;
        }
    }
    return lhs;
}

NodePtr Parser::ternary(int depth) {
    if (!deeper(depth)) return error(peek().loc);
    NodePtr c = binary(1, depth);
    if (at("?")) {
        SourceLoc loc = next().loc;
        auto t = std::make_unique<Node>(NK::Ternary, loc);
        t->kids.push_back(std::move(c));
        t->kids.push_back(assignment(depth));
        expect(":");
        t->kids.push_back(assignment(depth));
        return t;
    }
    return c;
}

static int binaryPrecedence(const Token& t) {
    if (t.kind != Tok::Punct) return -1;
    static const std::map<std::string, int> table = {
        {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
        {"<", 7},  {">", 7},  {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
        {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10},
    };
    auto it = table.find(t.text);
    return it == table.end() ? -1 : it->second;
}

NodePtr Parser::binary(int minPrec, int depth) {
    if (!deeper(depth)) return error(peek().loc);
    NodePtr lhs = unary(depth);
    for (;;) {
        int prec = binaryPrecedence(peek());
        if (prec < minPrec) return lhs;
        const Token& op = next();
        auto b = std::make_unique<Node>(NK::Binary, op.loc);
        b->op = binaryOperator(op.text);
        b->kids.push_back(std::move(lhs));
        b->kids.push_back(binary(prec + 1, depth + 1));
        lhs = std::move(b);
        if (!deeper(depth)) return lhs;
    }
}

NodePtr Parser::unary(int depth) {
    if (!deeper(depth)) return error(peek().loc);
    const Token& tok = peek();
    if (tok.kind == Tok::Punct && (tok.text == "-" || tok.text == "+" || tok.text == "!" || tok.text == "~")) {
        next();
        auto u = std::make_unique<Node>(NK::Unary, tok.loc);
        u->op = tok.text == "-" ? Operator::Negate : tok.text == "+" ? Operator::Plus
              : tok.text == "!" ? Operator::Not : Operator::BitNot;
        u->kids.push_back(unary(depth));
        return u;
    }
    if (tok.kind == Tok::Punct && (tok.text == "++" || tok.text == "--")) {
        next();
        auto u = std::make_unique<Node>(tok.text == "++" ? NK::PreInc : NK::PreDec, tok.loc);
        u->kids.push_back(unary(depth));
        return u;
    }
    // A cast: '(' type ')' operand.
    if (at("(") && (isTypeStart(1) || (peek(1).kind == Tok::Identifier && qualifierWords().count(peek(1).text)))) {
        size_t save = pos_;
        SourceLoc loc = next().loc;
        unsigned q = qualifiers();
        Type t;
        if (parseType(t)) {
            arraySuffix(t);
            applyMajority(t, q);
            if (accept(")")) {
                auto c = std::make_unique<Node>(NK::Cast, loc);
                c->type = t;
                c->kids.push_back(unary(depth));
                return c;
            }
        }
        pos_ = save;
    }
    return postfix(depth);
}

void Parser::arguments(Node& call, int depth) {
    expect("(");
    if (!at(")")) {
        do {
            call.kids.push_back(assignment(depth));
        } while (accept(",") && !atEnd());
    }
    expect(")");
}

NodePtr Parser::postfix(int depth) {
    NodePtr e = primary(depth);
    for (;;) {
        if (!deeper(depth)) return e;
        const Token& tok = peek();
        if (at(".")) {
            next();
            const Token& m = peek();
            if (m.kind != Tok::Identifier && m.kind != Tok::IntLiteral && m.kind != Tok::FloatLiteral) {
                syntaxError("expected a field or swizzle");
                return e;
            }
            next();
            if (at("(")) {
                auto call = std::make_unique<Node>(NK::MethodCall, m.loc);
                call->text = m.text;
                call->kids.push_back(std::move(e));
                arguments(*call, depth);
                e = std::move(call);
            } else {
                auto mem = std::make_unique<Node>(NK::Member, m.loc);
                mem->text = m.text;
                mem->kids.push_back(std::move(e));
                e = std::move(mem);
            }
        } else if (at("[")) {
            next();
            auto idx = std::make_unique<Node>(NK::Index, tok.loc);
            idx->kids.push_back(std::move(e));
            idx->kids.push_back(expression(depth));
            expect("]");
            e = std::move(idx);
        } else if (at("++") || at("--")) {
            next();
            auto p = std::make_unique<Node>(tok.text == "++" ? NK::PostInc : NK::PostDec, tok.loc);
            p->kids.push_back(std::move(e));
            e = std::move(p);
        } else {
            return e;
        }
    }
}

NodePtr Parser::primary(int depth) {
    const Token& tok = peek();
    if (tok.kind == Tok::IntLiteral) {
        next();
        auto n = std::make_unique<Node>(NK::IntLit, tok.loc);
        // Integers are 32 bits wide (int or uint).
        uint64_t v = 0;
        if (!readIntegerLiteral(tok.text, UINT32_MAX, &v)) {
            diag_.error(tok.loc, 3000, "integer literal '" + quoteToken(tok.text) +
                                           "' is malformed or too large (the largest is 4294967295)");
            failed_ = true;
        }
        n->number = double(v);
        n->text = tok.text;
        return n;
    }
    if (tok.kind == Tok::FloatLiteral) {
        next();
        auto n = std::make_unique<Node>(NK::FloatLit, tok.loc);
        // Literals are 32-bit floats: one beyond their range has no value.
        double v = std::strtod(tok.text.c_str(), nullptr);
        if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) {
            diag_.error(tok.loc, 3000, "floating-point literal '" + quoteToken(tok.text) + "' out of range");
            failed_ = true;
            v = 0;
        }
        n->number = v;
        n->text = tok.text;
        return n;
    }
    if (at("true") || at("false")) {
        next();
        auto n = std::make_unique<Node>(NK::BoolLit, tok.loc);
        n->number = tok.text == "true" ? 1.0 : 0.0;
        return n;
    }
    if (at("(")) {
        next();
        NodePtr e = expression(depth);
        expect(")");
        return e;
    }
    if (tok.kind == Tok::Identifier && isTypeStart()) {
        SourceLoc loc = tok.loc;
        Type t;
        if (parseType(t)) {
            auto c = std::make_unique<Node>(NK::Construct, loc);
            c->type = t;
            if (!at("(")) {
                syntaxError("expected '(' after a type name");
                return c;
            }
            arguments(*c, depth);
            return c;
        }
    }
    if (tok.kind == Tok::Identifier) {
        next();
        if (at("(")) {
            auto call = std::make_unique<Node>(NK::Call, tok.loc);
            call->text = tok.text;
            arguments(*call, depth);
            return call;
        }
        auto n = std::make_unique<Node>(NK::Name, tok.loc);
        n->text = tok.text;
        return n;
    }
    syntaxError("expected an expression");
    if (!atEnd() && !at(";") && !at("}") && !at(")")) next();
    return error(tok.loc);
}

}  // namespace

void parse(const std::vector<Token>& tokens, Program& prog, Diagnostics& diag) {
    Parser p(tokens, prog, diag);
    p.program();
}

const char* operatorText(Operator op) {
    for (const OperatorSpelling& s : kOperators)
        if (s.op == op) return s.text;
    return "";
}

}  // namespace hlsl

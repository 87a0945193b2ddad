// The type checker (see typecheck.h): scopes and names, the types of
// expressions and their conversions, overloads, l-values and the rules on
// declarations.
#include "typecheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "intrinsics.h"
#include "numbers.h"

namespace hlsl {

namespace {

constexpr int kMaxDepth = 400;

bool isFloatBase(Base b) { return b == Base::Float || b == Base::Half || b == Base::Double; }

bool parseSwizzle(const std::string& s, int size, std::vector<int>& out) {
    if (s.empty() || s.size() > 4) return false;
    const char* sets[] = {"xyzw", "rgba"};
    for (const char* set : sets) {
        out.clear();
        bool ok = true;
        for (char c : s) {
            const char* p = std::strchr(set, c);
            if (!p || c == 0) {
                ok = false;
                break;
            }
            int idx = int(p - set);
            if (idx >= size) {
                ok = false;
                break;
            }
            out.push_back(idx);
        }
        if (ok) return true;
    }
    return false;
}

// Matrix swizzles: _m00_m11 (from zero) or _11_22 (from one).
bool parseMatrixSwizzle(const std::string& s, int rows, int cols, std::vector<int>& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '_') return false;
        ++i;
        int base = 1;
        if (i < s.size() && s[i] == 'm') {
            base = 0;
            ++i;
        }
        if (i + 2 > s.size() || !std::isdigit((unsigned char)s[i]) || !std::isdigit((unsigned char)s[i + 1]))
            return false;
        int r = s[i] - '0' - base, c = s[i + 1] - '0' - base;
        if (r < 0 || c < 0 || r >= rows || c >= cols) return false;
        out.push_back(r * cols + c);
        i += 2;
    }
    return !out.empty() && out.size() <= 4;
}

// A key that two parameter types share exactly when sameType holds for
// them: overloads are told apart by it.
void appendTypeKey(const Type& t, std::string& key) {
    key += std::to_string(int(t.shape)) + ":" + std::to_string(int(t.base));
    switch (t.shape) {
    case Shape::Scalar:
    case Shape::Vector:
    case Shape::Matrix:
        key += ":" + std::to_string(t.rows) + "x" + std::to_string(t.cols);
        break;
    case Shape::Struct:
        key += ":" + std::to_string(reinterpret_cast<uintptr_t>(t.def));
        break;
    case Shape::Array:
        key += "[" + std::to_string(t.count) + "]";
        appendTypeKey(*t.elem, key);
        break;
    case Shape::Object:
    case Shape::Void:
        break;
    }
    key += ";";
}

bool sameParameters(const Function& a, const Function& b) {
    if (a.params.size() != b.params.size()) return false;
    for (size_t i = 0; i < a.params.size(); ++i)
        if (!sameType(a.params[i]->type, b.params[i]->type)) return false;
    return true;
}

// A variable as the checker knows it.
struct Symbol {
    std::string name;
    Type type;
    const VarDecl* decl = nullptr;
    bool isConst = false;  // uniforms and const variables: not assignable
};

// An expression as checked: its type and, when it names storage, which
// components of which variable (for writes that name one twice).
struct Typed {
    Type type;
    bool error = false;
    const Symbol* var = nullptr;
    std::vector<int> comps;
};

class Checker {
public:
    Checker(Program& prog, const CheckOptions& o, Diagnostics& d)
        : prog_(prog), opt_(o), diag_(d), target_(targetBit(o.pixel, o.major)) {}
    bool run();

private:
    // ---- Declarations ----------------------------------------------------------
    void checkFunctions();
    void checkGlobals();
    void checkBody(Function& f, bool entry);

    // ---- Scopes ------------------------------------------------------------------
    using Scope = std::map<std::string, std::shared_ptr<Symbol>>;
    Symbol* lookup(const std::string& name);
    Symbol* declare(const std::string& name, const Type& t, const VarDecl* decl, const SourceLoc& loc);
    void pushScope() { scopes_.emplace_back(); }
    void popScope() { scopes_.pop_back(); }

    // ---- Statements ----------------------------------------------------------------
    void statement(Node& n);
    void block(Node& n, bool scope);
    void varDecl(Node& n);
    void ifStatement(Node& n);
    void switchStatement(Node& n);
    void loop(Node& n);
    void returnStatement(Node& n);
    bool initializer(Node& init, Type& t);
    Typed condition(Node& n);

    // ---- Expressions -----------------------------------------------------------------
    Typed expr(Node& n);
    Typed typedExpr(Node& n);
    Typed name(Node& n);
    Typed member(Node& n);
    Typed index(Node& n);
    Typed unary(Node& n);
    Typed binaryTypes(Operator op, const Typed& a, const Typed& b, const SourceLoc& loc, Type* operandType);
    Typed assign(Node& n);
    Typed incDec(Node& n);
    Typed ternary(Node& n);
    Typed construct(Node& n);
    Typed cast(Node& n);
    Typed call(Node& n);
    Typed callUser(const std::vector<const Function*>& candidates, std::vector<Typed>& args, Node& n);
    Typed callIntrinsic(const IntrinsicMatch& match, std::vector<Typed>& args, Node& n);
    Typed methodCall(Node& n);

    // ---- Conversions ---------------------------------------------------------------------
    bool convertible(const Typed& from, const Type& to, bool explicitCast, const SourceLoc& loc);
    Type arithmeticType(const Typed& a, const Typed& b, const SourceLoc& loc, bool* ok);
    int conversionCost(const Type& from, const Type& to) const;
    bool assignable(const Typed& target, const Typed& value, const SourceLoc& loc);
    Type mulType(const Type& x, const Type& y, const SourceLoc& loc);

    Typed errorValue() {
        Typed t;
        t.error = true;
        t.type = Type::scalar(Base::Float);
        return t;
    }
    static Typed ofType(const Type& t) {
        Typed r;
        r.type = t;
        return r;
    }

    Program& prog_;
    const CheckOptions& opt_;
    Diagnostics& diag_;
    const uint8_t target_;
    std::vector<Scope> scopes_;
    const Function* function_ = nullptr;  // the function being checked (null: the globals' initialisers)
    // The loops and switches around the code: whether continue may be used there.
    std::vector<bool> breakable_;
    int depth_ = 0;
    bool aborted_ = false;
};

// ---- Conversions ----------------------------------------------------------------------

int Checker::conversionCost(const Type& from, const Type& to) const {
    if (sameType(from, to)) return 0;
    if (!castable(from, to, false)) return -1;
    int cost = 0;
    if (from.base != to.base) cost += (isFloatBase(from.base) == isFloatBase(to.base)) ? 1 : 2;
    if (from.isNumeric() && to.isNumeric()) {
        int nf = from.components(), nt = to.components();
        if (nf == 1 && nt > 1) cost += 4;
        else if (nt < nf) cost += 8;
        else if (from.shape != to.shape) cost += 2;
    }
    return cost;
}

// Whether `from` converts to `to`, with the warning an implicit narrowing
// gets; the error when it does not.
bool Checker::convertible(const Typed& from, const Type& to, bool explicitCast, const SourceLoc& loc) {
    if (from.error) return false;
    const Type& f = from.type;
    if (!castable(f, to, explicitCast)) {
        diag_.error(loc, 3017, std::string("cannot ") + (explicitCast ? "" : "implicitly ") + "convert from '" +
                                   f.name() + "' to '" + to.name() + "'");
        return false;
    }
    if (!f.isNumeric() || !to.isNumeric() || explicitCast) return true;
    const int nf = f.components(), nt = to.components();
    if (nf == 1) return true;
    if (f.shape == Shape::Matrix && to.shape == Shape::Matrix) {
        if (to.rows > f.rows || to.cols > f.cols) return true;
        if (to.rows < f.rows || to.cols < f.cols) diag_.warning(loc, 3206, "implicit truncation of vector type");
    } else if (nt < nf) {
        diag_.warning(loc, 3206, "implicit truncation of vector type");
    }
    return true;
}

Type Checker::arithmeticType(const Typed& a, const Typed& b, const SourceLoc& loc, bool* ok) {
    const Type& x = a.type;
    const Type& y = b.type;
    if (!x.isNumeric() || !y.isNumeric()) {
        diag_.error(loc, 3020, "type mismatch between '" + x.name() + "' and '" + y.name() + "'");
        *ok = false;
        return Type::scalar(Base::Float);
    }
    Base base;
    if (x.base == Base::Float || y.base == Base::Float || x.base == Base::Double || y.base == Base::Double)
        base = Base::Float;
    else if (x.base == Base::Half || y.base == Base::Half)
        base = Base::Half;
    else if (x.base == Base::UInt || y.base == Base::UInt)
        base = Base::UInt;
    else if (x.base == Base::Bool && y.base == Base::Bool)
        base = Base::Bool;
    else
        base = Base::Int;
    Type r;
    if (x.isSingle() && y.isSingle()) {
        r = x.shape == Shape::Scalar ? y : x;
        if (y.shape == Shape::Scalar) r = x;
    } else if (x.isSingle()) {
        r = y;
    } else if (y.isSingle()) {
        r = x;
    } else if (x.shape == Shape::Vector && y.shape == Shape::Vector) {
        r = Type::vector(base, std::min(x.cols, y.cols));
        if (x.cols != y.cols) diag_.warning(loc, 3206, "implicit truncation of vector type");
    } else if (x.shape == Shape::Matrix && y.shape == Shape::Matrix) {
        // One matrix must fit within the other.
        if ((x.rows < y.rows && x.cols > y.cols) || (x.rows > y.rows && x.cols < y.cols)) {
            diag_.error(loc, 3020, "type mismatch between '" + x.name() + "' and '" + y.name() + "'");
            *ok = false;
            return Type::scalar(Base::Float);
        }
        r = Type::matrix(base, std::min(x.rows, y.rows), std::min(x.cols, y.cols));
        if (x.rows != y.rows || x.cols != y.cols) diag_.warning(loc, 3206, "implicit truncation of vector type");
    } else if ((x.shape == Shape::Matrix && (x.rows == 1 || x.cols == 1) && y.shape == Shape::Vector) ||
               (y.shape == Shape::Matrix && (y.rows == 1 || y.cols == 1) && x.shape == Shape::Vector)) {
        // A one-row or one-column matrix mixes with a vector as a vector.
        r = Type::vector(base, std::min(x.components(), y.components()));
    } else {
        diag_.error(loc, 3020, "type mismatch between '" + x.name() + "' and '" + y.name() + "'");
        *ok = false;
        return Type::scalar(Base::Float);
    }
    r.base = base;
    r.isConst = false;
    r.majority = Majority::Default;
    return r;
}

// The rules of a store into target: an l-value, assignable, each component
// once, no object but a texture, and a value that converts.
bool Checker::assignable(const Typed& target, const Typed& value, const SourceLoc& loc) {
    if (target.error || value.error) return false;
    if (!target.var) {
        diag_.error(loc, 3025, "l-value expected: the left side cannot be assigned to");
        return false;
    }
    if (target.var->isConst || target.type.isConst) {
        diag_.error(loc, 3025, "l-value specifies const object '" + target.var->name + "'");
        return false;
    }
    std::vector<int> sorted = target.comps;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        diag_.error(loc, 3025, "l-value writes a component more than once");
        return false;
    }
    // Of objects, only textures held in static variables may be assigned.
    if (target.type.shape == Shape::Object && target.type.base != Base::Texture) {
        diag_.error(loc, 3025, "objects cannot be assigned to");
        return false;
    }
    return convertible(value, target.type, false, loc);
}

// mul(): a vector on the left is a row, on the right a column.
Type Checker::mulType(const Type& x, const Type& y, const SourceLoc& loc) {
    const Base base = (x.isFloatLike() || y.isFloatLike()) ? Base::Float : Base::Int;
    if (x.shape == Shape::Scalar || y.shape == Shape::Scalar) {
        Type r = x.shape == Shape::Scalar ? y : x;
        r.base = base;
        r.isConst = false;
        return r;
    }
    const int R = x.shape == Shape::Matrix ? x.rows : 1;
    const int K1 = x.cols;
    const int K2 = y.shape == Shape::Matrix ? y.rows : y.cols;
    const int C = y.shape == Shape::Matrix ? y.cols : 1;
    if (K1 != K2) diag_.warning(loc, 3206, "implicit truncation of vector type");
    if (x.shape != Shape::Matrix && y.shape != Shape::Matrix) return Type::scalar(base);
    if (x.shape != Shape::Matrix) return Type::vector(base, C);
    if (y.shape != Shape::Matrix) return Type::vector(base, R);
    return Type::matrix(base, R, C);
}

// ---- Scopes -----------------------------------------------------------------------------

Symbol* Checker::lookup(const std::string& name) {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return f->second.get();
    }
    return nullptr;
}

Symbol* Checker::declare(const std::string& name, const Type& t, const VarDecl* decl, const SourceLoc& loc) {
    Scope& scope = scopes_.back();
    if (scope.count(name)) diag_.error(loc, 3003, "redefinition of '" + name + "'");
    auto s = std::make_shared<Symbol>();
    s->name = name;
    s->type = t;
    s->decl = decl;
    scope[name] = s;
    return s.get();
}

// ---- Declarations ---------------------------------------------------------------------------

// Rules on declarations that hold whether or not a function is called.
void Checker::checkFunctions() {
    // A function has one body per signature (the entry point included): a
    // second definition is an error, not a replacement.
    std::set<std::string> defined;
    for (const auto& f : prog_.functions) {
        if (!f->body) continue;
        std::string key = f->name + "(";
        for (const auto& p : f->params) appendTypeKey(p->type, key);
        if (!defined.insert(key).second)
            diag_.error(f->loc, 3003, "redefinition of '" + quoteToken(f->name) + "': the function already has a body");
    }
    for (const auto& f : prog_.functions) {
        if (f->qualifiers & (Q_UNIFORM | Q_IN | Q_OUT | Q_EXTERN | Q_SHARED | Q_VOLATILE))
            diag_.error(f->loc, 3047, "'" + f->name + "': invalid modifier on a function");
        bool defaults = false;
        for (const auto& p : f->params) {
            if ((p->qualifiers & Q_UNIFORM) && (p->qualifiers & Q_OUT))
                diag_.error(p->loc, 3047, "'" + p->name + "': output parameters cannot be uniform");
            if ((p->qualifiers & Q_OUT) && (p->qualifiers & Q_CONST) && !(p->qualifiers & Q_IN))
                diag_.error(p->loc, 3047, "'" + p->name + "': output parameters cannot be const");
            if (p->qualifiers & Q_STATIC)
                diag_.error(p->loc, 3047, "'" + p->name + "': parameters cannot be static");
            if (p->init && (p->qualifiers & Q_OUT)) {
                diag_.error(p->loc, 3051, "'" + p->name + "': output parameters cannot have default values");
            } else if (p->init) {
                defaults = true;
            } else if (defaults) {
                diag_.error(p->loc, 3044, "'" + f->name + "': missing default value for parameter '" + p->name + "'");
            }
            if (p->type.isVoid()) diag_.error(p->loc, 3038, "'" + p->name + "': parameters cannot be void");
        }
    }
}

void Checker::checkGlobals() {
    for (const auto& d : prog_.globals) {
        if (diag_.tooMany()) return;
        if (d->qualifiers & (Q_IN | Q_OUT)) {
            diag_.error(d->loc, 3047, "'" + d->name + "': 'in' and 'out' apply to parameters only");
            continue;
        }
        if ((d->qualifiers & Q_STATIC) && (d->qualifiers & (Q_UNIFORM | Q_EXTERN))) {
            diag_.error(d->loc, 3047, "'" + d->name + "': a static variable cannot be uniform or extern");
            continue;
        }
        if ((d->qualifiers & Q_STATIC) && d->type.shape == Shape::Struct && containsObject(d->type)) {
            diag_.error(d->loc, 3047, "'" + d->name + "': static structures cannot hold samplers or textures");
            continue;
        }
        if (scopes_[0].count(d->name)) {
            diag_.error(d->loc, 3003, "redefinition of '" + d->name + "'");
            continue;
        }
        if (d->type.isVoid()) {
            diag_.error(d->loc, 3038, "'" + d->name + "': variables cannot be void");
            continue;
        }
        if (d->type.shape == Shape::Array && d->type.count < 0 && !d->init) {
            diag_.error(d->loc, 3074, "'" + d->name + "': implicit array missing initial value");
            continue;
        }
        const bool isStatic = (d->qualifiers & Q_STATIC) != 0;
        // A uniform's initialiser is its default value (which the lowerer
        // requires to be a constant); a static's runs before the entry point.
        Type t = d->type;
        if (d->init && (isStatic || ((t.isNumeric() || t.shape == Shape::Array || t.shape == Shape::Struct) &&
                                     !containsObject(t))))
            initializer(*d->init, t);
        d->type = t;
        Symbol* s = declare(d->name, t, d.get(), d->loc);
        s->isConst = !isStatic || (d->qualifiers & Q_CONST) != 0;
    }
}

void Checker::checkBody(Function& f, bool entry) {
    function_ = &f;
    breakable_.clear();
    scopes_.resize(1);
    pushScope();
    // The entry point's uniform parameters are uniforms; one it assigns
    // to is a copy, as any parameter.
    for (const auto& p : f.params) {
        if (entry && (p->qualifiers & Q_UNIFORM)) {
            auto s = std::make_shared<Symbol>();
            s->name = p->name;
            s->type = p->type;
            s->decl = p.get();
            s->isConst = !assignsTo(*f.body, p->name);
            scopes_.back()[p->name] = s;
            continue;
        }
        declare(p->name, p->type, p.get(), p->loc);
        if (p->init) {
            Type t = p->type;
            initializer(*p->init, t);
        }
    }
    // The entry point's body shares its parameters' scope.
    block(*f.body, !entry);
    popScope();
}

bool Checker::run() {
    scopes_.emplace_back();
    checkFunctions();
    function_ = nullptr;
    checkGlobals();
    // The entry point is the last definition of its name.
    const Function* entry = nullptr;
    for (const auto& f : prog_.functions)
        if (f->name == opt_.entry && f->body) entry = f.get();
    for (const auto& f : prog_.functions) {
        if (aborted_ || diag_.tooMany()) break;
        if (f->body) checkBody(*f, f.get() == entry);
    }
    return !diag_.failed();
}

// ---- Statements ------------------------------------------------------------------------------

void Checker::block(Node& n, bool scope) {
    if (scope) pushScope();
    for (auto& s : n.kids) {
        if (aborted_ || diag_.tooMany()) break;
        if (s) statement(*s);
    }
    if (scope) popScope();
}

void Checker::statement(Node& n) {
    switch (n.kind) {
    case NK::Block:
        block(n, true);
        return;
    case NK::VarDecl:
        varDecl(n);
        return;
    case NK::ExprStmt:
        expr(*n.kids[0]);
        return;
    case NK::If:
        ifStatement(n);
        return;
    case NK::For:
    case NK::While:
    case NK::DoWhile:
        loop(n);
        return;
    case NK::Return:
        returnStatement(n);
        return;
    case NK::Switch:
        switchStatement(n);
        return;
    case NK::Break:
    case NK::Continue:
        if (breakable_.empty()) {
            diag_.error(n.loc, 3518, std::string("'") + (n.kind == NK::Break ? "break" : "continue") +
                                         "' used outside a loop");
            return;
        }
        if (n.kind == NK::Continue && !breakable_.back()) diag_.error(n.loc, 3518, "'continue' used outside a loop");
        return;
    case NK::Discard:
    case NK::Empty:
        return;
    default:
        expr(n);
        return;
    }
}

void Checker::varDecl(Node& n) {
    for (const auto& d : n.decls) {
        Type t = d->type;
        if (t.isVoid()) {
            diag_.error(d->loc, 3038, "'" + d->name + "': variables cannot be void");
            continue;
        }
        if (d->qualifiers & (Q_UNIFORM | Q_IN | Q_OUT | Q_EXTERN)) {
            diag_.error(d->loc, 3047, "'" + d->name + "': invalid modifier on a local variable");
            continue;
        }
        if (t.shape == Shape::Array && t.count < 0 && !d->init) {
            diag_.error(d->loc, 3074, "'" + d->name + "': implicit array missing initial value");
            continue;
        }
        // The initialiser is checked before the name is declared: it sees
        // the variables around.
        if (d->init) initializer(*d->init, t);
        d->type = t;
        Symbol* s = declare(d->name, t, d.get(), d->loc);
        s->isConst = (d->qualifiers & Q_CONST) != 0;
        if (!d->init && s->isConst) diag_.error(d->loc, 3012, "'" + d->name + "': missing initial value");
    }
}

// An initialiser for type t (an array sized by it, count < 0, gets its
// length here). False on error.
bool Checker::initializer(Node& init, Type& t) {
    const bool unsized = t.shape == Shape::Array && t.count < 0;
    if (init.kind != NK::InitList) {
        Typed v = expr(init);
        if (v.error) {
            if (unsized) t.count = 1;
            return false;
        }
        if (unsized) {
            // An array takes the length of the array it is initialised from.
            if (v.type.shape == Shape::Array && sameType(*v.type.elem, *t.elem)) {
                t.count = v.type.count;
            } else {
                diag_.error(init.loc, 3017, "an array sized by its initializer needs a brace list or an array of its element type");
                t.count = 1;
                return false;
            }
        }
        return convertible(v, t, false, init.loc);
    }
    // A brace list: its scalars, flattened in order, fill the components.
    std::vector<Typed> parts;
    std::function<void(Node&)> collect = [&](Node& n) {
        if (n.kind == NK::InitList) {
            for (auto& k : n.kids) collect(*k);
        } else {
            parts.push_back(expr(n));
        }
    };
    collect(init);
    size_t flat = 0;
    for (const Typed& p : parts) {
        if (p.error) {
            if (unsized) t.count = 1;
            return false;
        }
        flat += size_t(p.type.components());
    }
    if (unsized) {
        // The array has as many elements as the list has components for.
        const int per = t.elem->components();
        if (per <= 0 || flat == 0 || flat % size_t(per) != 0) {
            diag_.error(init.loc, 3017, "initializer does not match type: " + std::to_string(flat) +
                                            " components do not make whole elements of '" + t.elem->name() + "'");
            t.count = 1;
            return false;
        }
        t.count = int(flat / size_t(per));
    }
    const int n = t.components();
    if (int(flat) != n) {
        diag_.error(init.loc, 3017, "initializer does not match type: expected " + std::to_string(n) +
                                        " components, got " + std::to_string(flat));
        return false;
    }
    return true;
}

Typed Checker::condition(Node& n) {
    Typed c = expr(n);
    if (c.error) return c;
    if (!c.type.isNumeric()) {
        diag_.error(n.loc, 3020, "conditional expression must be a numeric scalar, not '" + c.type.name() + "'");
        return errorValue();
    }
    if (c.type.components() > 1) diag_.warning(n.loc, 3206, "implicit truncation of vector type");
    return ofType(Type::scalar(Base::Bool));
}

void Checker::ifStatement(Node& n) {
    if (condition(*n.kids[0]).error) return;
    pushScope();
    if (n.kids[1]) statement(*n.kids[1]);
    popScope();
    if (n.kids.size() > 2 && n.kids[2]) {
        pushScope();
        statement(*n.kids[2]);
        popScope();
    }
}

void Checker::switchStatement(Node& n) {
    Typed sel = expr(*n.kids[0]);
    if (sel.error) return;
    if (!sel.type.isNumeric() || !sel.type.isSingle()) {
        diag_.error(n.kids[0]->loc, 3019, "switch statement expression must be an integer scalar, not '" +
                                              sel.type.name() + "'");
        return;
    }
    if (!convertible(sel, Type::scalar(Base::Int), false, n.kids[0]->loc)) return;
    // The labels: integer constants (their values are the lowerer's to
    // check); one default at most.
    bool haveDefault = false;
    for (size_t i = 1; i < n.kids.size(); ++i) {
        Node& c = *n.kids[i];
        if (!c.kids[0]) {
            if (haveDefault) {
                diag_.error(c.loc, 3539, "switch statement has more than one default label");
                return;
            }
            haveDefault = true;
            continue;
        }
        Typed l = expr(*c.kids[0]);
        if (l.error) return;
        if (!l.type.isNumeric() || !l.type.isSingle() || l.type.isFloatLike()) {
            diag_.error(c.kids[0]->loc, 3020, "case labels must be integer literals");
            return;
        }
    }
    // break leaves the switch; continue belongs to the loop around it.
    breakable_.push_back(!breakable_.empty() && breakable_.back());
    pushScope();
    for (size_t i = 1; i < n.kids.size() && !aborted_; ++i) {
        Node& c = *n.kids[i];
        for (size_t k = 1; k < c.kids.size(); ++k)
            if (c.kids[k]) statement(*c.kids[k]);
    }
    popScope();
    breakable_.pop_back();
}

void Checker::loop(Node& n) {
    pushScope();
    Node* init = n.kind == NK::For ? n.kids[0].get() : nullptr;
    Node* cond = n.kind == NK::For ? n.kids[1].get() : n.kind == NK::While ? n.kids[0].get() : n.kids[1].get();
    Node* step = n.kind == NK::For ? n.kids[2].get() : nullptr;
    Node* body = n.kind == NK::For ? n.kids[3].get() : n.kind == NK::While ? n.kids[1].get() : n.kids[0].get();
    if (init) statement(*init);
    breakable_.push_back(true);
    bool ok = true;
    if (cond && n.kind != NK::DoWhile) ok = !condition(*cond).error;
    if (ok && body) {
        pushScope();
        statement(*body);
        popScope();
    }
    if (ok && cond && n.kind == NK::DoWhile) condition(*cond);
    if (ok && step) expr(*step);
    breakable_.pop_back();
    popScope();
}

void Checker::returnStatement(Node& n) {
    const bool returnsValue = function_ && !function_->returnType.isVoid();
    const std::string fname = function_ ? function_->name : std::string();
    if (n.kids.empty()) {
        if (returnsValue) diag_.error(n.loc, 3080, "'" + fname + "': function must return a value");
        return;
    }
    Typed v = expr(*n.kids[0]);
    if (v.error) return;
    if (!returnsValue) {
        diag_.error(n.loc, 3079, "'" + fname + "': void functions cannot return a value");
        return;
    }
    convertible(v, function_->returnType, false, n.loc);
}

// ---- Names, members, indexing ------------------------------------------------------------------

Typed Checker::name(Node& n) {
    Symbol* s = lookup(n.text);
    if (!s) {
        diag_.error(n.loc, 3004, "undeclared identifier '" + quoteToken(n.text) + "'");
        return errorValue();
    }
    n.decl = s->decl;
    Typed r;
    r.type = s->type;
    r.var = s;
    for (int k = 0; k < s->type.components(); ++k) r.comps.push_back(k);
    return r;
}

Typed Checker::member(Node& n) {
    Typed base = expr(*n.kids[0]);
    if (base.error) return base;
    const Type& t = base.type;
    Typed r;
    r.var = base.var;
    std::vector<int> pick;
    if (t.shape == Shape::Struct) {
        int offset = 0;
        const Field* field = nullptr;
        for (const Field& f : t.def->fields) {
            if (f.name == n.text) {
                field = &f;
                break;
            }
            offset += f.type.components();
        }
        if (!field) {
            diag_.error(n.loc, 3018, "invalid subscript '" + n.text + "'");
            return errorValue();
        }
        r.type = field->type;
        for (int k = 0; k < field->type.components(); ++k) pick.push_back(offset + k);
    } else if (t.shape == Shape::Scalar || t.shape == Shape::Vector) {
        if (!parseSwizzle(n.text, t.shape == Shape::Scalar ? 1 : t.cols, pick)) {
            diag_.error(n.loc, 3018, "invalid subscript '" + n.text + "'");
            return errorValue();
        }
        r.type = pick.size() == 1 ? Type::scalar(t.base) : Type::vector(t.base, int(pick.size()));
    } else if (t.shape == Shape::Matrix) {
        if (!parseMatrixSwizzle(n.text, t.rows, t.cols, pick)) {
            diag_.error(n.loc, 3018, "invalid subscript '" + n.text + "'");
            return errorValue();
        }
        r.type = pick.size() == 1 ? Type::scalar(t.base) : Type::vector(t.base, int(pick.size()));
    } else {
        diag_.error(n.loc, 3018, "invalid subscript '" + n.text + "' on type '" + t.name() + "'");
        return errorValue();
    }
    r.type.isConst = t.isConst;
    if (base.var)
        for (int k : pick) r.comps.push_back(base.comps[size_t(k)]);
    n.components = pick;
    return r;
}

Typed Checker::index(Node& n) {
    Typed base = expr(*n.kids[0]);
    Typed idx = expr(*n.kids[1]);
    if (base.error || idx.error) return errorValue();
    const Type& t = base.type;
    if (!idx.type.isNumeric() || idx.type.components() != 1) {
        diag_.error(n.kids[1]->loc, 3120, "array index must be a scalar");
        return errorValue();
    }
    Type elem;
    if (t.shape == Shape::Array) {
        elem = *t.elem;
    } else if (t.shape == Shape::Vector) {
        elem = Type::scalar(t.base);
    } else if (t.shape == Shape::Matrix) {
        elem = Type::vector(t.base, t.cols);
    } else {
        diag_.error(n.loc, 3121, "array, matrix, vector, or indexable object type expected in index expression");
        return errorValue();
    }
    Typed r;
    r.type = elem;
    r.type.isConst = t.isConst;
    // Which element is the lowerer's to find (and to check against the
    // bounds); the components of any one tell whether a write names one
    // twice.
    r.var = base.var;
    if (base.var)
        for (int k = 0; k < elem.components(); ++k) r.comps.push_back(base.comps[size_t(k)]);
    return r;
}

// ---- Operators --------------------------------------------------------------------------------

Typed Checker::unary(Node& n) {
    Typed a = expr(*n.kids[0]);
    if (a.error) return a;
    if (!a.type.isNumeric()) {
        diag_.error(n.loc, 3022, "scalar, vector, or matrix expected for unary '" + std::string(operatorText(n.op)) + "'");
        return errorValue();
    }
    Typed r;
    r.type = a.type;
    r.type.isConst = false;
    if (n.op == Operator::Negate) {
        if (r.type.base == Base::Bool) r.type.base = Base::Int;
    } else if (n.op == Operator::Not) {
        r.type.base = Base::Bool;
    } else if (n.op == Operator::BitNot && !a.type.isIntLike() && a.type.base != Base::Bool) {
        diag_.error(n.loc, 3082, "int or unsigned int type required for '~'");
        return errorValue();
    }
    return r;
}

Typed Checker::binaryTypes(Operator op, const Typed& a, const Typed& b, const SourceLoc& loc, Type* operandType) {
    if (a.error || b.error) return errorValue();
    bool ok = true;
    Type t = arithmeticType(a, b, loc, &ok);
    if (!ok) return errorValue();
    Type& operand = *operandType;
    operand = t;
    if (isLogical(op)) operand.base = Base::Bool;
    else if (t.base == Base::Bool && !isComparison(op)) operand.base = Base::Int;
    ok = convertible(a, operand, false, loc);
    ok = convertible(b, operand, false, loc) && ok;
    if (!ok) return errorValue();
    if (isBitwise(op) && !(operand.isIntLike() || operand.base == Base::Bool)) {
        diag_.error(loc, 3082, "int or unsigned int type required for '" + std::string(operatorText(op)) + "'");
        return errorValue();
    }
    Typed r;
    r.type = operand;
    if (isComparison(op) || isLogical(op)) r.type.base = Base::Bool;
    return r;
}

Typed Checker::assign(Node& n) {
    Typed target = expr(*n.kids[0]);
    Typed value = expr(*n.kids[1]);
    if (target.error || value.error) return errorValue();
    if (n.op != Operator::None) {
        value = binaryTypes(n.op, target, value, n.loc, &n.operandType);
        if (value.error) return value;
    }
    if (!assignable(target, value, n.loc)) return errorValue();
    Typed r;
    r.type = target.type;
    r.type.isConst = false;
    return r;
}

Typed Checker::incDec(Node& n) {
    Typed target = expr(*n.kids[0]);
    if (target.error) return target;
    if (!target.type.isNumeric()) {
        diag_.error(n.loc, 3022, "scalar, vector, or matrix expected");
        return errorValue();
    }
    Typed value = binaryTypes(Operator::Add, target, ofType(Type::scalar(Base::Int)), n.loc, &n.operandType);
    if (value.error || !assignable(target, value, n.loc)) return errorValue();
    return ofType(target.type);
}

Typed Checker::ternary(Node& n) {
    Typed c = expr(*n.kids[0]);
    Typed a = expr(*n.kids[1]);
    Typed b = expr(*n.kids[2]);
    if (c.error || a.error || b.error) return errorValue();
    if (!c.type.isNumeric()) {
        diag_.error(n.kids[0]->loc, 3020, "the condition of '?:' must be numeric, not '" + c.type.name() + "'");
        return errorValue();
    }
    if (!a.type.isNumeric() || !b.type.isNumeric()) {
        if (!sameType(a.type, b.type)) {
            diag_.error(n.loc, 3020, "type mismatch between '" + a.type.name() + "' and '" + b.type.name() + "'");
            return errorValue();
        }
        if (!c.type.isSingle()) {
            diag_.error(n.loc, 3020, "the condition of '?:' must be scalar for non-numeric results");
            return errorValue();
        }
        if (a.type.shape == Shape::Object && a.type.samplerDim != b.type.samplerDim) {
            diag_.error(n.loc, 3020, "type mismatch between '" + a.type.name() + "' and '" + b.type.name() + "'");
            return errorValue();
        }
        n.operandType = a.type;
        return ofType(a.type);
    }
    bool ok = true;
    Type t = arithmeticType(a, b, n.loc, &ok);
    if (!ok) return errorValue();
    if (!c.type.isSingle()) {
        // A vector condition selects lane by lane: it must have the results'
        // kind of shape and their size (scalar results take its shape).
        if (t.isSingle()) {
            t.shape = c.type.shape;
            t.rows = c.type.rows;
            t.cols = c.type.cols;
        } else if (c.type.components() != t.components() ||
                   (c.type.shape != t.shape && !(c.type.shape == Shape::Matrix && c.type.rows == 1) &&
                    !(t.shape == Shape::Matrix && t.rows == 1))) {
            diag_.error(n.loc, 3020, "the condition of '?:' (" + c.type.name() + ") does not match its results (" +
                                         t.name() + ")");
            return errorValue();
        }
    }
    ok = convertible(a, t, false, n.loc);
    ok = convertible(b, t, false, n.loc) && ok;
    if (!c.type.isSingle()) {
        Type condType = t;
        condType.base = Base::Bool;
        ok = convertible(c, condType, false, n.loc) && ok;
    }
    if (!ok) return errorValue();
    n.operandType = t;
    return ofType(t);
}

Typed Checker::construct(Node& n) {
    const Type& t = n.type;
    std::vector<Typed> args;
    for (auto& k : n.kids) args.push_back(expr(*k));
    for (const Typed& a : args)
        if (a.error) return errorValue();
    if (!t.isNumeric()) {
        diag_.error(n.loc, 3037, "constructors only defined for numeric base types");
        return errorValue();
    }
    int count = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const Typed& a = args[i];
        if (!a.type.isNumeric()) {
            diag_.error(n.kids[i]->loc, 3017, "cannot convert from '" + a.type.name() + "' to a numeric constructor argument");
            return errorValue();
        }
        count += a.type.components();
    }
    if (count != t.components()) {
        diag_.error(n.loc, 3014, "incorrect number of arguments to numeric-type constructor");
        return errorValue();
    }
    Typed r = ofType(t);
    r.type.isConst = false;
    return r;
}

Typed Checker::cast(Node& n) {
    Typed a = expr(*n.kids[0]);
    if (a.error) return a;
    if (!convertible(a, n.type, true, n.loc)) return errorValue();
    Typed r = ofType(n.type);
    r.type.isConst = false;
    return r;
}

// ---- Calls -------------------------------------------------------------------------------------

Typed Checker::callUser(const std::vector<const Function*>& candidates, std::vector<Typed>& args, Node& n) {
    const Function* best = nullptr;
    int bestCost = -1;
    bool ambiguous = false;
    for (const Function* f : candidates) {
        size_t required = 0;
        for (const auto& p : f->params)
            if (!p->init) ++required;
        if (args.size() < required || args.size() > f->params.size()) continue;
        int cost = 0;
        bool ok = true;
        for (size_t i = 0; i < args.size(); ++i) {
            int c = conversionCost(args[i].type, f->params[i]->type);
            if (c < 0) {
                ok = false;
                break;
            }
            cost += c;
        }
        if (!ok) continue;
        if (!best || cost < bestCost) {
            best = f;
            bestCost = cost;
            ambiguous = false;
        } else if (cost == bestCost && best != f) {
            ambiguous = true;
        }
    }
    if (!best) {
        diag_.error(n.loc, 3013, "'" + n.text + "': no matching " + std::to_string(args.size()) +
                                     " parameter function");
        return errorValue();
    }
    if (ambiguous) {
        diag_.error(n.loc, 3067, "'" + n.text + "': ambiguous function call");
        return errorValue();
    }
    // The definition may follow a prototype; a function declared but never
    // defined is the lowerer's to report, if it is called.
    const Function* body = nullptr;
    for (const auto& f : prog_.functions)
        if (f->name == best->name && f->body && sameParameters(*f, *best)) body = f.get();
    n.callee = body;
    if (!body) return ofType(best->returnType);
    for (size_t i = 0; i < args.size(); ++i)
        if ((body->params[i]->qualifiers & Q_OUT) && !args[i].var) {
            diag_.error(n.kids[i]->loc, 3025, "out parameters need an l-value argument");
            return errorValue();
        }
    bool ok = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const VarDecl& p = *body->params[i];
        const bool isOut = (p.qualifiers & Q_OUT) != 0;
        if ((p.qualifiers & Q_IN) || !isOut) ok = convertible(args[i], p.type, false, n.loc) && ok;
    }
    // Out parameters are copied back into the arguments.
    for (size_t i = 0; i < args.size(); ++i)
        if (body->params[i]->qualifiers & Q_OUT) ok = assignable(args[i], ofType(body->params[i]->type), n.loc) && ok;
    if (!ok) return errorValue();
    return ofType(body->returnType.isVoid() ? Type() : body->returnType);
}

Typed Checker::callIntrinsic(const IntrinsicMatch& match, std::vector<Typed>& args, Node& n) {
    n.intrinsic = match.entry;
    n.operandType = match.shared;
    n.argTypes.clear();
    for (size_t i = 0; i < args.size(); ++i)
        n.argTypes.push_back(match.uses[i] == ArgUse::Convert ? match.argTypes[i] : Type());
    Type result = match.result;
    if (!match.available) {
        // Reported by the lowerer where it is called: nothing more to check.
        if (match.custom) result = args.size() == 2 ? args[1].type : args[0].type;
        return ofType(result);
    }
    bool ok = true;
    for (size_t i = 0; i < args.size(); ++i)
        if (match.uses[i] == ArgUse::Convert) ok = convertible(args[i], match.argTypes[i], false, n.kids[i]->loc) && ok;
    if (!ok) return errorValue();
    if (match.custom) {
        if (n.text == "mul") {
            result = mulType(args[0].type, args[1].type, n.loc);
        } else {
            const Type& t = args[0].type;
            result = t.shape == Shape::Matrix ? Type::matrix(t.base, t.cols, t.rows) : t;
            result.isConst = false;
            result.majority = Majority::Default;
        }
    }
    // Results through out parameters are stored as assignments are.
    for (size_t i = 0; i < args.size(); ++i) {
        if (match.uses[i] != ArgUse::Out) continue;
        if (!args[i].var) {
            diag_.error(n.kids[i]->loc, 3025, "'" + n.text + "': out parameter " + std::to_string(i + 1) +
                                                  " needs an l-value");
            return errorValue();
        }
        if (!assignable(args[i], ofType(match.shared), n.kids[i]->loc)) return errorValue();
    }
    return ofType(result);
}

Typed Checker::call(Node& n) {
    std::vector<Typed> args;
    for (auto& k : n.kids) args.push_back(expr(*k));
    for (const Typed& a : args)
        if (a.error) return errorValue();
    std::vector<const Function*> candidates;
    // A function is visible from the point of its first declaration on
    // (from the globals' initialisers, all are).
    size_t visible = prog_.functions.size();
    for (size_t i = 0; i < prog_.functions.size(); ++i)
        if (function_ && prog_.functions[i].get() == function_) visible = i + 1;
    for (size_t i = 0; i < visible; ++i) {
        const auto& f = prog_.functions[i];
        if (f->name != n.text) continue;
        bool dup = false;
        for (const Function* c : candidates)
            if (sameParameters(*c, *f)) dup = true;
        if (!dup) candidates.push_back(f.get());
    }
    for (size_t i = visible; i < prog_.functions.size(); ++i)
        if (prog_.functions[i]->name == n.text && candidates.empty()) {
            diag_.error(n.loc, 3004, "undeclared identifier '" + quoteToken(n.text) + "': functions must be declared before use");
            return errorValue();
        }
    if (!candidates.empty()) return callUser(candidates, args, n);
    std::vector<Type> types;
    for (const Typed& a : args) types.push_back(a.type);
    IntrinsicMatch match;
    bool ok = true;
    if (matchIntrinsic(n.text, types, target_, n.loc, diag_, &match, &ok))
        return ok ? callIntrinsic(match, args, n) : errorValue();
    if (lookup(n.text)) {
        diag_.error(n.loc, 3005, "'" + n.text + "': identifier represents a variable, not a function");
        return errorValue();
    }
    diag_.error(n.loc, 3004, "undeclared identifier '" + quoteToken(n.text) + "'");
    return errorValue();
}

Typed Checker::methodCall(Node& n) {
    Typed object = expr(*n.kids[0]);
    std::vector<Typed> args;
    for (size_t i = 1; i < n.kids.size(); ++i) args.push_back(expr(*n.kids[i]));
    if (object.error) return object;
    for (const Typed& a : args)
        if (a.error) return errorValue();
    const bool texture = object.type.shape == Shape::Object && object.type.base == Base::Texture;
    if (!texture || (n.text != "Sample" && n.text != "SampleBias")) {
        diag_.error(n.loc, 3018, "invalid subscript '" + n.text + "' for this target");
        return errorValue();
    }
    // A vertex program cannot sample: the lowerer says so.
    if (!opt_.pixel) return ofType(Type::vector(Base::Float, 4));
    size_t wanted = n.text == "Sample" ? 2 : 3;
    if (args.size() != wanted || !args[0].type.isSampler() || !args[1].type.isNumeric()) {
        diag_.error(n.loc, 3013, "'" + n.text + "': no matching " + std::to_string(args.size()) + " parameter method");
        return errorValue();
    }
    // Texture3D and TextureCube take three coordinates; the others two.
    const int dim = object.type.samplerDim == 3 || object.type.samplerDim == 4 ? object.type.samplerDim : 2;
    bool ok = convertible(args[1], Type::vector(Base::Float, dim == 2 ? 2 : 3), false, n.loc);
    if (n.text == "SampleBias") ok = convertible(args[2], Type::scalar(Base::Float), false, n.loc) && ok;
    if (!ok) return errorValue();
    return ofType(Type::vector(Base::Float, 4));
}

Typed Checker::expr(Node& n) {
    if (++depth_ > kMaxDepth) {
        --depth_;
        if (!aborted_) diag_.error(n.loc, 1502, "expression nested too deeply");
        aborted_ = true;
        return errorValue();
    }
    if (aborted_) {
        --depth_;
        return errorValue();
    }
    Typed r = typedExpr(n);
    --depth_;
    n.valueType = r.type;
    return r;
}

Typed Checker::typedExpr(Node& n) {
    switch (n.kind) {
    case NK::IntLit: return ofType(Type::scalar(literalBase(n.text, false)));
    case NK::FloatLit: return ofType(Type::scalar(literalBase(n.text, true)));
    case NK::BoolLit: return ofType(Type::scalar(Base::Bool));
    case NK::Name: return name(n);
    case NK::Member: return member(n);
    case NK::Index: return index(n);
    case NK::Unary: return unary(n);
    case NK::Binary: {
        Typed a = expr(*n.kids[0]);
        Typed b = expr(*n.kids[1]);
        return binaryTypes(n.op, a, b, n.loc, &n.operandType);
    }
    case NK::Assign: return assign(n);
    case NK::Ternary: return ternary(n);
    case NK::Construct: return construct(n);
    case NK::Cast: return cast(n);
    case NK::Call: return call(n);
    case NK::MethodCall: return methodCall(n);
    case NK::Comma: {
        expr(*n.kids[0]);
        Typed r = expr(*n.kids[1]);
        r.var = nullptr;
        r.comps.clear();
        return r;
    }
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: return incDec(n);
    case NK::InitList:
        diag_.error(n.loc, 3000, "syntax error: unexpected '{' in an expression");
        return errorValue();
    default:
        diag_.error(n.loc, 3000, "syntax error: a statement is not an expression");
        return errorValue();
    }
}

}  // namespace

bool castable(const Type& from, const Type& to, bool explicitCast) {
    if (from.isNumeric() && to.isNumeric()) {
        int nf = from.components(), nt = to.components();
        if (nf == 1) return true;
        if (from.shape == Shape::Vector && to.shape == Shape::Vector) return nt <= nf;
        if (from.shape == Shape::Matrix && to.shape == Shape::Matrix)
            return (to.rows <= from.rows && to.cols <= from.cols) || (explicitCast && nt == nf);
        if (to.shape == Shape::Scalar) return true;
        if (from.shape == Shape::Matrix && to.shape == Shape::Vector)
            return nt == nf || ((from.rows == 1 || from.cols == 1) && nt <= nf);
        if (from.shape == Shape::Vector && to.shape == Shape::Matrix)
            return nt == nf || (explicitCast && (to.rows == 1 || to.cols == 1) && nt <= nf);
        return false;
    }
    if (from.shape == Shape::Object && to.shape == Shape::Object) return from.base == to.base;
    if (from.shape == Shape::Struct && to.shape == Shape::Struct && from.def == to.def) return true;
    if (from.shape == Shape::Array && to.shape == Shape::Array && from.count == to.count &&
        castable(*from.elem, *to.elem, explicitCast) && from.elem->components() == to.elem->components())
        return true;
    if (!explicitCast) return false;
    // Explicitly, numbers and aggregates of numbers convert component by
    // component, from as many or more components (a scalar fills them all).
    if (!numericOnly(from) || !numericOnly(to)) return false;
    if (from.isNumeric() && from.components() == 1) return true;
    return from.components() >= to.components();
}

bool assignsTo(const Node& n, const std::string& name) {
    switch (n.kind) {
    case NK::Assign:
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: {
        const Node* target = n.kids.empty() ? nullptr : n.kids[0].get();
        while (target && (target->kind == NK::Member || target->kind == NK::Index) && !target->kids.empty())
            target = target->kids[0].get();
        if (target && target->kind == NK::Name && target->text == name) return true;
        break;
    }
    default:
        break;
    }
    for (const auto& k : n.kids)
        if (k && assignsTo(*k, name)) return true;
    for (const auto& d : n.decls)
        if (d && d->init && assignsTo(*d->init, name)) return true;
    return false;
}

bool typecheck(Program& prog, const CheckOptions& options, Diagnostics& diag) {
    Checker c(prog, options, diag);
    return c.run();
}

}  // namespace hlsl

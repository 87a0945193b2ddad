// The type checker (see typecheck.h): the run over the program, scopes,
// the rules on declarations, statements and conversions. Expressions and
// calls are in typecheck_expr.cpp.
#include "typecheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "checker.h"
#include "numbers.h"

namespace hlsl {
namespace check {

namespace {

// The two families of bases that conversionCost tells apart: a change of base within one family
// costs 1 (half to float, int to uint), a change across them costs 2 (int to float).
bool isFloatBase(Base b) { return b == Base::Float || b == Base::Half || b == Base::Double; }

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
        // Structures are told apart by the address of their definition, so two structures with the
        // same fields still give different keys. The key therefore means something only within one
        // run over one program.
        key += ":" + std::to_string(reinterpret_cast<uintptr_t>(t.def));
        break;
    case Shape::Array:
        // The element's key is nested before the closing semicolon, so an array of arrays spells
        // out its lengths from the outermost inwards.
        key += "[" + std::to_string(t.count) + "]";
        appendTypeKey(*t.elem, key);
        break;
    case Shape::Object:
    case Shape::Void:
        break;
    }
    // The terminator keeps the keys of successive parameters from running together when
    // checkFunctions appends them to one string.
    key += ";";
}

}  // namespace

// Compares the parameter types pairwise and nothing else: the return type, the qualifiers and the
// default values play no part. call() uses it to fold a prototype and its definition into one
// candidate, and callUser to find the body behind a prototype.
bool sameParameters(const Function& a, const Function& b) {
    if (a.params.size() != b.params.size()) return false;
    for (size_t i = 0; i < a.params.size(); ++i)
        if (!sameType(a.params[i]->type, b.params[i]->type)) return false;
    return true;
}

// ---- Conversions ----------------------------------------------------------------------

int Checker::conversionCost(const Type& from, const Type& to) const {
    // The cost is 0 for the same type and -1 for no implicit conversion; callUser adds up the
    // costs of the arguments and takes the lowest sum. The base and the shape are charged
    // separately: int to float4 costs 2 + 4 = 6, float to half 1, float4 to float3 8, and float4
    // to float2x2 2, as the count stays the same.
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
    // A value already in error has been reported where it arose, so it fails here without a second
    // message.
    if (from.error) return false;
    const Type& f = from.type;
    if (!castable(f, to, explicitCast)) {
        diag_.error(loc, 3017, std::string("cannot ") + (explicitCast ? "" : "implicitly ") + "convert from '" +
                                   f.name() + "' to '" + to.name() + "'");
        return false;
    }
    // An explicit cast states the narrowing, so the truncation warnings below are for implicit
    // conversions of numbers.
    if (!f.isNumeric() || !to.isNumeric() || explicitCast) return true;
    const int nf = f.components(), nt = to.components();
    // A single component is spread over the target, so nothing can be lost.
    if (nf == 1) return true;
    if (f.shape == Shape::Matrix && to.shape == Shape::Matrix) {
        if (to.rows > f.rows || to.cols > f.cols) return true;
        // Two matrices are compared by rows and columns, not by their component count: float4x4 to
        // float3x3 is allowed and warns because it drops a row and a column.
        if (to.rows < f.rows || to.cols < f.cols) diag_.warning(loc, 3206, "implicit truncation of vector type");
    } else if (nt < nf) {
        diag_.warning(loc, 3206, "implicit truncation of vector type");
    }
    return true;
}

// Finds the common type of two operands in two steps, first the base and then the shape. On a
// mismatch it reports the error, clears *ok and returns a float that callers must not use; *ok is
// never set to true here, so the caller has to do that before the call.
Type Checker::arithmeticType(const Typed& a, const Typed& b, const SourceLoc& loc, bool* ok) {
    const Type& x = a.type;
    const Type& y = b.type;
    if (!x.isNumeric() || !y.isNumeric()) {
        diag_.error(loc, 3020, "type mismatch between '" + x.name() + "' and '" + y.name() + "'");
        *ok = false;
        return Type::scalar(Base::Float);
    }
    Base base;
    // The strongest base wins, tested from the top down: float, half, uint, then int. Double is
    // treated as float, so double with half gives float. Bool survives only when both sides are
    // bool; binaryTypes turns it into int where the operator does arithmetic.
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
    // Between two single components the one that is not a plain scalar gives the shape, so a
    // scalar with a one-component vector gives the vector.
    if (x.isSingle() && y.isSingle()) {
        r = x.shape == Shape::Scalar ? y : x;
        if (y.shape == Shape::Scalar) r = x;
    } else if (x.isSingle()) {
        // A single component takes the shape of the other side, so float4 with an int scalar keeps
        // four components.
        r = y;
    } else if (y.isSingle()) {
        r = x;
    } else if (x.shape == Shape::Vector && y.shape == Shape::Vector) {
        // Vectors of different lengths meet at the shorter one: float4 with int3 gives float3 and
        // a warning.
        r = Type::vector(base, std::min(x.cols, y.cols));
        if (x.cols != y.cols) diag_.warning(loc, 3206, "implicit truncation of vector type");
    } else if (x.shape == Shape::Matrix && y.shape == Shape::Matrix) {
        // One matrix must fit within the other.
        if ((x.rows < y.rows && x.cols > y.cols) || (x.rows > y.rows && x.cols < y.cols)) {
            diag_.error(loc, 3020, "type mismatch between '" + x.name() + "' and '" + y.name() + "'");
            *ok = false;
            return Type::scalar(Base::Float);
        }
        // After the test above, the smaller matrix is the minimum in both directions: 2x3 with 4x4
        // gives 2x3. For 2x4 with 3x3 neither fits in the other, and the minimum would be a 2x3
        // that matches no operand.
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
    // Some branches copied an operand's whole type, so its base, const flag and majority have to
    // be replaced. The result is a new value: a const operand must not make it const.
    r.base = base;
    r.isConst = false;
    r.majority = Majority::Default;
    return r;
}

// The rules of a store into target: an l-value, assignable, each component
// once, no object but a texture, and a value that converts.
bool Checker::assignable(const Typed& target, const Typed& value, const SourceLoc& loc) {
    // Checks a store for assign(), incDec() and the out arguments of calls. It returns false
    // without a message if either side is already in error; every other refusal is reported once,
    // at the first rule broken.
    if (target.error || value.error) return false;
    if (!target.var) {
        diag_.error(loc, 3025, "l-value expected: the left side cannot be assigned to");
        return false;
    }
    // Constness can come from the variable itself or from the type, which member() and index()
    // hand down from the whole to the part.
    if (target.var->isConst || target.type.isConst) {
        diag_.error(loc, 3025, "l-value specifies const object '" + target.var->name + "'");
        return false;
    }
    // Sorting a copy brings equal components side by side, and leaves the order in target
    // untouched. For v.xx the list is 0, 0 and the store is refused; for v.yx it is 1, 0, sorted
    // to 0, 1, and passes.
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
    // The value converts to the target's type under the implicit rules, so storing a float4 in a
    // float3 passes with the truncation warning, and a float3 in a float4 is an error.
    return convertible(value, target.type, false, loc);
}

// mul(): a vector on the left is a row, on the right a column.
Type Checker::mulType(const Type& x, const Type& y, const SourceLoc& loc) {
    // The result is float as soon as one side is float-like, and int otherwise, whatever the
    // integer bases of the operands.
    const Base base = (x.isFloatLike() || y.isFloatLike()) ? Base::Float : Base::Int;
    // A scalar factor scales the other operand and keeps its shape; the row and column rules below
    // do not apply.
    if (x.shape == Shape::Scalar || y.shape == Shape::Scalar) {
        Type r = x.shape == Shape::Scalar ? y : x;
        r.base = base;
        r.isConst = false;
        return r;
    }
    // The left side is R by K1 and the right side K2 by C, with a vector counted as a single row
    // on the left and a single column on the right. For float4 times float4x3, K1 and K2 are 4 and
    // C is 3, so the result is a float3; float3x4 times float4 gives R = 3, again a float3.
    const int R = x.shape == Shape::Matrix ? x.rows : 1;
    const int K1 = x.cols;
    const int K2 = y.shape == Shape::Matrix ? y.rows : y.cols;
    const int C = y.shape == Shape::Matrix ? y.cols : 1;
    // Unequal inner sizes are a warning and not an error; the size of the result depends on R and
    // C alone.
    if (K1 != K2) diag_.warning(loc, 3206, "implicit truncation of vector type");
    if (x.shape != Shape::Matrix && y.shape != Shape::Matrix) return Type::scalar(base);
    if (x.shape != Shape::Matrix) return Type::vector(base, C);
    if (y.shape != Shape::Matrix) return Type::vector(base, R);
    return Type::matrix(base, R, C);
}

// ---- Scopes -----------------------------------------------------------------------------

Symbol* Checker::lookup(const std::string& name) {
    // The search goes from the innermost scope outwards, so a local hides a global of the same
    // name. The scope's entry owns the symbol, so the pointer must not be kept beyond the life of
    // that scope.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return f->second.get();
    }
    return nullptr;
}

// Adds a name to the innermost scope, the only one searched for a duplicate, so hiding an outer
// name is allowed. A duplicate is reported but still replaces the earlier symbol, so the
// statements after it are checked against the newer type. Callers set isConst through the returned
// pointer where it is needed.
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
        // The key is the name followed by the keys of the parameter types, so overloads with
        // different parameters get different keys, while two bodies that differ in return type
        // alone clash.
        std::string key = f->name + "(";
        for (const auto& p : f->params) appendTypeKey(p->type, key);
        if (!defined.insert(key).second)
            diag_.error(f->loc, 3003, "redefinition of '" + quoteToken(f->name) + "': the function already has a body");
    }
    for (const auto& f : prog_.functions) {
        if (f->qualifiers & (Q_UNIFORM | Q_IN | Q_OUT | Q_EXTERN | Q_SHARED | Q_VOLATILE))
            diag_.error(f->loc, 3047, "'" + f->name + "': invalid modifier on a function");
        // Set at the first default value and kept for the rest of the list: in f(float a = 1,
        // float b) the parameter b is reported. callUser relies on this order, as it matches
        // arguments from the left and lets only the tail be left out.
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

// Checks the globals in source order and declares each good one in scopes_[0]. A global that
// breaks a rule is reported and skipped without being declared, so a later use of it is reported
// as undeclared as well.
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
        // Tested here, ahead of declare(), so that the clash is reported once and the first
        // definition stays in place.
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
        // The initialiser of a static is checked whatever its type, that of a uniform only for
        // numbers, arrays and structures that hold no objects.
        if (d->init && (isStatic || ((t.isNumeric() || t.shape == Shape::Array || t.shape == Shape::Struct) &&
                                     !containsObject(t))))
            initializer(*d->init, t);
        // initializer() may have set the length of an unsized array in t, so the type goes back
        // into the tree before the symbol copies it.
        d->type = t;
        Symbol* s = declare(d->name, t, d.get(), d->loc);
        // A global that is not static is a uniform, which the shader cannot write, so it is const
        // even without the qualifier.
        s->isConst = !isStatic || (d->qualifiers & Q_CONST) != 0;
    }
}

void Checker::checkBody(Function& f, bool entry) {
    function_ = &f;
    // State left from the previous function is dropped: no enclosing loop or switch, and no scope
    // but the globals at index 0, which run() must have created.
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
            // A uniform parameter of the entry point is read-only unless the body stores to it.
            // assignsTo() compares names and not symbols, so a store to a local that hides the
            // parameter also leaves it writable.
            s->isConst = !assignsTo(*f.body, p->name);
            scopes_.back()[p->name] = s;
            continue;
        }
        declare(p->name, p->type, p.get(), p->loc);
        if (p->init) {
            // The default value is checked against a copy, so the parameter's declared type does
            // not change.
            Type t = p->type;
            initializer(*p->init, t);
        }
    }
    // The entry point's body shares its parameters' scope.
    block(*f.body, !entry);
    popScope();
}

bool Checker::run() {
    // The scope of the globals has to exist before checkGlobals() fills it and before checkBody()
    // cuts the stack back to it.
    scopes_.emplace_back();
    checkFunctions();
    // With no current function, call() lets the initialisers of globals see every function in the
    // program.
    function_ = nullptr;
    checkGlobals();
    // The entry point is the last definition of its name.
    const Function* entry = nullptr;
    for (const auto& f : prog_.functions)
        if (f->name == opt_.entry && f->body) entry = f.get();
    for (const auto& f : prog_.functions) {
        // An expression nested too deeply or too many errors end the run; the remaining functions
        // stay unchecked, and the result is taken from the diagnostics.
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
        // breakable_ has one entry for each loop or switch around the statement. Any entry allows
        // break; continue also needs the innermost one to be true, meaning that a loop is
        // somewhere around it.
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
    // Other kinds go to expr(), which reports a node that is no expression.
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
    // Remembered before t.count changes, because both the error paths and the sizing depend on it.
    const bool unsized = t.shape == Shape::Array && t.count < 0;
    if (init.kind != NK::InitList) {
        Typed v = expr(init);
        if (v.error) {
            // A failed initialiser leaves a length of 1, so code that counts the components of the
            // type never meets a negative length.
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
    // Nested braces are flattened and carry no meaning of their own. The lists are unwrapped here
    // because expr() rejects a brace list; what reaches it are the leaves.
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
        // A leaf counts with all its components, so for a float4 the list { v, 1 } with a float3 v
        // makes 3 + 1 = 4.
        flat += size_t(p.type.components());
    }
    if (unsized) {
        // The array has as many elements as the list has components for.
        const int per = t.elem->components();
        // The first test also keeps the division from a zero divisor. For float3 a[] six
        // components make 6 / 3 = 2 elements, while seven leave a rest and are an error.
        if (per <= 0 || flat == 0 || flat % size_t(per) != 0) {
            diag_.error(init.loc, 3017, "initializer does not match type: " + std::to_string(flat) +
                                            " components do not make whole elements of '" + t.elem->name() + "'");
            t.count = 1;
            return false;
        }
        t.count = int(flat / size_t(per));
    }
    const int n = t.components();
    // The count must match exactly, so float4 v = { 1 } is an error although float4 v = 1 spreads
    // the scalar.
    if (int(flat) != n) {
        diag_.error(init.loc, 3017, "initializer does not match type: expected " + std::to_string(n) +
                                        " components, got " + std::to_string(flat));
        return false;
    }
    return true;
}

// Shared by if and the loops, which look at the error flag of the result. A vector is accepted
// with a truncation warning; a non-numeric value is an error.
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
    // Each branch gets a scope even without braces, so a declaration that is the whole branch is
    // not visible after the if or in the else.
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
    // Child 0 is the selector and the others are cases, whose own child 0 is the label, or null
    // for default. All labels are checked before any body, and a bad label ends the check of the
    // whole switch.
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
    // One scope holds the statements of all cases, so a variable declared in one case is visible
    // in the next.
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
    // This scope holds what a for initialiser declares, so the variable is visible to the
    // condition, step and body, and gone after the loop.
    pushScope();
    Node* init = n.kind == NK::For ? n.kids[0].get() : nullptr;
    // The order of the children depends on the kind: initialiser, condition, step and body for
    // for; condition and body for while; body and condition for do.
    Node* cond = n.kind == NK::For ? n.kids[1].get() : n.kind == NK::While ? n.kids[0].get() : n.kids[1].get();
    Node* step = n.kind == NK::For ? n.kids[2].get() : nullptr;
    Node* body = n.kind == NK::For ? n.kids[3].get() : n.kind == NK::While ? n.kids[1].get() : n.kids[0].get();
    if (init) statement(*init);
    breakable_.push_back(true);
    bool ok = true;
    // A while or for condition is checked before the body, and an error in it skips the body and
    // the step. A do condition comes after the body's scope is closed, so it cannot see variables
    // declared there.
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
    // The implicit rules apply: returning a float4 from a float3 function passes with a warning.
    // An error is recorded in the diagnostics, so the result is not needed.
    convertible(v, function_->returnType, false, n.loc);
}

}  // namespace check

bool castable(const Type& from, const Type& to, bool explicitCast) {
    if (from.isNumeric() && to.isNumeric()) {
        int nf = from.components(), nt = to.components();
        // A single component converts to any numeric shape, so the cases below deal with two or
        // more.
        if (nf == 1) return true;
        if (from.shape == Shape::Vector && to.shape == Shape::Vector) return nt <= nf;
        // Implicitly a matrix may only shrink in both directions. A cast also reinterprets one
        // with as many components, such as 2x3 to 3x2, with 6 each.
        if (from.shape == Shape::Matrix && to.shape == Shape::Matrix)
            return (to.rows <= from.rows && to.cols <= from.cols) || (explicitCast && nt == nf);
        if (to.shape == Shape::Scalar) return true;
        // A matrix becomes a vector of the same size, float2x2 to float4 for example; only a
        // one-row or one-column matrix may also be cut short, as 1x4 to float3.
        if (from.shape == Shape::Matrix && to.shape == Shape::Vector)
            return nt == nf || ((from.rows == 1 || from.cols == 1) && nt <= nf);
        // The reverse is stricter: float4 to float2x2 is implicit, but cutting float4 down to 1x3
        // takes a cast.
        if (from.shape == Shape::Vector && to.shape == Shape::Matrix)
            return nt == nf || (explicitCast && (to.rows == 1 || to.cols == 1) && nt <= nf);
        return false;
    }
    // The sampler dimension is not compared here; ternary() tests it separately.
    if (from.shape == Shape::Object && to.shape == Shape::Object) return from.base == to.base;
    if (from.shape == Shape::Struct && to.shape == Shape::Struct && from.def == to.def) return true;
    // Arrays need the same length and elements of the same size, so float3[2] converts to int3[2]
    // implicitly. float4[2] to float3[2] fails this test and passes only as a cast, by the count
    // below: 8 components for 6.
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
        // Members and indices are peeled off until the variable is reached, so a store to s.v[1].x
        // counts as one to s.
        const Node* target = n.kids.empty() ? nullptr : n.kids[0].get();
        while (target && (target->kind == NK::Member || target->kind == NK::Index) && !target->kids.empty())
            target = target->kids[0].get();
        if (target && target->kind == NK::Name && target->text == name) return true;
        break;
    }
    default:
        break;
    }
    // The search goes on into the children and the initialisers of declarations, since a store can
    // sit inside another expression, as in a = (b = 1).
    for (const auto& k : n.kids)
        if (k && assignsTo(*k, name)) return true;
    for (const auto& d : n.decls)
        if (d && d->init && assignsTo(*d->init, name)) return true;
    return false;
}

bool typecheck(Program& prog, const CheckOptions& options, Diagnostics& diag) {
    // The tree is annotated in place as the check goes, so prog is changed even when the result is
    // false.
    check::Checker c(prog, options, diag);
    return c.run();
}

}  // namespace hlsl

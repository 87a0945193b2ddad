// The type checker's expressions: names, members and swizzles, indexing,
// operators, assignments, constructors and casts, and calls resolved to a
// user function or a built-in one.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "checker.h"
#include "numbers.h"

namespace hlsl {
namespace check {

namespace {

// The deepest nesting of expr() calls. Every level of an expression takes several native stack
// frames, so the recursion needs a bound that does not depend on the input.
constexpr int kMaxDepth = 400;

// Turns a swizzle into component indices: bgr gives 2, 1, 0. A scalar counts as size 1, so xxx on
// it gives 0, 0, 0. After a failure the contents of out mean nothing.
bool parseSwizzle(const std::string& s, int size, std::vector<int>& out) {
    if (s.empty() || s.size() > 4) return false;
    const char* sets[] = {"xyzw", "rgba"};
    // The whole name must come from one set, which is why out is cleared for each: xg fails in
    // both.
    for (const char* set : sets) {
        out.clear();
        bool ok = true;
        for (char c : s) {
            const char* p = std::strchr(set, c);
            // strchr also finds the terminating zero of the set, so a zero character has to be
            // refused explicitly.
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
        // The base is chosen anew for each element, so both forms may appear in one name.
        int base = 1;
        if (i < s.size() && s[i] == 'm') {
            base = 0;
            ++i;
        }
        // The length is tested first, so both digits are inside the string when they are read. The
        // casts are needed because isdigit is undefined for negative char values.
        if (i + 2 > s.size() || !std::isdigit((unsigned char)s[i]) || !std::isdigit((unsigned char)s[i + 1]))
            return false;
        int r = s[i] - '0' - base, c = s[i + 1] - '0' - base;
        // A zero in the form that counts from one becomes -1 and is refused here.
        if (r < 0 || c < 0 || r >= rows || c >= cols) return false;
        // Components are numbered row by row: on a 4x4 matrix _m12 and _23 both give 1 * 4 + 2 =
        // 6.
        out.push_back(r * cols + c);
        i += 2;
    }
    return !out.empty() && out.size() <= 4;
}

}  // namespace

// ---- Names, members, indexing ------------------------------------------------------------------

Typed Checker::name(Node& n) {
    Symbol* s = lookup(n.text);
    if (!s) {
        diag_.error(n.loc, 3004, "undeclared identifier '" + quoteToken(n.text) + "'");
        return errorValue();
    }
    // The link to the declaration is stored in the tree, so the name need not be looked up again
    // by scope.
    n.decl = s->decl;
    // Array levels are peeled off to reach the element type, so an array of strings is refused
    // like a single string.
    const Type* t = &s->type;
    while (t->shape == Shape::Array && t->elem) t = t->elem.get();
    if (t->base == Base::String) {
        diag_.error(n.loc, 3020, "'" + quoteToken(n.text) + "': a string cannot be used in an expression");
        return errorValue();
    }
    Typed r;
    r.type = s->type;
    r.var = s;
    // A plain name covers all its components in order, so a float3 starts with 0, 1, 2. member()
    // and index() choose from this list, and assignable() looks for duplicates in it.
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
        // The offset is the number of components in the fields before the one sought. With float3
        // a and float2 b, the field b starts at 3 and picks 3 and 4.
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
        // A single component gives a scalar and not a vector of length one.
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
    // A part of a const value is const too, which is how assignable() refuses a store to it.
    r.type.isConst = t.isConst;
    // pick counts within the base expression, comps within the variable. For v.zyx.x the base
    // holds 2, 1, 0 and pick is 0, so the result names component 2 of v.
    if (base.var)
        for (int k : pick) r.comps.push_back(base.comps[size_t(k)]);
    // The tree gets the indices relative to the base expression, not those mapped onto the
    // variable.
    n.components = pick;
    return r;
}

Typed Checker::index(Node& n) {
    Typed base = expr(*n.kids[0]);
    // The index is checked even when the base is in error, so mistakes in both are reported in one
    // run.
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
        // Indexing a matrix gives a row, so its length is the number of columns: m[i] on a
        // float3x4 is a float4.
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
    // The operand's variable is not carried over, so the result is a value and no l-value. The
    // shape stays, and the operators below change at most the base.
    Typed r;
    r.type = a.type;
    r.type.isConst = false;
    if (n.op == Operator::Negate) {
        // Negating a bool is integer arithmetic, so the result is int.
        if (r.type.base == Base::Bool) r.type.base = Base::Int;
    } else if (n.op == Operator::Not) {
        r.type.base = Base::Bool;
    } else if (n.op == Operator::BitNot && !a.type.isIntLike() && a.type.base != Base::Bool) {
        diag_.error(n.loc, 3082, "int or unsigned int type required for '~'");
        return errorValue();
    }
    return r;
}

// Shared by binary operators, compound assignments and increments. *operandType receives the type
// both operands convert to before the operation, while the returned type is that of the result.
// For int3 < float the operands become float3 and the result is bool3.
Typed Checker::binaryTypes(Operator op, const Typed& a, const Typed& b, const SourceLoc& loc, Type* operandType) {
    if (a.error || b.error) return errorValue();
    bool ok = true;
    Type t = arithmeticType(a, b, loc, &ok);
    if (!ok) return errorValue();
    Type& operand = *operandType;
    operand = t;
    // Logical operators work on bool operands. Two bools under arithmetic become int, so true +
    // true is an int, but a comparison leaves them bool.
    if (isLogical(op)) operand.base = Base::Bool;
    else if (t.base == Base::Bool && !isComparison(op)) operand.base = Base::Int;
    ok = convertible(a, operand, false, loc);
    // The call stands before && so that the second operand is checked, and reported, even when the
    // first one failed.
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
    // A compound assignment is checked as the operation followed by a store. For an int i, i +=
    // 1.5 computes in float, which n.operandType records, and the float result must then convert
    // back to int.
    if (n.op != Operator::None) {
        value = binaryTypes(n.op, target, value, n.loc, &n.operandType);
        if (value.error) return value;
    }
    if (!assignable(target, value, n.loc)) return errorValue();
    // The result has the target's type but not its variable, so it cannot itself be assigned to.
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
    // An increment or a decrement is typed as adding an int scalar and storing the sum. A float
    // target computes in float; a bool target computes in int and converts back.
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
        // Objects, structures and arrays have no common type to convert to, so both results must
        // already agree and the condition must pick one of them as a whole.
        if (!sameType(a.type, b.type)) {
            diag_.error(n.loc, 3020, "type mismatch between '" + a.type.name() + "' and '" + b.type.name() + "'");
            return errorValue();
        }
        if (!c.type.isSingle()) {
            diag_.error(n.loc, 3020, "the condition of '?:' must be scalar for non-numeric results");
            return errorValue();
        }
        // Samplers and textures of different dimensions are kept apart explicitly, as this
        // difference is not part of what the tests above compare.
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
            // Scalar results are spread over the shape of the condition: with a bool3 condition
            // and two floats the result is a float3. The base stays that of the results.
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
    // All conversions are checked before the verdict, so a single run reports every one that
    // fails.
    ok = convertible(a, t, false, n.loc);
    ok = convertible(b, t, false, n.loc) && ok;
    if (!c.type.isSingle()) {
        // The condition converts to the shape of the results with base bool, which covers a
        // one-row matrix used with vectors.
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
        // Arguments add up by components, whatever their shapes: float4(v, 1) with a float3 v
        // counts 3 + 1 = 4.
        count += a.type.components();
    }
    // The sum must match exactly, so float4(1) is an error here, although the cast (float4)1
    // spreads the scalar.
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
    // As an explicit conversion this accepts more than an assignment does and gives no truncation
    // warning.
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
        // A cheaper overload also cancels an ambiguity found among dearer ones. For a float
        // argument, f(half) costs 1 and beats f(int) at 2; for a bool argument, f(int) and f(uint)
        // both cost 1 and the call is ambiguous.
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
    // The whole program is searched, including what follows the caller, since a visible prototype
    // is enough for the call.
    for (const auto& f : prog_.functions)
        if (f->name == best->name && f->body && sameParameters(*f, *best)) body = f.get();
    n.callee = body;
    // With no body the callee stays null and the arguments are not checked further; the declared
    // return type lets the checks around the call go on.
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
        // A parameter with neither qualifier counts as an input. One that is both in and out is
        // checked here and again below, so its type must convert both ways.
        if ((p.qualifiers & Q_IN) || !isOut) ok = convertible(args[i], p.type, false, n.loc) && ok;
    }
    // Out parameters are copied back into the arguments.
    for (size_t i = 0; i < args.size(); ++i)
        if (body->params[i]->qualifiers & Q_OUT) ok = assignable(args[i], ofType(body->params[i]->type), n.loc) && ok;
    if (!ok) return errorValue();
    return ofType(body->returnType.isVoid() ? Type() : body->returnType);
}

Typed Checker::callIntrinsic(const IntrinsicMatch& match, std::vector<Typed>& args, Node& n) {
    // The match is recorded in the tree before the availability test, so it is there for the
    // lowerer even when this function returns early.
    n.intrinsic = match.entry;
    n.operandType = match.shared;
    n.argTypes.clear();
    // argTypes keeps one entry per argument, a default Type standing for those that are not
    // converted, so its indices agree with the arguments.
    for (size_t i = 0; i < args.size(); ++i)
        n.argTypes.push_back(match.uses[i] == ArgUse::Convert ? match.argTypes[i] : Type());
    Type result = match.result;
    // A function the target lacks is reported by the lowerer where it is
    // called: nothing more to check.
    if (!match.available) return ofType(result);
    bool ok = true;
    for (size_t i = 0; i < args.size(); ++i)
        if (match.uses[i] == ArgUse::Convert) ok = convertible(args[i], match.argTypes[i], false, n.kids[i]->loc) && ok;
    if (!ok) return errorValue();
    // For these functions the result depends on the shapes of the actual arguments. Apart from
    // mul, a matrix swaps its rows and columns, 2x3 giving 3x2, and other types stay as they are.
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
    // Overloads cannot be ranked on unknown types, so an argument in error ends the call before
    // the name is resolved.
    for (const Typed& a : args)
        if (a.error) return errorValue();
    std::vector<const Function*> candidates;
    // A function is visible from the point of its first declaration on
    // (from the globals' initialisers, all are).
    size_t visible = prog_.functions.size();
    // The limit is one past the current function, so the function itself is visible and a
    // recursive call resolves here.
    for (size_t i = 0; i < prog_.functions.size(); ++i)
        if (function_ && prog_.functions[i].get() == function_) visible = i + 1;
    for (size_t i = 0; i < visible; ++i) {
        const auto& f = prog_.functions[i];
        if (f->name != n.text) continue;
        // A prototype and its definition have the same signature and must count once: as two
        // candidates they would cost the same, and callUser would call every such call ambiguous.
        bool dup = false;
        for (const Function* c : candidates)
            if (sameParameters(*c, *f)) dup = true;
        if (!dup) candidates.push_back(f.get());
    }
    // A function declared further down is an error even if a built-in function has the same name,
    // because this test comes before the built-in ones are tried.
    for (size_t i = visible; i < prog_.functions.size(); ++i)
        if (prog_.functions[i]->name == n.text && candidates.empty()) {
            diag_.error(n.loc, 3004, "undeclared identifier '" + quoteToken(n.text) + "': functions must be declared before use");
            return errorValue();
        }
    // One visible user function of this name hides the built-in ones altogether: if no overload
    // fits, the call fails without trying them.
    if (!candidates.empty()) return callUser(candidates, args, n);
    std::vector<Type> types;
    for (const Typed& a : args) types.push_back(a.type);
    IntrinsicMatch match;
    bool ok = true;
    if (matchIntrinsic(n.text, types, target_, n.loc, diag_, &match, &ok))
        return ok ? callIntrinsic(match, args, n) : errorValue();
    // Variables are looked at last, so a variable does not hide a function of the same name in a
    // call; this merely gives a clearer message.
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
    // Child 0 is the object, so argument i sits at child i + 1.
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
    // Sample takes a sampler and coordinates, SampleBias also a scalar bias.
    size_t wanted = n.text == "Sample" ? 2 : 3;
    if (args.size() != wanted || !args[0].type.isSampler() || !args[1].type.isNumeric()) {
        diag_.error(n.loc, 3013, "'" + n.text + "': no matching " + std::to_string(args.size()) + " parameter method");
        return errorValue();
    }
    // Texture3D and TextureCube take three coordinates; the others two.
    const int dim = object.type.samplerDim == 3 || object.type.samplerDim == 4 ? object.type.samplerDim : 2;
    // The implicit rules apply to the coordinates: a float4 given for a two-dimensional texture is
    // cut to float2 with a warning.
    bool ok = convertible(args[1], Type::vector(Base::Float, dim == 2 ? 2 : 3), false, n.loc);
    if (n.text == "SampleBias") ok = convertible(args[2], Type::scalar(Base::Float), false, n.loc) && ok;
    if (!ok) return errorValue();
    return ofType(Type::vector(Base::Float, 4));
}

// The entry to every subexpression: it counts the depth, calls typedExpr() and records the type in
// the node. Handlers must recurse through here and not through typedExpr(), or the depth limit and
// valueType are bypassed.
Typed Checker::expr(Node& n) {
    if (++depth_ > kMaxDepth) {
        // Each way out undoes the increment, so the depth is back to its old value for the next
        // expression.
        --depth_;
        // The flag makes this error appear once, while the calls still open unwind.
        if (!aborted_) diag_.error(n.loc, 1502, "expression nested too deeply");
        aborted_ = true;
        return errorValue();
    }
    // After an abort nothing below is visited, so the rest of a huge expression is passed over
    // quickly.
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
        // The left side is checked for its own errors and its type is dropped.
        expr(*n.kids[0]);
        Typed r = expr(*n.kids[1]);
        // The value of a comma expression is that of its right side, but without the variable, so
        // (a, b) = 1 is refused as no l-value.
        r.var = nullptr;
        r.comps.clear();
        return r;
    }
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: return incDec(n);
    // initializer() unwraps the brace lists of declarations itself, so one that arrives here
    // stands where a value is expected.
    case NK::InitList:
        diag_.error(n.loc, 3000, "syntax error: unexpected '{' in an expression");
        return errorValue();
    default:
        diag_.error(n.loc, 3000, "syntax error: a statement is not an expression");
        return errorValue();
    }
}

}  // namespace check
}  // namespace hlsl

// Lowering of expressions: names, members and swizzles, indexing, operators,
// assignments, conversions, constructors and casts (calls are in
// lower_calls.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "lower.h"
#include "numbers.h"

namespace hlsl {
namespace detail {

namespace {

// Tells which conversions to an integer must drop a fraction; Bool, Int and UInt sources are
// already whole.
bool isFloatBase(Base b) { return b == Base::Float || b == Base::Half || b == Base::Double; }

}  // namespace

// ---- Conversions ------------------------------------------------------------------

Value Lowerer::truncate(const Value& x) {
    if (allLiteral(x)) {
        Value r = x;
        for (Comp& c : r) c.lit = std::trunc(c.lit);
        return r;
    }
    const int n = int(x.size());
    Value a = b_.abs(x);
    Value whole = b_.sub(a, b_.frac(a));
    return b_.select(b_.less(x, splat(Comp::literal(0.0f), n)), b_.neg(whole), whole);
}

// The value of `from` as a `to`; the checker has made sure it converts.
Value Lowerer::convert(const TV& from, const Type& to) {
    // A failed operand still yields the right number of components, so callers may index the
    // result by the target type.
    if (from.error) return zeros(to);
    const Type& f = from.type;
    int nt = to.components();
    if (!f.isNumeric() || !to.isNumeric()) {
        // A lone scalar fills every component of a struct or array. Any other source is copied in
        // order, then cut or padded with zeros to exactly nt components.
        Value v = f.isNumeric() && f.components() == 1 && !from.v.empty() ? splat(from.v[0], nt) : from.v;
        v.resize(size_t(nt), Comp::literal(0.0f));
        if (!numericOnly(f) || !numericOnly(to)) return v;
        // Each component converts to the base of the one it becomes.
        std::vector<Base> fb, tb;
        componentBases(f, fb);
        componentBases(to, tb);
        // A scalar source lists a single base while v now holds nt copies of it. Repeating the
        // base keeps the loop below from stopping after the first component.
        if (f.isNumeric() && f.components() == 1) fb.assign(size_t(nt), f.base);
        // Converts one component at a time because the fields of a struct may differ in base: with
        // an int and a float field, only the int one is truncated.
        for (size_t k = 0; k < v.size() && k < fb.size() && k < tb.size(); ++k) {
            if ((tb[k] == Base::Int || tb[k] == Base::UInt) && isFloatBase(fb[k])) v[k] = truncate({v[k]})[0];
            else if (tb[k] == Base::Bool && fb[k] != Base::Bool) v[k] = b_.toBool({v[k]})[0];
        }
        return v;
    }
    Value src;
    int nf = f.components();
    if (nf == 1) {
        src = splat(from.v[0], nt);
    } else if (f.shape == Shape::Matrix && to.shape == Shape::Matrix && (to.rows > f.rows || to.cols > f.cols)) {
        // An explicit cast between shapes of one size: component by component.
        src = from.v;
    } else if (f.shape == Shape::Matrix && to.shape == Shape::Matrix) {
        // Shrinking a matrix keeps its upper left corner, so the source is stepped by its own
        // column count. From 4x4 to 3x3 this takes components 0 1 2, 4 5 6 and 8 9 10; copying the
        // first nine would mix the rows.
        for (int r = 0; r < to.rows; ++r)
            for (int c = 0; c < to.cols; ++c) src.push_back(from.v[r * f.cols + c]);
    } else {
        // Keeps the leading components, so a float4 turned into a float2 keeps its first two.
        src.assign(from.v.begin(), from.v.begin() + std::min(nf, nt));
    }
    src.resize(size_t(nt), Comp::literal(0.0f));
    // Only a float source can carry a fraction. Int to uint leaves the component values as they
    // are, so -1 stays -1 here; integerBits later accepts it as a uint.
    if (to.isIntLike() && (isFloatBase(f.base))) src = truncate(src);
    else if (to.base == Base::Bool && f.base != Base::Bool) src = b_.toBool(src);
    return src;
}

// ---- Names, members, indexing ---------------------------------------------------

TV Lowerer::name(const Node& n) {
    Var* v = lookup(n.text);
    if (!v) return errorValue();
    TV r;
    r.type = v->type;
    // The value read may come from the shadow, but comps below always number the components of
    // v->value, since that is where assignTo and assign look them up.
    r.v = v->shadow.empty() || guardIsOne() ? v->value : v->shadow;
    r.var = v;
    for (int k = 0; k < int(v->value.size()); ++k) r.comps.push_back(k);
    return r;
}

TV Lowerer::member(const Node& n) {
    TV base = expr(*n.kids[0]);
    if (base.error) return base;
    TV r;
    r.type = n.valueType;
    // Passing the variable on keeps a field or swizzle assignable; comps then say which of its
    // components are meant. For v.zyx.x the inner swizzle yields comps 2 1 0 and the outer one
    // picks the first of them, 2.
    r.var = base.var;
    // The components the checker found the field or swizzle to pick.
    for (int k : n.components) {
        if (k < 0 || size_t(k) >= base.v.size()) return errorValue();
        r.v.push_back(base.v[size_t(k)]);
        if (base.var) r.comps.push_back(base.comps[size_t(k)]);
    }
    r.altConds = base.altConds;
    // After a computed index the member is picked from each alternative in the same way, so a[i].x
    // can still be stored to. The conditions carry over unchanged because the number and order of
    // alternatives stay the same.
    for (const std::vector<int>& alt : base.altComps) {
        r.altComps.emplace_back();
        for (int k : n.components) r.altComps.back().push_back(alt[size_t(k)]);
    }
    return r;
}

TV Lowerer::index(const Node& n) {
    TV base = expr(*n.kids[0]);
    TV idx = expr(*n.kids[1]);
    if (base.error || idx.error || idx.v.size() != 1) return errorValue();
    const Type& t = base.type;
    const Type& elem = n.valueType;
    // Indexing takes an array element, a vector component or a matrix row. A float3x3 has count 3
    // and per 3, so row i lies at components i * 3 to i * 3 + 2.
    const int count = t.shape == Shape::Array ? t.count : t.shape == Shape::Vector ? t.cols : t.rows;
    const int per = elem.components();
    // Every slice below relies on this check: it guarantees that count elements of per components
    // really lie within base.v.
    if (per <= 0 || size_t(count) * size_t(per) > base.v.size()) return errorValue();
    TV r;
    r.type = elem;
    if (idx.v[0].isLit) {
        int64_t at = 0;
        // A literal index is resolved here, and one out of range is an error. A computed index has
        // no such check; see the select chain below for what it reads.
        const bool inside = integerInRange(idx.v[0].lit, 0, count - 1, &at);
        const int i = int(at);
        if (!inside) {
            diag_.error(n.kids[1]->loc, 3504, "array index out of bounds");
            return errorValue();
        }
        r.var = base.var;
        for (int k = 0; k < per; ++k) {
            r.v.push_back(base.v[i * per + k]);
            if (base.var) r.comps.push_back(base.comps[i * per + k]);
        }
        r.altConds = base.altConds;
        for (const std::vector<int>& alt : base.altComps)
            r.altComps.emplace_back(alt.begin() + i * per, alt.begin() + (i + 1) * per);
        return r;
    }
    Value index = idx.type.isFloatLike() ? truncate(idx.v) : idx.v;
    // Vertex programs address uniform arrays relative to a0.
    if (!m_.pixel && t.shape == Shape::Array && elem.shape != Shape::Object) {
        bool uniform = true;
        // Relative addressing needs plain reads of one uniform variable. A literal, a negated
        // component, another register id or a component that already has an address each send the
        // index on to the select chain.
        for (const Comp& c : base.v)
            if (c.isLit || c.neg || c.reg.file != File::Uniform || c.reg.id != base.v[0].reg.id || c.reg.rel >= 0)
                uniform = false;
        // The elements must lie at even steps in the variable's registers
        // (a local array copied from scattered uniforms need not).
        const int stride = uniform && count > 1 ? int(base.v[per].reg.offset) - int(base.v[0].reg.offset) : 1;
        // Checks every component against element 0: the same lane, and an offset i * stride
        // registers further on. With elements of four registers, stride is 4 and element 2 must
        // start 8 registers after element 0.
        for (int i = 0; uniform && i < count; ++i)
            for (int k = 0; k < per; ++k) {
                const Comp& c = base.v[size_t(i * per + k)];
                if (int(c.reg.offset) != int(base.v[size_t(k)].reg.offset) + i * stride || c.lane != base.v[size_t(k)].lane)
                    uniform = false;
            }
        if (uniform && stride > 0) {
            // Loading a0 rounds to the nearest integer, which serves the
            // whole-number indices (BLENDINDICES and the like) as they are.
            Value address = stride == 1 ? idx.v : b_.mul(idx.v, {Comp::literal(float(stride))});
            // The address operand goes into the module's list, and the result is element 0 with
            // each register marked with that entry's number. At stride 4, index 2 adds 8 to the
            // registers of element 0. No var is set, so the result can be read but not assigned.
            int rel = int(m_.addresses.size());
            m_.addresses.push_back(b_.operand(address));
            for (int k = 0; k < per; ++k) {
                Comp c = base.v[k];
                c.reg.rel = rel;
                r.v.push_back(c);
            }
            return r;
        }
    }
    // Objects cannot be blended by a select, and the chain below costs a comparison and a select
    // for every element after the first, hence the limit of 32.
    if (elem.shape == Shape::Object || count > 32) {
        diag_.error(n.kids[1]->loc, 3512, "index must be a literal expression on this target");
        return errorValue();
    }
    // A computed index into a small array: a chain of selects over the
    // elements (no relative addressing on these targets).
    Value result(base.v.begin(), base.v.begin() + per);
    // Starts from element 0 and replaces it where the index matches. With three elements and index
    // 2, the test for 1 keeps element 0 and the test for 2 takes element 2. An index that matches
    // nothing reads element 0.
    for (int i = 1; i < count; ++i) {
        Value e(base.v.begin() + i * per, base.v.begin() + (i + 1) * per);
        Value hit = b_.equal(index, {Comp::literal(float(i))});
        result = b_.select(hit, e, result);
    }
    r.v = result;
    // As an l-value: every element, each under its index's condition; in
    // an element itself chosen by a computed index, every element of every
    // alternative, under both conditions (a bounded number of them).
    constexpr size_t kMaxAlternatives = 256;
    // If this fails, r.var stays unset: the value can still be read, but assignTo refuses to store
    // to it. Two nested computed indices into 16 by 16 elements make exactly 256 alternatives and
    // still pass.
    if (base.var && !base.var->isUniform && (base.altComps.empty() || base.altComps.size() * size_t(count) <= kMaxAlternatives)) {
        r.var = base.var;
        std::vector<Value> hits;
        // Unlike the read above, element 0 needs its own condition here. An index that matches
        // nothing then makes every condition false, and a store changes no element.
        for (int i = 0; i < count; ++i) hits.push_back(b_.equal(index, {Comp::literal(float(i))}));
        if (base.altComps.empty()) {
            for (int i = 0; i < count; ++i) {
                r.altConds.push_back(hits[size_t(i)]);
                r.altComps.emplace_back(base.comps.begin() + i * per, base.comps.begin() + (i + 1) * per);
            }
        } else {
            // Pairs each earlier alternative with each element. For a[i][j] with 4 rows of 3 this
            // makes 12 alternatives, each holding only when both i and j match. The slices are
            // taken from alt, whose entries already number components of the variable.
            for (size_t a = 0; a < base.altComps.size(); ++a)
                for (int i = 0; i < count; ++i) {
                    r.altConds.push_back(b_.logicalAnd(base.altConds[a], hits[size_t(i)]));
                    const std::vector<int>& alt = base.altComps[a];
                    r.altComps.emplace_back(alt.begin() + i * per, alt.begin() + (i + 1) * per);
                }
        }
        // assign reads its result starting from comps and selects from alternative 1 on, so comps
        // must be alternative 0.
        r.comps = r.altComps[0];
    }
    return r;
}

// ---- Operators --------------------------------------------------------------------

TV Lowerer::unary(const Node& n) {
    TV a = expr(*n.kids[0]);
    if (a.error) return a;
    TV r;
    r.type = n.valueType;
    if (n.op == Operator::Negate) {
        r.v = b_.neg(a.v);
    } else if (n.op == Operator::Plus) {
        r.v = a.v;
    } else if (n.op == Operator::Not) {
        // Operands of other bases become bools first, since logicalNot is given only truth values.
        r.v = b_.logicalNot(a.type.base == Base::Bool ? a.v : b_.toBool(a.v));
    } else {
        if (!allLiteral(a.v)) {
            diag_.error(n.loc, 3535, "bitwise operations are not supported on this target");
            return errorValue();
        }
        r.v = a.v;
        // Goes through the 32-bit pattern, as the components hold floats: for the int 5 the bits
        // become 0xFFFFFFFA, which integerValue reads back as -6.
        for (Comp& c : r.v) {
            uint32_t bits = 0;
            if (!integerBits(c.lit, a.type.base, n.loc, Operator::BitNot, &bits)) return errorValue();
            c.lit = integerValue(~bits, a.type.base);
        }
    }
    return r;
}

// Shared by plain binary operators, compound assignment and increments. Both sides are first
// brought to operandType, so the code below may assume equal component counts. Comparisons and
// logical operators keep that shape but give bools. Greater and LessEqual become less and
// greaterEqual with the operands swapped.
TV Lowerer::binaryValues(Operator op, const TV& a, const TV& b, const Type& operandType, const SourceLoc& loc) {
    if (a.error || b.error) return errorValue();
    TV r;
    Value x = convert(a, operandType);
    Value y = convert(b, operandType);
    r.type = operandType;
    if (isComparison(op) || isLogical(op)) r.type.base = Base::Bool;
    const bool integer = operandType.isIntLike();
    if (op == Operator::Add) r.v = b_.add(x, y);
    else if (op == Operator::Sub) r.v = b_.sub(x, y);
    else if (op == Operator::Mul) r.v = b_.mul(x, y);
    else if (op == Operator::Div) {
        bool byZero = false;
        // Folded integer division checks every divisor component before dividing, so one zero in a
        // vector refuses the whole expression. The quotient is cut toward zero: -7 / 2 is -3.5 and
        // gives -3.
        if (integer && allLiteral(x) && allLiteral(y)) {
            for (size_t k = 0; k < y.size(); ++k)
                if (y[k].lit == 0.0f) byZero = true;
            if (byZero) {
                diag_.error(loc, 4579, "division by zero in a literal integer expression");
                return errorValue();
            }
            r.v = x;
            for (size_t k = 0; k < x.size(); ++k) r.v[k].lit = std::trunc(x[k].lit / y[k].lit);
        } else {
            r.v = b_.div(x, y, &byZero);
            if (byZero && allLiteral(x)) {
                // Folding would produce an infinity or a NaN, which the
                // constant registers of these targets cannot hold.
                diag_.error(loc, 4579, "NaN and infinity literals not allowed by shader model");
                return errorValue();
            }
            // With a zero divisor but a numerator known only at run time, nothing can be folded;
            // the quotient is replaced by x times the reciprocal of y.
            if (byZero) r.v = b_.mul(x, b_.rcp(y));
            // The builder divides as floats, so the fraction has to be dropped to get an integer
            // quotient.
            if (integer) r.v = truncate(r.v);
        }
    } else if (op == Operator::Mod) {
        if (allLiteral(x) && allLiteral(y)) {
            for (size_t k = 0; k < y.size(); ++k)
                if (y[k].lit == 0.0f) {
                    diag_.error(loc, 4579, "division by zero in a literal expression");
                    return errorValue();
                }
            // Folded as the run-time sequence computes it: d = x * (1 / y),
            // sign(d) * frac(|d|) * y.
            r.v = x;
            // For floats, 5.5 % 2 gives d = 2.75, f = 0.75 and 1.5; -5.5 % 2 gives -1.5, as the
            // result takes the sign of the quotient before the multiplication by y. Integers use
            // fmod, whose remainder is exact and free of the rounding in 1 / y: -7 % 3 gives -1.
            for (size_t k = 0; k < x.size(); ++k) {
                float d = x[k].lit * (1.0f / y[k].lit);
                float f = std::fabs(d) - std::floor(std::fabs(d));
                r.v[k].lit = integer ? std::fmod(x[k].lit, y[k].lit) : (d >= 0 ? f : -f) * y[k].lit;
            }
        } else {
            // a % b = sign(a / b) * frac(|a / b|) * b.
            bool byZero = false;
            Value d = b_.div(x, y, &byZero);
            if (byZero) d = b_.mul(x, b_.rcp(y));
            Value f = b_.frac(b_.abs(d));
            // frac was taken of the magnitude, so the sign of the quotient is put back here,
            // before the multiplication by b.
            Value s = b_.select(b_.greaterEqual(d, splat(Comp::literal(0.0f), int(d.size()))), f, b_.neg(f));
            r.v = b_.mul(s, y);
            if (integer) r.v = truncate(r.v);
        }
    } else if (op == Operator::Less) r.v = b_.less(x, y);
    else if (op == Operator::Greater) r.v = b_.less(y, x);
    else if (op == Operator::LessEqual) r.v = b_.greaterEqual(y, x);
    else if (op == Operator::GreaterEqual) r.v = b_.greaterEqual(x, y);
    else if (op == Operator::Equal) r.v = b_.equal(x, y);
    else if (op == Operator::NotEqual) r.v = b_.notEqual(x, y);
    else if (op == Operator::LogicalAnd) r.v = b_.logicalAnd(x, y);
    else if (op == Operator::LogicalOr) r.v = b_.logicalOr(x, y);
    else {
        // Bitwise operators: only on known integers.
        if (!allLiteral(x) || !allLiteral(y)) {
            diag_.error(loc, 3535, "bitwise operations are not supported on this target");
            return errorValue();
        }
        r.v = x;
        const Base base = operandType.base;
        for (size_t k = 0; k < x.size(); ++k) {
            uint32_t p = 0, q = 0;
            // Both operands must fit in 32 bits; integerBits has already reported the one that
            // does not.
            if (!integerBits(x[k].lit, base, loc, op, &p) || !integerBits(y[k].lit, base, loc, op, &q))
                return errorValue();
            // Shifts by a count outside 0..31 give 0; a right shift of a
            // negative int keeps its sign.
            const int32_t count = base == Base::UInt ? (q < 32 ? int32_t(q) : -1) : int32_t(q);
            const bool shiftOk = count >= 0 && count < 32;
            // The last case shifts a negative int without relying on a signed shift: the
            // complement brings in zeros that turn into ones when flipped back. For -8 >> 1, ~p is
            // 7, shifted 3, and ~3 is the pattern of -4.
            uint32_t v = op == Operator::BitAnd ? (p & q) : op == Operator::BitOr ? (p | q)
                       : op == Operator::BitXor ? (p ^ q)
                       : op == Operator::ShiftLeft ? (shiftOk ? p << count : 0u)
                       : !shiftOk   ? 0u
                       : base == Base::UInt || !(p & 0x80000000u) ? p >> count
                                    : ~(~p >> count);
            r.v[k].lit = integerValue(v, base);
        }
    }
    return r;
}

// A folded integer operand as its 32 bits, two's complement: any whole
// value from -2^31 to 2^32 - 1 has them (0xFFFFFFFF is the int -1, -1 the
// uint 4294967295). A value outside, or not finite, is refused: folding it
// would have no defined result.
bool Lowerer::integerBits(float value, Base base, const SourceLoc& loc, Operator op, uint32_t* bits) {
    // 64 bits hold both ends of the accepted range, and the conversion to uint32_t below then
    // wraps modulo 2^32, so -1 becomes 0xFFFFFFFF.
    int64_t v = 0;
    if (!integerInRange(value, INT32_MIN, int64_t(UINT32_MAX), &v)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", double(value));
        diag_.error(loc, 3082, "'" + std::string(operatorText(op)) + "': the operand " + text + " lies outside the range of a 32-bit " +
                                   (base == Base::UInt ? "uint" : "int"));
        return false;
    }
    *bits = uint32_t(v);
    return true;
}

// The 32 bits of a folded integer result as the value its type reads them as.
float Lowerer::integerValue(uint32_t bits, Base base) {
    if (base == Base::UInt) return float(bits);
    // Computes the negative value in 64 bits instead of converting an out-of-range unsigned number
    // to int: 0xFFFFFFFE has the complement 1, and -1 - 1 gives -2.
    return float(bits & 0x80000000u ? -int64_t(~bits) - 1 : int64_t(bits));
}

// Both operands are lowered before the operator is looked at, so && and || do not skip their right
// side.
TV Lowerer::binary(const Node& n) {
    TV a = expr(*n.kids[0]);
    TV b = expr(*n.kids[1]);
    // Set after the operands, because lowering them moves the builder's location to their own
    // nodes.
    b_.loc = n.loc;
    return binaryValues(n.op, a, b, n.operandType, n.loc);
}

// Stores value into target, whose rules the checker has checked. An element
// of a uniform, or one chosen among more alternatives than index() keeps
// (computed indices within computed indices), has no storage the target can
// write.
bool Lowerer::assignTo(const TV& target, const TV& value, const SourceLoc& loc) {
    if (target.error || value.error) return false;
    if (!target.var || target.var->isUniform) {
        diag_.error(loc, 3025, "l-value expected: the left side cannot be assigned to");
        return false;
    }
    // Converted once, before any store, so that all alternatives select from the same value.
    Value v = convert(value, target.type);
    if (!target.altComps.empty()) {
        // A computed index: each element keeps its value unless it is the one.
        for (size_t i = 0; i < target.altComps.size(); ++i) {
            Value old;
            for (int c : target.altComps[i]) old.push_back(target.var->value[size_t(c)]);
            store(target.var, target.altComps[i], b_.select(target.altConds[i], v, old));
        }
        return true;
    }
    store(target.var, target.comps, v);
    return true;
}

TV Lowerer::assign(const Node& n) {
    TV target = expr(*n.kids[0]);
    TV value = expr(*n.kids[1]);
    b_.loc = n.loc;
    if (target.error || value.error) return errorValue();
    // A compound assignment computes in operandType, which may differ from the target's type;
    // assignTo converts back. For an int i of 3, i *= 1.5 computed as float gives 4.5 and stores
    // 4.
    if (n.op != Operator::None) {
        value = binaryValues(n.op, target, value, n.operandType, n.loc);
        if (value.error) return value;
    }
    if (!assignTo(target, value, n.loc)) return errorValue();
    TV r;
    r.type = n.valueType;
    // The result is read back from the variable rather than taken from value, so it has been
    // through the conversion to the target's type: an int assigned 2.7 yields 2.
    for (int c : target.comps) r.v.push_back(target.var->value[c]);
    // Through a computed index: the element it chose.
    for (size_t i = 1; i < target.altComps.size(); ++i) {
        Value e;
        for (int c : target.altComps[i]) e.push_back(target.var->value[size_t(c)]);
        r.v = b_.select(target.altConds[i], e, r.v);
    }
    return r;
}

// Lowers to an addition of an int literal, 1 or -1, which binaryValues spreads over all components
// of the operand. A decrement therefore needs no subtraction of its own.
TV Lowerer::incDec(const Node& n, bool pre, float delta) {
    TV target = expr(*n.kids[0]);
    if (target.error) return target;
    TV one;
    one.type = Type::scalar(Base::Int);
    one.v = {Comp::literal(delta)};
    TV value = binaryValues(Operator::Add, target, one, n.operandType, n.loc);
    if (value.error || !assignTo(target, value, n.loc)) return errorValue();
    // The postfix forms return target, whose components were gathered before the store; the prefix
    // forms return the computed sum.
    TV r = pre ? value : target;
    // Without a variable the result is a plain value, and assignTo would refuse to store to it.
    r.var = nullptr;
    r.comps.clear();
    r.type = target.type;
    return r;
}

// Lowers the condition and both branches in full and then selects between the finished values, so
// neither branch is skipped at run time.
TV Lowerer::ternary(const Node& n) {
    TV c = expr(*n.kids[0]);
    TV a = expr(*n.kids[1]);
    TV b = expr(*n.kids[2]);
    b_.loc = n.loc;
    if (c.error || a.error || b.error || c.v.empty()) return errorValue();
    TV r;
    const Type& t = n.operandType;
    r.type = t;
    // Structs, arrays and objects are chosen as a whole by one condition. Objects have no run-time
    // value to select, so they pass only if both branches name the same one or the condition is a
    // literal.
    if (!a.type.isNumeric() || !b.type.isNumeric()) {
        Value cond = c.type.base == Base::Bool ? Value{c.v[0]} : b_.toBool({c.v[0]});
        if (a.type.shape == Shape::Object && a.v != b.v && !cond[0].isLit) {
            diag_.error(n.loc, 3020, "'?:' cannot choose between two objects at run time");
            return errorValue();
        }
        r.v = b_.select(cond, a.v, b.v);
        return r;
    }
    Value x = convert(a, t);
    Value y = convert(b, t);
    Type condType = t;
    condType.base = Base::Bool;
    // A single condition governs all components. A vector condition is converted to the shape of
    // the result with bool components, so each component is chosen by its own condition.
    Value cond = c.type.isSingle() ? (c.type.base == Base::Bool ? Value{c.v[0]} : b_.toBool({c.v[0]}))
                                   : convert(c, condType);
    r.v = b_.select(cond, x, y);
    return r;
}

TV Lowerer::construct(const Node& n) {
    const Type& t = n.type;
    std::vector<TV> args;
    // All arguments are lowered before any is tested for an error, so each of them can report its
    // own problems.
    for (const auto& k : n.kids) args.push_back(expr(*k));
    b_.loc = n.loc;
    Value flat;
    for (const TV& a : args) {
        if (a.error) return errorValue();
        // Each argument keeps its shape and changes only its base before it is flattened. In
        // float4(v.xy, 0, 1) the arguments add 2, 1 and 1 components, and the total must equal
        // that of the constructed type.
        Type elem = a.type;
        elem.base = t.base;
        Value v = convert(a, elem);
        flat.insert(flat.end(), v.begin(), v.end());
    }
    if (int(flat.size()) != t.components()) return errorValue();
    TV r;
    r.type = n.valueType;
    r.v = flat;
    return r;
}

TV Lowerer::cast(const Node& n) {
    TV a = expr(*n.kids[0]);
    b_.loc = n.loc;
    if (a.error) return a;
    TV r;
    r.type = n.valueType;
    // The conversion aims at the type written in the cast, while the result carries the type the
    // checker gave the node. No var is passed on, so a cast is not assignable.
    r.v = convert(a, n.type);
    return r;
}

// The single entry point through which the other methods here lower their operands. Every way out
// must undo the increment of depth_, or later expressions would reach the limit too early.
TV Lowerer::expr(const Node& n) {
    if (++depth_ > 400) {
        --depth_;
        diag_.error(n.loc, 1502, "expression nested too deeply");
        // Recursion follows the nesting of the source, so the limit bounds the native stack. Once
        // aborted_ is set, further calls return at once and the error is not repeated for each
        // enclosing expression.
        aborted_ = true;
        return errorValue();
    }
    if (aborted_) {
        --depth_;
        return errorValue();
    }
    TV r;
    switch (n.kind) {
    case NK::IntLit:
    case NK::FloatLit:
    case NK::BoolLit:
        // Typed by the checker (a literal's type is its suffix's).
        r.type = n.valueType;
        r.v = {Comp::literal(float(n.number))};
        break;
    case NK::Name: r = name(n); break;
    case NK::Member: r = member(n); break;
    case NK::Index: r = index(n); break;
    case NK::Unary: r = unary(n); break;
    case NK::Binary: r = binary(n); break;
    case NK::Assign: r = assign(n); break;
    case NK::Ternary: r = ternary(n); break;
    case NK::Construct: r = construct(n); break;
    case NK::Cast: r = cast(n); break;
    case NK::Call: r = call(n); break;
    case NK::MethodCall: r = methodCall(n); break;
    case NK::Comma:
        // The left side is lowered only for its effects and its value is dropped. Clearing var
        // keeps the result from being assigned to, even when the right side is a variable.
        expr(*n.kids[0]);
        r = expr(*n.kids[1]);
        r.var = nullptr;
        break;
    case NK::PreInc: r = incDec(n, true, 1.0f); break;
    case NK::PreDec: r = incDec(n, true, -1.0f); break;
    case NK::PostInc: r = incDec(n, false, 1.0f); break;
    case NK::PostDec: r = incDec(n, false, -1.0f); break;
    default:
        // Not an expression: the checker has said so.
        r = errorValue();
        break;
    }
    --depth_;
    return r;
}

}  // namespace detail
}  // namespace hlsl

// The language's built-in functions, expressed with the builder's
// operations. Argument shapes follow the language's rules: element-wise
// functions take matching shapes (or scalars), vector functions vectors.
#include <cmath>
#include <map>

#include "lower.h"

namespace hlsl {
namespace detail {

namespace {

constexpr double kPi = 3.14159265358979323846;

// intrinsic() only asks whether a function is Special. The other three kinds share one path, and
// their argument count comes from Entry::args.
enum class Kind {
    Unary,      // element-wise, one argument
    Binary,     // element-wise, two arguments
    Ternary,    // element-wise, three arguments
    Special,
};

// args is an exact count, checked before the arguments are looked at, so the branches in
// intrinsic() may index them freely.
struct Entry {
    Kind kind;
    int args;
};

// Built on the first call and shared afterwards. An entry alone does not implement a function:
// intrinsic() also needs a branch for the name, or an element-wise function would yield an empty
// value and a special one would be reported as not built in.
const std::map<std::string, Entry>& table() {
    static const std::map<std::string, Entry> t = {
        {"abs", {Kind::Unary, 1}},       {"saturate", {Kind::Unary, 1}}, {"frac", {Kind::Unary, 1}},
        {"floor", {Kind::Unary, 1}},     {"ceil", {Kind::Unary, 1}},     {"round", {Kind::Unary, 1}},
        {"trunc", {Kind::Unary, 1}},     {"sign", {Kind::Unary, 1}},     {"sqrt", {Kind::Unary, 1}},
        {"rsqrt", {Kind::Unary, 1}},     {"rcp", {Kind::Unary, 1}},      {"exp", {Kind::Unary, 1}},
        {"exp2", {Kind::Unary, 1}},      {"log", {Kind::Unary, 1}},      {"log2", {Kind::Unary, 1}},
        {"log10", {Kind::Unary, 1}},     {"sin", {Kind::Unary, 1}},      {"cos", {Kind::Unary, 1}},
        {"tan", {Kind::Unary, 1}},       {"sinh", {Kind::Unary, 1}},     {"cosh", {Kind::Unary, 1}},
        {"tanh", {Kind::Unary, 1}},      {"degrees", {Kind::Unary, 1}},  {"radians", {Kind::Unary, 1}},
        {"atan", {Kind::Unary, 1}},      {"asin", {Kind::Unary, 1}},     {"acos", {Kind::Unary, 1}},
        {"atan2", {Kind::Binary, 2}},
        {"min", {Kind::Binary, 2}},      {"max", {Kind::Binary, 2}},     {"pow", {Kind::Binary, 2}},
        {"step", {Kind::Binary, 2}},     {"fmod", {Kind::Binary, 2}},    {"clamp", {Kind::Ternary, 3}},
        {"lerp", {Kind::Ternary, 3}},    {"smoothstep", {Kind::Ternary, 3}}, {"mad", {Kind::Ternary, 3}},
        {"dot", {Kind::Special, 2}},     {"cross", {Kind::Special, 2}},  {"length", {Kind::Special, 1}},
        {"distance", {Kind::Special, 2}}, {"normalize", {Kind::Special, 1}}, {"reflect", {Kind::Special, 2}},
        {"mul", {Kind::Special, 2}},     {"transpose", {Kind::Special, 1}}, {"any", {Kind::Special, 1}},
        {"all", {Kind::Special, 1}},     {"clip", {Kind::Special, 1}},   {"sincos", {Kind::Special, 3}},
        {"tex2D", {Kind::Special, 2}},   {"tex2Dproj", {Kind::Special, 2}}, {"tex2Dbias", {Kind::Special, 2}},
        {"tex1D", {Kind::Special, 2}},   {"tex3D", {Kind::Special, 2}},  {"texCUBE", {Kind::Special, 2}},
        {"tex1Dproj", {Kind::Special, 2}}, {"tex3Dproj", {Kind::Special, 2}}, {"texCUBEproj", {Kind::Special, 2}},
        {"tex1Dbias", {Kind::Special, 2}}, {"tex3Dbias", {Kind::Special, 2}}, {"texCUBEbias", {Kind::Special, 2}},
        {"tex2Dlod", {Kind::Special, 2}}, {"tex2Dgrad", {Kind::Special, 4}}, {"ddx", {Kind::Special, 1}},
        {"ddy", {Kind::Special, 1}},     {"lit", {Kind::Special, 3}},    {"faceforward", {Kind::Special, 3}},
        {"determinant", {Kind::Special, 1}},
    };
    return t;
}

// Whether all registers of v's components are one (an operand as it is).
bool operable(const Value& v) {
    // Lanes are not compared, because a swizzle can pick them in any order; only the register and
    // the sign must be shared. A mix of literals and register components does not qualify.
    if (allLiteral(v)) return true;
    for (const Comp& c : v)
        if (c.isLit || c.reg != v[0].reg || c.neg != v[0].neg) return false;
    return true;
}

}  // namespace

// atan2(y, x) by a polynomial for atan on [0, 1] (error about 1e-5),
// extended to all quadrants; atan, asin and acos are built on it.
Value Lowerer::atan2(const Value& y, const Value& x) {
    const int n = int(x.size());
    auto L = [n](double v) { return splat(Comp::literal(float(v)), n); };
    // Constant arguments are folded with the library's atan2, so they emit no instructions and do
    // not carry the polynomial's error.
    if (allLiteral(x) && allLiteral(y)) {
        Value r = x;
        for (int k = 0; k < n; ++k) r[size_t(k)].lit = std::atan2(y[size_t(k)].lit, x[size_t(k)].lit);
        return r;
    }
    // Dividing the smaller magnitude by the larger keeps t within [0, 1], the range the polynomial
    // covers. Signs and the swap are put back afterwards.
    Value ax = b_.abs(x), ay = b_.abs(y);
    Value big = b_.max(ax, ay), small = b_.min(ax, ay);
    // A tiny floor keeps atan2(0, 0) at 0 rather than a NaN.
    Value t = b_.mul(small, b_.rcp(b_.max(big, L(1e-30))));
    Value t2 = b_.mul(t, t);
    static const double c[] = {0.99997726, -0.33262347, 0.19354346, -0.11643287, 0.05265332, -0.01172120};
    // Horner's scheme in t squared, from the highest coefficient down. The final multiplication by
    // t gives the odd powers of an arctangent.
    Value p = L(c[5]);
    for (int i = 4; i >= 0; --i) p = b_.mad(p, t2, L(c[i]));
    Value a = b_.mul(p, t);
    // The order of the three corrections matters: first the swap, then the left half plane, then
    // the sign of y. For y = 2, x = -1: t is 0.5 and a about 0.464; the swap gives 1.107, negative
    // x gives 2.034, and y is positive, so that stays.
    a = b_.select(b_.less(ax, ay), b_.sub(L(kPi / 2), a), a);
    a = b_.select(b_.less(x, L(0)), b_.sub(L(kPi), a), a);
    return b_.select(b_.less(y, L(0)), b_.neg(a), a);
}

// mul() in all its forms: a vector on the left is a row, on the right a
// column. Each result component is a dot product; when the matrix's rows
// (or columns) are not single registers, the product is built from its
// columns (or rows) with mad instead, as column-major uniforms need.
TV Lowerer::mulIntrinsic(const TV& a, const TV& bb, const SourceLoc& loc) {
    const Type& x = a.type;
    const Type& y = bb.type;
    TV r;
    // Samplers and other non-numeric arguments stop here, since the code below reads rows, columns
    // and components.
    if (!x.isNumeric() || !y.isNumeric()) {
        diag_.error(loc, 3013, "'mul': no matching 2 parameter intrinsic function");
        return errorValue();
    }
    // One float-like argument makes the whole product float; otherwise the result is int, also for
    // bool arguments.
    Base base = (x.isFloatLike() || y.isFloatLike()) ? Base::Float : Base::Int;
    // A scalar on either side scales each component of the other, whose shape the result takes
    // over. The base type is then replaced by the combined one, and the result is no longer const.
    if (x.shape == Shape::Scalar || y.shape == Shape::Scalar) {
        TV s = x.shape == Shape::Scalar ? a : bb;
        TV o = x.shape == Shape::Scalar ? bb : a;
        r.type = o.type;
        r.type.base = base;
        r.type.isConst = false;
        r.v = b_.mul(splat(s.v[0], int(o.v.size())), o.v);
        return r;
    }
    // As matrices: A is R x K, B is K x C.
    int R = x.shape == Shape::Matrix ? x.rows : 1;
    int K1 = x.shape == Shape::Matrix ? x.cols : x.cols;
    int K2 = y.shape == Shape::Matrix ? y.rows : y.cols;
    int C = y.shape == Shape::Matrix ? y.cols : 1;
    // When the inner sizes differ, only the common part is multiplied: a float4 times a 3x3 matrix
    // uses the first three components and gives a warning.
    int K = std::min(K1, K2);
    if (K1 != K2) diag_.warning(loc, 3206, "implicit truncation of vector type");
    // Both accessors step by the full stored width, not by the shortened K, so truncation skips
    // trailing elements without shifting the later rows.
    auto A = [&](int i, int k) { return a.v[i * K1 + k]; };
    auto B = [&](int k, int j) { return y.shape == Shape::Matrix ? bb.v[k * C + j] : bb.v[k]; };
    Value out(size_t(R * C));
    for (int i = 0; i < R; ++i) {
        Value rowA;
        for (int k = 0; k < K; ++k) rowA.push_back(A(i, k));
        std::vector<Value> colsB(C), rowsB(K);
        bool colsOk = true, rowsOk = true;
        for (int j = 0; j < C; ++j) {
            for (int k = 0; k < K; ++k) colsB[j].push_back(B(k, j));
            colsOk = colsOk && operable(colsB[j]);
        }
        for (int k = 0; k < K; ++k) {
            for (int j = 0; j < C; ++j) rowsB[k].push_back(B(k, j));
            rowsOk = rowsOk && operable(rowsB[k]);
        }
        // A dot product needs each column of B as one operand. If the columns are scattered over
        // registers but the rows are not, a sum of weighted rows avoids gathering them: for a 4x4
        // matrix, one mul and three mads per result row. With C == 1 a single dot is kept instead
        // of a chain of mads.
        if (C > 1 && !colsOk && rowsOk) {
            // Row i of the result: the rows of B weighted by row i of A.
            Value acc = b_.mul(rowsB[0], splat(rowA[0], C));
            for (int k = 1; k < K; ++k) acc = b_.mad(rowsB[k], splat(rowA[k], C), acc);
            for (int j = 0; j < C; ++j) out[i * C + j] = acc[j];
        } else {
            for (int j = 0; j < C; ++j) out[i * C + j] = b_.dot(rowA, colsB[j])[0];
        }
    }
    // A matrix on the left with a column vector whose rows are not registers
    // but whose columns are (column-major uniforms): weight the columns.
    if (x.shape == Shape::Matrix && y.shape != Shape::Matrix && R > 1) {
        // Here C is 1, so the loop above has already made one dot product per row. The result is
        // replaced only when that form needs gathered rows and the columns can be used as they
        // are.
        bool rowsOk = true, colsOk = true;
        for (int i = 0; i < R; ++i) {
            Value row;
            for (int k = 0; k < K; ++k) row.push_back(A(i, k));
            rowsOk = rowsOk && operable(row);
        }
        std::vector<Value> cols(K);
        for (int k = 0; k < K; ++k) {
            for (int i = 0; i < R; ++i) cols[k].push_back(A(i, k));
            colsOk = colsOk && operable(cols[k]);
        }
        if (!rowsOk && colsOk) {
            // Drop the dot products just made (they are dead) and weight the columns.
            Value acc = b_.mul(cols[0], splat(bb.v[0], R));
            // Each column is scaled by its vector component and added up. acc ends with R
            // components, the size out must have when C is 1.
            for (int k = 1; k < K; ++k) acc = b_.mad(cols[k], splat(bb.v[k], R), acc);
            out = acc;
        }
    }
    r.v = out;
    // Two vectors act as row times column, so R and C are both 1 and mul of two float3 is their
    // dot product, typed as a scalar.
    if (x.shape != Shape::Matrix && y.shape != Shape::Matrix) r.type = Type::scalar(base);
    else if (x.shape != Shape::Matrix) r.type = Type::vector(base, C);
    else if (y.shape != Shape::Matrix) r.type = Type::vector(base, R);
    else r.type = Type::matrix(base, R, C);
    return r;
}

// Returns false when the name is not handled as a built-in. True means the call was dealt with,
// even if that was an error: a diagnostic has then been given and *out holds the error value.
bool Lowerer::intrinsic(const std::string& fname, std::vector<TV>& args, const Node& n, TV* out) {
    auto it = table().find(fname);
    if (it == table().end()) return false;
    const Entry& e = it->second;
    const SourceLoc& loc = n.loc;
    // Returns true so that a branch can leave with "return noMatch()" and still report the name as
    // handled.
    auto noMatch = [&]() {
        diag_.error(loc, 3013, "'" + fname + "': no matching " + std::to_string(args.size()) +
                                   " parameter intrinsic function");
        *out = errorValue();
        return true;
    };
    if (int(args.size()) != e.args) return noMatch();
    auto L = [](double v, int count) { return splat(Comp::literal(float(v)), count); };

    if (e.kind != Kind::Special) {
        // Element-wise: the arguments share one shape (scalars broadcast);
        // vectors and matrices do not mix.
        Type t;
        bool haveShape = false, anyFloat = false;
        for (const TV& a : args) {
            if (!a.type.isNumeric()) return noMatch();
            anyFloat = anyFloat || a.type.isFloatLike();
            // Scalars do not take part in choosing the shape; convert() spreads them over it
            // later.
            if (a.type.shape == Shape::Scalar) continue;
            if (!haveShape) {
                t = a.type;
                haveShape = true;
                continue;
            }
            if (a.type.shape != t.shape) return noMatch();
            // Different sizes shrink to the smaller one, so min of a float4 and a float3 is a
            // float3. Matrices shrink in rows and columns separately.
            if (t.shape == Shape::Vector) t.cols = std::min(t.cols, a.type.cols);
            else {
                t.rows = std::min(t.rows, a.type.rows);
                t.cols = std::min(t.cols, a.type.cols);
            }
        }
        if (!haveShape) t = Type::scalar(Base::Float);
        // These functions give whole numbers for whole inputs, so without a float-like argument
        // they stay int. Others work in float: sqrt of an int is a float.
        bool keepInt = !anyFloat && (fname == "abs" || fname == "min" || fname == "max" || fname == "clamp" ||
                                     fname == "sign");
        t.base = keepInt ? Base::Int : Base::Float;
        t.isConst = false;
        t.majority = Majority::Default;
        std::vector<Value> v;
        bool ok = true;
        // After this loop all operands have the shape and base of t, which is what lets the
        // branches below combine v[0], v[1] and v[2] component by component.
        for (const TV& a : args) v.push_back(convert(a, t, false, loc, &ok));
        if (!ok) {
            *out = errorValue();
            return true;
        }
        const int c = t.components();
        Value r;
        const Value& x = v[0];
        if (fname == "abs") r = b_.abs(x);
        else if (fname == "saturate") r = b_.saturate(x);
        else if (fname == "frac") r = b_.frac(x);
        else if (fname == "floor") r = b_.floor(x);
        else if (fname == "ceil") r = b_.ceil(x);
        else if (fname == "round") r = b_.floor(b_.add(x, L(0.5, c)));
        else if (fname == "trunc") r = truncate(x);
        else if (fname == "sign") {
            // The comparisons yield 1 or 0, so -3 gives 0 - 1 = -1 and zero gives 0 - 0 = 0. The
            // result type is int even for a float argument.
            r = b_.sub(b_.less(L(0, c), x), b_.less(x, L(0, c)));
            t.base = Base::Int;
        } else if (fname == "sqrt") r = b_.sqrt(x);
        else if (fname == "rsqrt") r = b_.rsq(x);
        else if (fname == "rcp") r = b_.rcp(x);
        else if (fname == "exp") r = b_.exp2(b_.mul(x, L(1.4426950408889634, c)));
        else if (fname == "exp2") r = b_.exp2(x);
        else if (fname == "log") r = b_.mul(b_.log2(x), L(0.6931471805599453, c));
        else if (fname == "log2") r = b_.log2(x);
        else if (fname == "log10") r = b_.mul(b_.log2(x), L(0.30102999566398120, c));
        else if (fname == "sin") r = b_.sin(x);
        else if (fname == "cos") r = b_.cos(x);
        else if (fname == "tan") r = b_.mul(b_.sin(x), b_.rcp(b_.cos(x)));
        else if (fname == "sinh" || fname == "cosh" || fname == "tanh") {
            // ep and en are e^x and e^-x, made with exp2 by scaling the exponent. sinh is half
            // their difference, cosh half their sum, and tanh the quotient of the two.
            Value ep = b_.exp2(b_.mul(x, L(1.4426950408889634, c)));
            Value en = b_.exp2(b_.mul(x, L(-1.4426950408889634, c)));
            Value s = b_.mul(b_.sub(ep, en), L(0.5, c));
            Value h = b_.mul(b_.add(ep, en), L(0.5, c));
            r = fname == "sinh" ? s : fname == "cosh" ? h : b_.mul(s, b_.rcp(h));
        } else if (fname == "atan") r = atan2(x, L(1, c));
        else if (fname == "atan2") r = atan2(x, v[1]);
        else if (fname == "asin" || fname == "acos") {
            // other is the remaining side of a right triangle with hypotenuse 1: for x = 0.6 it is
            // 0.8, and asin is atan2(0.6, 0.8), acos the same with the arguments swapped. The max
            // keeps the root's argument from going below zero when |x| exceeds 1.
            Value other = b_.sqrt(b_.max(b_.sub(L(1, c), b_.mul(x, x)), L(0, c)));
            r = fname == "asin" ? atan2(x, other) : atan2(other, x);
        } else if (fname == "degrees") r = b_.mul(x, L(180.0 / kPi, c));
        else if (fname == "radians") r = b_.mul(x, L(kPi / 180.0, c));
        else if (fname == "min") r = b_.min(x, v[1]);
        else if (fname == "max") r = b_.max(x, v[1]);
        else if (fname == "pow") r = b_.pow(x, v[1]);
        else if (fname == "step") r = b_.greaterEqual(v[1], x);
        else if (fname == "fmod") {
            // Goes through the language's % operator, so fmod follows the same rules, and an error
            // found there is passed on as the result.
            TV p, q;
            p.type = q.type = t;
            p.v = x;
            q.v = v[1];
            TV m = binaryValues("%", p, q, loc);
            if (m.error) {
                *out = m;
                return true;
            }
            r = m.v;
        } else if (fname == "clamp") r = b_.min(b_.max(x, v[1]), v[2]);
        else if (fname == "lerp") r = b_.lerp(x, v[1], v[2]);
        else if (fname == "mad") r = b_.mad(x, v[1], v[2]);
        else if (fname == "smoothstep") {
            bool z = false;
            // The arguments are lower edge, upper edge and value, so x is the lower edge here.
            // smoothstep(0, 4, 1) gives s = 0.25 and then 0.0625 * (3 - 0.5) = 0.15625.
            Value s = b_.saturate(b_.div(b_.sub(v[2], x), b_.sub(v[1], x), &z));
            if (z) {
                diag_.error(loc, 4579, "NaN and infinity literals not allowed by shader model");
                *out = errorValue();
                return true;
            }
            r = b_.mul(b_.mul(s, s), b_.mad(s, L(-2, c), L(3, c)));
        }
        out->type = t;
        out->v = r;
        return true;
    }

    // ---- Special forms ---------------------------------------------------------
    auto isVectorLike = [](const Type& t) { return t.shape == Shape::Scalar || t.shape == Shape::Vector; };
    // A size of 1 must become a scalar type, not a vector of one. The shared ok flag collects
    // failures, so several conversions can be tested with one check.
    auto floatVector = [&](const TV& a, int size, bool* ok) {
        Type t = size == 1 ? Type::scalar(Base::Float) : Type::vector(Base::Float, size);
        return convert(a, t, false, loc, ok);
    };
    bool ok = true;
    if (fname == "dot" || fname == "distance" || fname == "reflect") {
        if (!isVectorLike(args[0].type) || !isVectorLike(args[1].type)) return noMatch();
        // Two vectors meet at the shorter length, while a scalar is spread to the length of the
        // other argument: dot of a float4 and a float3 works on 3 components, dot of a float3 and
        // a scalar also on 3.
        int size = std::min(args[0].type.cols, args[1].type.cols);
        if (args[0].type.shape == Shape::Scalar) size = args[1].type.cols;
        if (args[1].type.shape == Shape::Scalar) size = args[0].type.shape == Shape::Scalar ? 1 : args[0].type.cols;
        Value x = floatVector(args[0], size, &ok), y = floatVector(args[1], size, &ok);
        if (!ok) return noMatch();
        if (fname == "dot") {
            out->type = Type::scalar(Base::Float);
            out->v = b_.dot(x, y);
        } else if (fname == "distance") {
            out->type = Type::scalar(Base::Float);
            out->v = b_.length(b_.sub(x, y));
        } else {
            // Computes x - 2 * dot(x, y) * y with one mad. For x = (1, -1) and y = (0, 1), d is
            // -1, the factor is 2 and the result is (1, 1). y is used as given, without being
            // normalized.
            Value d = b_.dot(x, y);
            out->type = size == 1 ? Type::scalar(Base::Float) : Type::vector(Base::Float, size);
            out->v = b_.mad(splat(b_.mul(d, {Comp::literal(-2.0f)})[0], size), y, x);
        }
        return true;
    }
    if (fname == "length" || fname == "normalize") {
        if (!isVectorLike(args[0].type)) return noMatch();
        int size = args[0].type.cols;
        Value x = floatVector(args[0], size, &ok);
        out->type = fname == "length" || size == 1 ? Type::scalar(Base::Float) : Type::vector(Base::Float, size);
        out->v = fname == "length" ? b_.length(x) : b_.normalize(x);
        return true;
    }
    if (fname == "cross") {
        Value x = floatVector(args[0], 3, &ok), y = floatVector(args[1], 3, &ok);
        if (!ok || !isVectorLike(args[0].type) || !isVectorLike(args[1].type)) return noMatch();
        out->type = Type::vector(Base::Float, 3);
        out->v = b_.cross(x, y);
        return true;
    }
    if (fname == "mul") {
        *out = mulIntrinsic(args[0], args[1], loc);
        return true;
    }
    if (fname == "transpose") {
        const Type& t = args[0].type;
        if (!t.isNumeric()) return noMatch();
        // A scalar or vector comes back unchanged, but var is cleared so the result no longer
        // counts as an l-value.
        if (t.shape != Shape::Matrix) {
            *out = args[0];
            out->var = nullptr;
            return true;
        }
        // The components are appended, so out->v has to be empty on entry. Rows and columns trade
        // places: for a 2x3 argument, result element (i, j) is read from index j * 3 + i.
        out->type = Type::matrix(t.base, t.cols, t.rows);
        for (int i = 0; i < t.cols; ++i)
            for (int j = 0; j < t.rows; ++j) out->v.push_back(args[0].v[j * t.cols + i]);
        return true;
    }
    if (fname == "determinant") {
        const Type& t = args[0].type;
        if (t.shape != Shape::Matrix || t.rows != t.cols) return noMatch();
        const Value& m = args[0].v;
        int s = t.rows;
        auto at = [&](int r, int c) { return Value{m[r * s + c]}; };
        Value d;
        if (s == 1) d = at(0, 0);
        else if (s == 2) d = b_.sub(b_.mul(at(0, 0), at(1, 1)), b_.mul(at(0, 1), at(1, 0)));
        else if (s == 3) {
            // The 3x3 determinant is the triple product of the rows, r0 . (r1 x r2), which needs
            // one cross and one dot instead of six separate products.
            Value r0{m[0], m[1], m[2]}, r1{m[3], m[4], m[5]}, r2{m[6], m[7], m[8]};
            d = b_.dot(r0, b_.cross(r1, r2));
        } else {
            diag_.error(loc, 4532, "determinant of a 4x4 matrix cannot be mapped to this target");
            *out = errorValue();
            return true;
        }
        out->type = Type::scalar(Base::Float);
        out->v = d;
        return true;
    }
    if (fname == "any" || fname == "all") {
        const TV& a = args[0];
        if (!a.type.isNumeric()) return noMatch();
        const int c = int(a.v.size());
        Value x = a.v;
        if (fname == "all") x = b_.equal(x, L(0, c));  // any(x == 0) means not all
        // Absolute values keep components from cancelling: (1, -1) would otherwise sum to 0 and
        // any() would be false. Bool components are skipped since they are not negative.
        Value sum = a.type.base == Base::Bool && fname == "any" ? x : b_.abs(x);
        Value s = c == 1 ? sum : b_.dot(sum, L(1, c));
        // For all() the sum counts the zero components, so the answer is inverted at the end:
        // all(2, 0) compares to (0, 1), sums to 1 and becomes false.
        Value any = b_.less({Comp::literal(0.0f)}, s);
        out->type = Type::scalar(Base::Bool);
        out->v = fname == "any" ? any : b_.logicalNot(any);
        return true;
    }
    if (fname == "clip") {
        if (!m_.pixel) {
            diag_.error(loc, 4532, "clip() cannot be mapped to the vertex shader instruction set");
            *out = errorValue();
            return true;
        }
        if (!args[0].type.isNumeric()) return noMatch();
        Type t = args[0].type;
        t.base = Base::Float;
        Value x = convert(args[0], t, false, loc, &ok);
        if (x.size() > 4) x.resize(4);
        // The predicate says under which condition effects take place at this point. If it is
        // literally 0 the code cannot run and no texkill is emitted.
        Value p = effectPredicate();
        if (!p[0].isLiteral(0.0f)) {
            // Under a run-time condition the tested value becomes 0 where the condition fails;
            // texkill discards only below zero, so such pixels survive. Shorter values repeat
            // their last component to fill three lanes: (x, x, x) or (x, y, y).
            Value kill = p[0].isLit ? x : b_.select(p, x, L(0, int(x.size())));
            // texkill tests x, y and z: a fourth component gets one of its own.
            b_.emitEffect(Op::TexKill, {kill[0], kill[std::min<size_t>(1, kill.size() - 1)],
                                        kill[std::min<size_t>(2, kill.size() - 1)]});
            if (kill.size() == 4) b_.emitEffect(Op::TexKill, {kill[3], kill[3], kill[3]});
        }
        out->type = Type();
        return true;
    }
    if (fname == "sincos") {
        if (!args[0].type.isNumeric()) return noMatch();
        Type t = args[0].type;
        t.base = Base::Float;
        t.isConst = false;
        Value x = convert(args[0], t, false, loc, &ok);
        TV s, c;
        s.type = c.type = t;
        // Both results are computed before either is assigned, so a call that stores the sine back
        // into its own argument still gets the cosine of the old value.
        s.v = b_.sin(x);
        c.v = b_.cos(x);
        // var is set only for arguments that name a variable; without one there is nowhere to
        // store the result.
        if (!args[1].var || !args[2].var) {
            diag_.error(loc, 3025, "sincos needs l-values for its results");
            *out = errorValue();
            return true;
        }
        assignTo(args[1], s, loc);
        assignTo(args[2], c, loc);
        out->type = Type();
        return true;
    }
    if (fname == "lit") {
        Value nl = floatVector(args[0], 1, &ok), nh = floatVector(args[1], 1, &ok), m = floatVector(args[2], 1, &ok);
        if (!ok) return noMatch();
        Value zero{Comp::literal(0.0f)};
        Value diffuse = b_.max(nl, zero);
        // The comparisons are strict, so a first argument of exactly 0 keeps the specular term.
        // lit(0.5, 0.5, 2) gives (1, 0.5, 0.25, 1), and lit(-1, 0.5, 2) gives (1, 0, 0, 1).
        Value specular = b_.select(b_.logicalOr(b_.less(nl, zero), b_.less(nh, zero)), zero, b_.pow(nh, m));
        out->type = Type::vector(Base::Float, 4);
        out->v = {Comp::literal(1.0f), diffuse[0], specular[0], Comp::literal(1.0f)};
        return true;
    }
    if (fname == "faceforward") {
        if (!isVectorLike(args[0].type)) return noMatch();
        int size = args[0].type.cols;
        Value nv = floatVector(args[0], size, &ok), i = floatVector(args[1], size, &ok), ng = floatVector(args[2], size, &ok);
        if (!ok) return noMatch();
        // The first argument sets the size and the other two are converted to it. A dot product of
        // exactly 0 counts as not less, so the negated vector is returned.
        Value d = b_.dot(i, ng);
        Value flip = b_.less(d, {Comp::literal(0.0f)});
        out->type = args[0].type;
        out->v = b_.select(splat(flip[0], size), nv, b_.neg(nv));
        return true;
    }
    // Being in the table, these names pass the argument count check first and then get this
    // message, not one about an unknown function.
    if (fname == "ddx" || fname == "ddy" || fname == "tex2Dlod" || fname == "tex2Dgrad") {
        diag_.error(loc, 4532, "cannot map expression to " + std::string(m_.pixel ? "ps_2_0" : "vs") +
                                   " instruction set ('" + fname + "')");
        *out = errorValue();
        return true;
    }
    // Texture sampling.
    if (fname.compare(0, 3, "tex") == 0) {
        if (!m_.pixel) {
            diag_.error(loc, 4532, "cannot map expression to vs_" + std::to_string(m_.major) + "_" +
                                       std::to_string(m_.minor) + " instruction set ('" + fname + "')");
            *out = errorValue();
            return true;
        }
        if (!args[0].type.isSampler()) return noMatch();
        // Sampling needs a sampler register to name in the instruction; a sampler value made of a
        // literal or held in another register file has none.
        if (args[0].v[0].isLit || args[0].v[0].reg.file != File::Sampler) {
            diag_.error(n.kids[0]->loc, 4121, "a static sampler holds no sampler state and cannot be sampled");
            *out = errorValue();
            return true;
        }
        // Characters 3 and 4 of the name give the dimension: "tex3Dproj" yields 3, and "texCUBE"
        // matches none of the three and yields 4.
        int dim = fname.compare(3, 2, "1D") == 0 ? 1 : fname.compare(3, 2, "2D") == 0 ? 2
                  : fname.compare(3, 2, "3D") == 0 ? 3 : 4;
        int samplerDim = args[0].type.samplerDim;
        // A samplerDim of 0 accepts any function; otherwise the two must be equal, so a sampler
        // with dimension 2 is refused by tex1D.
        if (samplerDim != 0 && samplerDim != dim) return noMatch();
        bool proj = fname.find("proj") != std::string::npos;
        bool bias = fname.find("bias") != std::string::npos;
        // The projected and biased forms read the fourth coordinate as divisor or bias, so they
        // need all four components whatever the texture's dimension is.
        int size = proj || bias ? 4 : (dim == 4 ? 3 : dim);
        if (!args[1].type.isNumeric() || args[1].type.shape == Shape::Matrix) return noMatch();
        Value coords = floatVector(args[1], size, &ok);
        if (!ok) return noMatch();
        SamplerVar& s = m_.samplers[args[0].v[0].reg.id];
        // One sampler serves one kind of texture (1D and 2D count as one).
        int kind = dim == 1 ? 2 : dim;
        // Only a sampler that is not an array and has been sampled before can clash. After tex2D,
        // s.dim is 2, so a tex3D on the same sampler arrives with kind 3 and is refused.
        if (s.count == 1 && s.dim != 0 && s.dim != 1 && s.dim != kind && s.sampledDim != 0) {
            diag_.error(loc, 4560, "sampler '" + s.name + "' is used with textures of different dimensions");
            *out = errorValue();
            return true;
        }
        // The first sampling overrides the recorded dimension with the one in use. The token
        // emitter later picks the declared texture type from s.dim, so this decides the dcl.
        if (s.dim == 0 || s.dim == 1 || s.sampledDim == 0) s.dim = kind;
        s.sampledDim = kind;
        out->type = Type::vector(Base::Float, 4);
        // Passes dim, not kind: 1D and 2D are merged only for the bookkeeping above, and the
        // builder still learns which one was asked for.
        out->v = b_.texture(proj ? Op::TexProj : bias ? Op::TexBias : Op::Tex, dim, coords, args[0].v);
        return true;
    }
    return false;
}

}  // namespace detail
}  // namespace hlsl

// The language's built-in functions: the table of every function of the
// SM1-3 targets with its overloads (what each parameter takes, the result's
// type, the targets that have it) and their expansion into the builder's
// operations. The checker matches a call against the table
// (intrinsic_match.cpp); here its arguments are converted to the types it
// recorded and the call is expanded.
#include <cmath>
#include <map>

#include "intrinsic_table.h"
#include "intrinsics.h"
#include "lower.h"

namespace hlsl {
namespace detail {

// One call being expanded: its arguments converted to the parameters'
// types, and the result the expansion leaves.
struct Call {
    Lowerer& L;
    Builder& b;
    const Node& n;
    const std::string& name;
    std::vector<TV>& raw;  // the arguments as written
    std::vector<Value> v;  // converted to the parameters' types
    Type t;                // the E (or V) type
    int c = 1;             // its components
    Value r;
    bool failed = false;

    Call(Lowerer& l, const Node& node, const std::string& fname, std::vector<TV>& args)
        : L(l), b(l.b()), n(node), name(fname), raw(args) {}
    Value lit(double x) const { return splat(Comp::literal(float(x)), c); }
    Value lit(double x, int count) const { return splat(Comp::literal(float(x)), count); }
    void fail() {
        failed = true;
        r.clear();
    }
};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLog2E = 1.4426950408889634;
constexpr float kFloatMax = 3.40282347e38f;

// Whether all registers of v's components are one (an operand as it is).
bool operable(const Value& v) {
    // Lanes are not compared, because a swizzle can pick them in any order; only the register and
    // the sign must be shared. A mix of literals and register components does not qualify.
    if (allLiteral(v)) return true;
    for (const Comp& c : v)
        if (c.isLit || c.reg != v[0].reg || c.neg != v[0].neg) return false;
    return true;
}


// ---- Expansions ------------------------------------------------------------------

void xAbs(Call& k) { k.r = k.b.abs(k.v[0]); }
void xSaturate(Call& k) { k.r = k.b.saturate(k.v[0]); }
void xFrac(Call& k) { k.r = k.b.frac(k.v[0]); }
void xFloor(Call& k) { k.r = k.b.floor(k.v[0]); }
void xCeil(Call& k) { k.r = k.b.ceil(k.v[0]); }
// Halves round up, as floor(x + 0.5) does.
void xRound(Call& k) { k.r = k.b.floor(k.b.add(k.v[0], k.lit(0.5))); }
void xTrunc(Call& k) { k.r = k.L.truncate(k.v[0]); }
void xSign(Call& k) {
    const Value& x = k.v[0];
    k.r = k.b.sub(k.b.less(k.lit(0), x), k.b.less(x, k.lit(0)));
}
void xSqrt(Call& k) { k.r = k.b.sqrt(k.v[0]); }
void xRsqrt(Call& k) { k.r = k.b.rsq(k.v[0]); }
void xRcp(Call& k) { k.r = k.b.rcp(k.v[0]); }
void xExp(Call& k) { k.r = k.b.exp2(k.b.mul(k.v[0], k.lit(kLog2E))); }
void xExp2(Call& k) { k.r = k.b.exp2(k.v[0]); }
void xLog(Call& k) { k.r = k.b.mul(k.b.log2(k.v[0]), k.lit(0.6931471805599453)); }
void xLog2(Call& k) { k.r = k.b.log2(k.v[0]); }
void xLog10(Call& k) { k.r = k.b.mul(k.b.log2(k.v[0]), k.lit(0.30102999566398120)); }
void xSin(Call& k) { k.r = k.b.sin(k.v[0]); }
void xCos(Call& k) { k.r = k.b.cos(k.v[0]); }
void xTan(Call& k) { k.r = k.b.mul(k.b.sin(k.v[0]), k.b.rcp(k.b.cos(k.v[0]))); }
void xHyperbolic(Call& k) {
    const Value& x = k.v[0];
    Value ep = k.b.exp2(k.b.mul(x, k.lit(kLog2E)));
    Value en = k.b.exp2(k.b.mul(x, k.lit(-kLog2E)));
    if (k.name == "tanh") {
        // (e^x - e^-x) / (e^x + e^-x): the halves cancel.
        k.r = k.b.mul(k.b.sub(ep, en), k.b.rcp(k.b.add(ep, en)));
        return;
    }
    k.r = k.b.mul(k.name == "sinh" ? k.b.sub(ep, en) : k.b.add(ep, en), k.lit(0.5));
}
void xAtan(Call& k) { k.r = k.L.atan2(k.v[0], k.lit(1)); }
void xAtan2(Call& k) { k.r = k.L.atan2(k.v[0], k.v[1]); }
// acos(|x|) = sqrt(1 - |x|) p(|x|), p a polynomial of degree 7 (error
// below 2e-8 on [0, 1]); acos(-x) = pi - acos(x) and asin = pi/2 - acos.
void xAsinAcos(Call& k) {
    const Value& x = k.v[0];
    if (allLiteral(x)) {
        k.r = x;
        for (Comp& c : k.r) c.lit = k.name == "asin" ? std::asin(c.lit) : std::acos(c.lit);
        return;
    }
    static const double c[] = {1.5707963050, -0.2145988016, 0.0889789874, -0.0501743046,
                               0.0308918810, -0.0170881256, 0.0066700901, -0.0012624911};
    Value a = k.b.abs(x);
    Value p = k.lit(c[7]);
    for (int i = 6; i >= 0; --i) p = k.b.mad(p, a, k.lit(c[i]));
    Value r = k.b.mul(k.b.sqrt(k.b.sub(k.lit(1), a)), p);
    Value negative = k.b.less(x, k.lit(0));
    if (k.name == "acos") {
        k.r = k.b.select(negative, k.b.sub(k.lit(kPi), r), r);
    } else {
        Value pos = k.b.sub(k.lit(kPi / 2), r);
        k.r = k.b.select(negative, k.b.neg(pos), pos);
    }
}
void xDegrees(Call& k) { k.r = k.b.mul(k.v[0], k.lit(180.0 / kPi)); }
void xRadians(Call& k) { k.r = k.b.mul(k.v[0], k.lit(kPi / 180.0)); }
void xMin(Call& k) { k.r = k.b.min(k.v[0], k.v[1]); }
void xMax(Call& k) { k.r = k.b.max(k.v[0], k.v[1]); }
void xPow(Call& k) { k.r = k.b.pow(k.v[0], k.v[1]); }
void xStep(Call& k) { k.r = k.b.greaterEqual(k.v[1], k.v[0]); }
// x - y * trunc(x / y): the result takes the sign of x.
void xFmod(Call& k) {
    TV p, q;
    p.type = q.type = k.t;
    p.v = k.v[0];
    q.v = k.v[1];
    TV m = k.L.binaryValues(Operator::Mod, p, q, k.t, k.n.loc);
    if (m.error) return k.fail();
    k.r = m.v;
}
void xLdexp(Call& k) { k.r = k.b.mul(k.v[0], k.b.exp2(k.v[1])); }
void xClamp(Call& k) { k.r = k.b.min(k.b.max(k.v[0], k.v[1]), k.v[2]); }
void xLerp(Call& k) { k.r = k.b.lerp(k.v[0], k.v[1], k.v[2]); }
void xMad(Call& k) { k.r = k.b.mad(k.v[0], k.v[1], k.v[2]); }
void xSmoothstep(Call& k) {
    bool zero = false;
    Value s = k.b.saturate(k.b.div(k.b.sub(k.v[2], k.v[0]), k.b.sub(k.v[1], k.v[0]), &zero));
    if (zero) {
        k.L.diag().error(k.n.loc, 4579, "NaN and infinity literals not allowed by shader model");
        return k.fail();
    }
    k.r = k.b.mul(k.b.mul(s, s), k.b.mad(s, k.lit(-2), k.lit(3)));
}
// NaN is the one value that is neither >= 0 nor <= 0.
Value nanTest(Builder& b, const Value& x) {
    const int n = int(x.size());
    Value zero = splat(Comp::literal(0.0f), n);
    return b.logicalNot(b.max(b.greaterEqual(x, zero), b.greaterEqual(b.neg(x), zero)));
}
// Finite values are those no larger in size than the largest float.
Value finiteTest(Builder& b, const Value& x) {
    return b.greaterEqual(splat(Comp::literal(kFloatMax), int(x.size())), b.abs(x));
}
void xIsnan(Call& k) { k.r = nanTest(k.b, k.v[0]); }
void xIsfinite(Call& k) { k.r = finiteTest(k.b, k.v[0]); }
void xIsinf(Call& k) { k.r = k.b.sub(k.b.sub(k.lit(1), finiteTest(k.b, k.v[0])), nanTest(k.b, k.v[0])); }

// Stores an out argument of the E type (the checker made sure it is an
// l-value that takes it).
void storeOut(Call& k, size_t arg, const Value& value) {
    TV out;
    out.type = k.t;
    out.v = value;
    k.L.assignResult(k.raw[arg], out);
}
void xSincos(Call& k) {
    Value s = k.b.sin(k.v[0]), c = k.b.cos(k.v[0]);
    storeOut(k, 1, s);
    storeOut(k, 2, c);
}
// The whole part goes out, the signed fraction is returned.
void xModf(Call& k) {
    Value whole = k.t.isIntLike() ? k.v[0] : k.L.truncate(k.v[0]);
    storeOut(k, 1, whole);
    k.r = k.b.sub(k.v[0], whole);
}
// x = m * 2^e with 0.5 <= |m| < 1; zero gives zero for both.
void xFrexp(Call& k) {
    const Value& x = k.v[0];
    Value e = k.b.add(k.b.floor(k.b.log2(k.b.abs(x))), k.lit(1));
    Value isZero = k.b.equal(x, k.lit(0));
    e = k.b.select(isZero, k.lit(0), e);
    Value m = k.b.mul(x, k.b.exp2(k.b.neg(e)));
    storeOut(k, 1, e);
    k.r = m;
}

void xDot(Call& k) { k.r = k.b.dot(k.v[0], k.v[1]); }
void xLength(Call& k) { k.r = k.b.length(k.v[0]); }
void xDistance(Call& k) { k.r = k.b.length(k.b.sub(k.v[0], k.v[1])); }
void xNormalize(Call& k) { k.r = k.b.normalize(k.v[0]); }
void xCross(Call& k) { k.r = k.b.cross(k.v[0], k.v[1]); }
// i - 2 n dot(n, i)
void xReflect(Call& k) {
    Value d = k.b.dot(k.v[0], k.v[1]);
    k.r = k.b.mad(splat(k.b.mul(d, {Comp::literal(-2.0f)})[0], k.c), k.v[1], k.v[0]);
}
// eta i - (eta dot(n, i) + sqrt(k)) n with k = 1 - eta^2 (1 - dot(n, i)^2);
// zero where k < 0 (total internal reflection).
void xRefract(Call& k) {
    const Value &i = k.v[0], &nv = k.v[1], eta = k.v[2];
    Value d = k.b.dot(nv, i);
    Value one{Comp::literal(1.0f)};
    Value e2 = k.b.mul(eta, eta);
    Value kk = k.b.sub(one, k.b.mul(e2, k.b.sub(one, k.b.mul(d, d))));
    Value root = k.b.sqrt(k.b.max(kk, {Comp::literal(0.0f)}));
    Value f = k.b.mad(eta, d, root);
    Value v = k.b.sub(k.b.mul(splat(eta[0], k.c), i), k.b.mul(splat(f[0], k.c), nv));
    Value inside = k.b.less(kk, {Comp::literal(0.0f)});
    k.r = k.b.select(splat(inside[0], k.c), k.lit(0), v);
}
// n where dot(i, ng) < 0, -n elsewhere.
void xFaceforward(Call& k) {
    Value d = k.b.dot(k.v[1], k.v[2]);
    Value flip = k.b.less(d, {Comp::literal(0.0f)});
    k.r = k.b.select(splat(flip[0], k.c), k.v[0], k.b.neg(k.v[0]));
}
void xLit(Call& k) {
    Value nl = k.v[0], nh = k.v[1], m = k.v[2];
    Value zero{Comp::literal(0.0f)};
    Value diffuse = k.b.max(nl, zero);
    Value specular = k.b.select(k.b.logicalOr(k.b.less(nl, zero), k.b.less(nh, zero)), zero, k.b.pow(nh, m));
    k.r = {Comp::literal(1.0f), diffuse[0], specular[0], Comp::literal(1.0f)};
}
// (1, a.y b.y, a.z, b.w): the distance vector of the instruction sets.
void xDst(Call& k) {
    const Value &a = k.v[0], &bv = k.v[1];
    Value y = k.b.mul({a[1]}, {bv[1]});
    k.r = {Comp::literal(1.0f), y[0], a[2], bv[3]};
}
// The colour's bytes in the order the platform stores them (z, y, x, w).
void xColorToUbyte4(Call& k) {
    const Value& x = k.v[0];
    Value swizzled{x[2], x[1], x[0], x[3]};
    k.r = k.L.truncate(k.b.mul(swizzled, k.lit(255.001953, 4)));
}

void xMul(Call& k) {
    k.r = k.L.mulIntrinsic(k.raw[0], k.raw[1]);
}
void xTranspose(Call& k) {
    const Type& t = k.raw[0].type;
    if (t.shape != Shape::Matrix) {
        k.r = k.raw[0].v;
        return;
    }
    for (int i = 0; i < t.cols; ++i)
        for (int j = 0; j < t.rows; ++j) k.r.push_back(k.raw[0].v[size_t(j * t.cols + i)]);
}
// By cofactors along the first row; the 3x3 minors as a triple product.
Value determinantOf(Builder& b, const Value& m, int s) {
    auto at = [&](int r, int c) { return Value{m[size_t(r * s + c)]}; };
    if (s == 1) return at(0, 0);
    if (s == 2) return b.sub(b.mul(at(0, 0), at(1, 1)), b.mul(at(0, 1), at(1, 0)));
    if (s == 3) {
        Value r0{m[0], m[1], m[2]}, r1{m[3], m[4], m[5]}, r2{m[6], m[7], m[8]};
        return b.dot(r0, b.cross(r1, r2));
    }
    // 4x4: the 2x2 minors of the lower two rows, shared by the 3x3 cofactors.
    auto minor2 = [&](int c0, int c1) {
        return b.sub(b.mul(at(2, c0), at(3, c1)), b.mul(at(2, c1), at(3, c0)));
    };
    Value m01 = minor2(0, 1), m02 = minor2(0, 2), m03 = minor2(0, 3), m12 = minor2(1, 2), m13 = minor2(1, 3),
          m23 = minor2(2, 3);
    auto cof = [&](int a, int c, int d, const Value& mcd, const Value& mad, const Value& mac) {
        // det of rows 1..3 over columns (a, c, d) expanded along row 1.
        return b.add(b.sub(b.mul(at(1, a), mcd), b.mul(at(1, c), mad)), b.mul(at(1, d), mac));
    };
    Value c0 = cof(1, 2, 3, m23, m13, m12);
    Value c1 = cof(0, 2, 3, m23, m03, m02);
    Value c2 = cof(0, 1, 3, m13, m03, m01);
    Value c3 = cof(0, 1, 2, m12, m02, m01);
    Value row{m[0], m[1], m[2], m[3]};
    Value cofs{c0[0], b.neg(c1)[0], c2[0], b.neg(c3)[0]};
    return b.dot(row, cofs);
}
void xDeterminant(Call& k) { k.r = determinantOf(k.b, k.v[0], k.raw[0].type.rows); }
void xAnyAll(Call& k) {
    const TV& a = k.raw[0];
    const int c = int(a.v.size());
    Value x = a.v;
    const bool all = k.name == "all";
    if (all) x = k.b.equal(x, k.lit(0, c));  // all(x) is !any(x == 0)
    Value sum = a.type.base == Base::Bool && !all ? x : k.b.abs(x);
    Value s = c == 1 ? sum : k.b.dot(sum, k.lit(1, c));
    Value any = k.b.less({Comp::literal(0.0f)}, s);
    k.r = all ? k.b.logicalNot(any) : any;
}
void xClip(Call& k) {
    Type t = k.raw[0].type;
    t.base = Base::Float;
    Value x = k.L.convert(k.raw[0], t);
    if (x.size() > 4) x.resize(4);
    Value p = k.L.effectPredicate();
    if (p[0].isLiteral(0.0f)) return;
    Value kill = p[0].isLit ? x : k.b.select(p, x, k.lit(0, int(x.size())));
    // texkill tests x, y and z: a fourth component gets one of its own.
    k.b.emitEffect(Op::TexKill, {kill[0], kill[std::min<size_t>(1, kill.size() - 1)],
                                 kill[std::min<size_t>(2, kill.size() - 1)]});
    if (kill.size() == 4) k.b.emitEffect(Op::TexKill, {kill[3], kill[3], kill[3]});
}

// Sampling: the dimension from the name, the form from its suffix.
void xTexture(Call& k) {
    const std::string& f = k.name;
    const Value& sampler = k.raw[0].v;
    if (sampler[0].isLit || sampler[0].reg.file != File::Sampler) {
        k.L.diag().error(k.n.kids[0]->loc, 4121, "a static sampler holds no sampler state and cannot be sampled");
        return k.fail();
    }
    const int dim = f.compare(3, 2, "1D") == 0 ? 1 : f.compare(3, 2, "2D") == 0 ? 2 : f.compare(3, 2, "3D") == 0 ? 3 : 4;
    const bool proj = f.find("proj") != std::string::npos;
    const bool bias = f.find("bias") != std::string::npos;
    SamplerVar& s = k.L.module().samplers[sampler[0].reg.id];
    // One sampler serves one kind of texture (1D and 2D count as one).
    const int kind = dim == 1 ? 2 : dim;
    if (s.count == 1 && s.dim != 0 && s.dim != 1 && s.dim != kind && s.sampledDim != 0) {
        k.L.diag().error(k.n.loc, 4560, "sampler '" + s.name + "' is used with textures of different dimensions");
        return k.fail();
    }
    if (s.dim == 0 || s.dim == 1 || s.sampledDim == 0) s.dim = kind;
    s.sampledDim = kind;
    k.r = k.b.texture(proj ? Op::TexProj : bias ? Op::TexBias : Op::Tex, dim, k.v[1], sampler);
}

// The gradient instructions (ps_2_a): ddx and ddy are dsx and dsy, fwidth
// |ddx| + |ddy|.
void xDdx(Call& k) { k.r = k.b.screenStep(Op::Dsx, k.v[0]); }
void xDdy(Call& k) { k.r = k.b.screenStep(Op::Dsy, k.v[0]); }
void xFwidth(Call& k) {
    k.r = k.b.add(k.b.abs(k.b.screenStep(Op::Dsx, k.v[0])), k.b.abs(k.b.screenStep(Op::Dsy, k.v[0])));
}

// tex*grad(s, t, ddx, ddy) and tex*(s, t, ddx, ddy): texldd. A 1D lookup's
// gradients have no step in v.
void xTextureGrad(Call& k) {
    const std::string& f = k.name;
    const Value& sampler = k.raw[0].v;
    if (sampler[0].isLit || sampler[0].reg.file != File::Sampler) {
        k.L.diag().error(k.n.kids[0]->loc, 4121, "a static sampler holds no sampler state and cannot be sampled");
        return k.fail();
    }
    const int dim = f.compare(3, 2, "1D") == 0 ? 1 : f.compare(3, 2, "2D") == 0 ? 2 : f.compare(3, 2, "3D") == 0 ? 3 : 4;
    SamplerVar& s = k.L.module().samplers[sampler[0].reg.id];
    const int kind = dim == 1 ? 2 : dim;
    if (s.count == 1 && s.dim != 0 && s.dim != 1 && s.dim != kind && s.sampledDim != 0) {
        k.L.diag().error(k.n.loc, 4560, "sampler '" + s.name + "' is used with textures of different dimensions");
        return k.fail();
    }
    if (s.dim == 0 || s.dim == 1 || s.sampledDim == 0) s.dim = kind;
    s.sampledDim = kind;
    Value dx = k.v[2], dy = k.v[3];
    if (dim == 1) {
        dx = {dx[0], Comp::literal(0.0f)};
        dy = {dy[0], Comp::literal(0.0f)};
    }
    k.r = k.b.textureGrad(dim, k.v[1], sampler, dx, dy);
}

// ---- The table -----------------------------------------------------------------------

}  // namespace

const std::vector<Intrinsic>& table() {
    static const std::vector<Intrinsic> t = [] {
        using B = Bases;
        std::vector<Intrinsic> v = {
            // Element-wise, one argument.
            {"abs", {P::E}, kAll, B::Numeric, R::E, xAbs},
            {"saturate", {P::E}, kAll, B::Float, R::E, xSaturate},
            {"frac", {P::E}, kAll, B::Float, R::E, xFrac},
            {"floor", {P::E}, kAll, B::Float, R::E, xFloor},
            {"ceil", {P::E}, kAll, B::Float, R::E, xCeil},
            {"round", {P::E}, kAll, B::Float, R::E, xRound},
            {"trunc", {P::E}, kAll, B::Float, R::E, xTrunc},
            {"sign", {P::E}, kAll, B::Numeric, R::EInt, xSign},
            {"sqrt", {P::E}, kAll, B::Float, R::E, xSqrt},
            {"rsqrt", {P::E}, kAll, B::Float, R::E, xRsqrt},
            {"rcp", {P::E}, kAll, B::Float, R::E, xRcp},
            {"exp", {P::E}, kAll, B::Float, R::E, xExp},
            {"exp2", {P::E}, kAll, B::Float, R::E, xExp2},
            {"log", {P::E}, kAll, B::Float, R::E, xLog},
            {"log2", {P::E}, kAll, B::Float, R::E, xLog2},
            {"log10", {P::E}, kAll, B::Float, R::E, xLog10},
            {"sin", {P::E}, kAll, B::Float, R::E, xSin},
            {"cos", {P::E}, kAll, B::Float, R::E, xCos},
            {"tan", {P::E}, kAll, B::Float, R::E, xTan},
            {"sinh", {P::E}, kAll, B::Float, R::E, xHyperbolic},
            {"cosh", {P::E}, kAll, B::Float, R::E, xHyperbolic},
            {"tanh", {P::E}, kAll, B::Float, R::E, xHyperbolic},
            {"asin", {P::E}, kAll, B::Float, R::E, xAsinAcos},
            {"acos", {P::E}, kAll, B::Float, R::E, xAsinAcos},
            {"atan", {P::E}, kAll, B::Float, R::E, xAtan},
            {"degrees", {P::E}, kAll, B::Float, R::E, xDegrees},
            {"radians", {P::E}, kAll, B::Float, R::E, xRadians},
            {"isnan", {P::E}, kAll, B::Float, R::EBool, xIsnan},
            {"isinf", {P::E}, kAll, B::Float, R::EBool, xIsinf},
            {"isfinite", {P::E}, kAll, B::Float, R::EBool, xIsfinite},
            // Element-wise, two and three arguments.
            {"atan2", {P::E, P::E}, kAll, B::Float, R::E, xAtan2},
            {"min", {P::E, P::E}, kAll, B::Numeric, R::E, xMin},
            {"max", {P::E, P::E}, kAll, B::Numeric, R::E, xMax},
            {"pow", {P::E, P::E}, kAll, B::Float, R::E, xPow},
            {"step", {P::E, P::E}, kAll, B::Float, R::E, xStep},
            {"fmod", {P::E, P::E}, kAll, B::Float, R::E, xFmod},
            {"ldexp", {P::E, P::E}, kAll, B::Float, R::E, xLdexp},
            {"clamp", {P::E, P::E, P::E}, kAll, B::Numeric, R::E, xClamp},
            {"lerp", {P::E, P::E, P::E}, kAll, B::Float, R::E, xLerp},
            {"mad", {P::E, P::E, P::E}, kAll, B::Numeric, R::E, xMad},
            {"smoothstep", {P::E, P::E, P::E}, kAll, B::Float, R::E, xSmoothstep},
            // Element-wise with results through out parameters.
            {"sincos", {P::E, P::OutE, P::OutE}, kAll, B::Float, R::Void, xSincos},
            {"modf", {P::E, P::OutE}, kAll, B::Numeric, R::E, xModf},
            {"frexp", {P::E, P::OutE}, kVs20 | kPs20, B::Float, R::E, xFrexp, "vs_2_0"},
            // Vectors.
            {"dot", {P::V, P::V}, kAll, B::Numeric, R::Scalar, xDot},
            {"length", {P::V}, kAll, B::Float, R::Scalar, xLength},
            {"distance", {P::V, P::V}, kAll, B::Float, R::Scalar, xDistance},
            {"normalize", {P::V}, kAll, B::Float, R::V, xNormalize},
            {"reflect", {P::V, P::V}, kAll, B::Float, R::V, xReflect},
            {"refract", {P::V, P::V, P::F1}, kAll, B::Float, R::V, xRefract},
            {"faceforward", {P::V, P::V, P::V}, kAll, B::Float, R::V, xFaceforward},
            {"cross", {P::F3, P::F3}, kAll, B::Float, R::Custom, xCross},
            {"lit", {P::F1, P::F1, P::F1}, kAll, B::Float, R::F4, xLit},
            {"dst", {P::F4, P::F4}, kAll, B::Float, R::F4, xDst},
            {"D3DCOLORtoUBYTE4", {P::F4}, kAll, B::Float, R::I4, xColorToUbyte4},
            // Matrices and whole values.
            {"mul", {P::N, P::N}, kAll, B::Numeric, R::Custom, xMul},
            {"transpose", {P::N}, kAll, B::Numeric, R::Custom, xTranspose},
            {"determinant", {P::M}, kAll, B::Float, R::Scalar, xDeterminant},
            {"any", {P::N}, kAll, B::Numeric, R::Bool, xAnyAll},
            {"all", {P::N}, kAll, B::Numeric, R::Bool, xAnyAll},
            {"clip", {P::N}, kPs20, B::Float, R::Void, xClip, "ps_1_1"},
            // Not in these instruction sets.
            // ps_2_a alone among these targets (see gradientTarget).
            {"ddx", {P::E}, kNone, B::Float, R::E, xDdx, "ps_2_x"},
            {"ddy", {P::E}, kNone, B::Float, R::E, xDdy, "ps_2_x"},
            {"fwidth", {P::E}, kNone, B::Float, R::E, xFwidth, "ps_2_x"},
            {"noise", {P::V}, kNone, B::Float, R::Scalar, nullptr, "tx_1_0"},
            {"ddx_coarse", {P::E}, kNone, B::Float, R::E, nullptr, "ps_5_0"},
            {"ddx_fine", {P::E}, kNone, B::Float, R::E, nullptr, "ps_5_0"},
            {"ddy_coarse", {P::E}, kNone, B::Float, R::E, nullptr, "ps_5_0"},
            {"ddy_fine", {P::E}, kNone, B::Float, R::E, nullptr, "ps_5_0"},
            // The bit-level functions of the integer targets.
            {"asfloat", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 4"},
            {"asint", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 4"},
            {"asuint", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 4"},
            {"countbits", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 5"},
            {"firstbithigh", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 5"},
            {"firstbitlow", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 5"},
            {"reversebits", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 5"},
            {"f16tof32", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 5"},
            {"f32tof16", {P::E}, kNone, B::Float, R::E, nullptr, "shader model 5"},
            {"fma", {P::E, P::E, P::E}, kNone, B::Float, R::E, nullptr, "shader model 5"},
        };
        // The sampling families: plain and proj/bias on ps_2_0; explicit
        // gradients from ps_2_x, levels from the 3_0 profiles.
        struct Family {
            const char* dim;
            P sampler;
            P coord;
        };
        const Family families[] = {{"1D", P::S1, P::F1}, {"2D", P::S2, P::F2}, {"3D", P::S3, P::F3}, {"CUBE", P::SC, P::F3}};
        for (const Family& f : families) {
            const std::string base = std::string("tex") + f.dim;
            v.push_back({base, {f.sampler, f.coord}, kPs20, B::Float, R::F4, xTexture, "ps_1_1"});
            v.push_back({base, {f.sampler, f.coord, f.coord, f.coord}, kNone, B::Float, R::F4, xTextureGrad, "ps_2_x"});
            v.push_back({base + "proj", {f.sampler, P::F4}, kPs20, B::Float, R::F4, xTexture, "ps_2_0"});
            v.push_back({base + "bias", {f.sampler, P::F4}, kPs20, B::Float, R::F4, xTexture, "ps_2_0"});
            v.push_back({base + "grad", {f.sampler, f.coord, f.coord, f.coord}, kNone, B::Float, R::F4, xTextureGrad, "ps_2_x"});
            v.push_back({base + "lod", {f.sampler, P::F4}, kNone, B::Float, R::F4, nullptr, "vs_3_0 and ps_3_0"});
        }
        return v;
    }();
    return t;
}

namespace {

// The profile's name and its bit in Targets.
std::string profileName(const Module& m) { return m.profile; }
uint8_t profileBit(const Module& m) { return targetBit(m.pixel, m.major); }

}  // namespace

// atan2(y, x) by an odd polynomial of degree 9 for atan on [0, 1] (error
// below 1e-5), extended to all quadrants; atan is built on it.
Value Lowerer::atan2(const Value& y, const Value& x) {
    const int n = int(x.size());
    auto L = [n](double v) { return splat(Comp::literal(float(v)), n); };
    if (allLiteral(x) && allLiteral(y)) {
        Value r = x;
        for (int k = 0; k < n; ++k) r[size_t(k)].lit = std::atan2(y[size_t(k)].lit, x[size_t(k)].lit);
        return r;
    }
    Value ax = b_.abs(x), ay = b_.abs(y);
    Value big = b_.max(ax, ay), small = b_.min(ax, ay);
    // A tiny floor keeps atan2(0, 0) at 0 rather than a NaN.
    Value t = b_.mul(small, b_.rcp(b_.max(big, L(1e-30))));
    Value t2 = b_.mul(t, t);
    static const double c[] = {0.9998660, -0.3302995, 0.1801410, -0.0851330, 0.0208351};
    Value p = L(c[4]);
    for (int i = 3; i >= 0; --i) p = b_.mad(p, t2, L(c[i]));
    Value a = b_.mul(p, t);
    a = b_.select(b_.less(ax, ay), b_.sub(L(kPi / 2), a), a);
    a = b_.select(b_.less(x, L(0)), b_.sub(L(kPi), a), a);
    return b_.select(b_.less(y, L(0)), b_.neg(a), a);
}

// mul() in all its forms: a vector on the left is a row, on the right a
// column. Each result component is a dot product; when the matrix's rows
// (or columns) are not single registers, the product is built from its
// columns (or rows) with mad instead, as column-major uniforms need.
Value Lowerer::mulIntrinsic(const TV& a, const TV& bb) {
    const Type& x = a.type;
    const Type& y = bb.type;
    if (x.shape == Shape::Scalar || y.shape == Shape::Scalar) {
        const TV& s = x.shape == Shape::Scalar ? a : bb;
        const TV& o = x.shape == Shape::Scalar ? bb : a;
        return b_.mul(splat(s.v[0], int(o.v.size())), o.v);
    }
    // As matrices: A is R x K, B is K x C.
    int R = x.shape == Shape::Matrix ? x.rows : 1;
    int K1 = x.shape == Shape::Matrix ? x.cols : x.cols;
    int K2 = y.shape == Shape::Matrix ? y.rows : y.cols;
    int C = y.shape == Shape::Matrix ? y.cols : 1;
    int K = std::min(K1, K2);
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
            for (int k = 1; k < K; ++k) acc = b_.mad(cols[k], splat(bb.v[k], R), acc);
            out = acc;
        }
    }
    return out;
}

bool Lowerer::intrinsic(const Node& n, std::vector<TV>& args, TV* out) {
    const std::vector<Intrinsic>& all = table();
    if (n.intrinsic < 0 || size_t(n.intrinsic) >= all.size()) return false;
    const Intrinsic* e = &all[size_t(n.intrinsic)];
    const std::string& fname = n.text;
    // The functions that need gradient instructions: ps_2_a has them (its
    // any swizzle tells it from ps_2_b), ps_2_0 and ps_2_b do not.
    const bool gradients = e->needs && std::string(e->needs) == "ps_2_x";
    const bool gradientTarget = m_.pixel && m_.extended && m_.anySwizzle;
    if (!((e->targets & profileBit(m_)) || (gradients && gradientTarget)) || !e->expand) {
        std::string needs = e->needs ? e->needs : "another target";
        if (m_.extended && needs == "ps_2_x") needs = "ps_2_a";
        diag_.error(n.loc, 4532, "cannot map expression to " + profileName(m_) + " instruction set ('" + fname +
                                     "' needs " + needs + ")");
        *out = errorValue();
        return true;
    }
    Call k(*this, n, fname, args);
    k.t = n.operandType;
    k.c = k.t.components();
    for (size_t i = 0; i < args.size(); ++i) {
        if (e->params[i] == P::OutE || i >= n.argTypes.size() || n.argTypes[i].isVoid()) {
            k.v.push_back(args[i].v);  // out parameters, samplers and whole values
            continue;
        }
        k.v.push_back(convert(args[i], n.argTypes[i]));
    }
    b_.loc = n.loc;
    e->expand(k);
    if (k.failed) {
        *out = errorValue();
        return true;
    }
    out->type = n.valueType;
    out->v = k.r;
    return true;
}

}  // namespace detail
}  // namespace hlsl

// Matching a call of a built-in function against the table: the first
// overload whose parameters take the arguments, the type its element-wise
// and vector parameters share, what each argument converts to and the type
// of the result.
#include <algorithm>

#include "intrinsic_table.h"
#include "intrinsics.h"

namespace hlsl {

namespace detail {
namespace {

bool isVectorLike(const Type& t) { return t.shape == Shape::Scalar || t.shape == Shape::Vector; }

int samplerDimOf(P p) { return p == P::S1 ? 1 : p == P::S2 ? 2 : p == P::S3 ? 3 : 4; }

// Whether an argument can be passed to a parameter of the given kind
// (types only: conversions are checked when the arguments are converted).
bool accepts(P p, const Type& t) {
    switch (p) {
    case P::E:
    case P::OutE:
    case P::N:
        return t.isNumeric();
    case P::V:
        return isVectorLike(t);
    case P::F1:
    case P::F2:
    case P::F3:
    case P::F4: {
        const int want = int(p) - int(P::F1) + 1;
        return isVectorLike(t) && (t.shape == Shape::Scalar || t.cols >= want);
    }
    case P::M:
        return t.shape == Shape::Matrix && t.rows == t.cols;
    case P::S1:
    case P::S2:
    case P::S3:
    case P::SC:
        return t.isSampler() && (t.samplerDim == 0 || t.samplerDim == samplerDimOf(p));
    }
    return false;
}

// The base of a result from its arguments': float wins, then half; integer
// arguments stay integers only for functions defined on them.
Base resultBase(const std::vector<const Type*>& args, Bases bases) {
    bool anyFloat = false, anyHalf = false;
    for (const Type* a : args) {
        if (a->base == Base::Float || a->base == Base::Double) anyFloat = true;
        if (a->base == Base::Half) anyHalf = true;
    }
    if (anyFloat) return Base::Float;
    if (anyHalf) return Base::Half;
    return bases == Bases::Numeric ? Base::Int : Base::Float;
}

}  // namespace
}  // namespace detail

uint8_t targetBit(bool pixel, int major) { return pixel ? detail::kPs20 : major == 1 ? detail::kVs11 : detail::kVs20; }

bool matchIntrinsic(const std::string& fname, const std::vector<Type>& args, uint8_t target, const SourceLoc& loc,
                    Diagnostics& diag, IntrinsicMatch* out, bool* ok) {
    using namespace detail;
    *ok = true;
    const std::vector<Intrinsic>& all = table();
    bool named = false;
    // The overload: the first whose parameters take the arguments.
    const Intrinsic* e = nullptr;
    for (const Intrinsic& c : all) {
        if (c.name != fname) continue;
        named = true;
        if (e || c.params.size() != args.size()) continue;
        bool fits = true;
        for (size_t i = 0; i < args.size() && fits; ++i) fits = accepts(c.params[i], args[i]);
        if (fits) e = &c;
    }
    if (!named) return false;
    if (!e) {
        diag.error(loc, 3013, "'" + fname + "': no matching " + std::to_string(args.size()) +
                                  " parameter intrinsic function");
        *ok = false;
        return true;
    }
    out->entry = int(e - all.data());
    out->available = (e->targets & target) && e->expand;
    // A function the target lacks is reported where it is lowered; its
    // arguments are typed all the same, without warnings.
    const bool quiet = !out->available;
    // The shared types: E parameters join as operands of an arithmetic
    // operator do; V parameters share the shortest vector's length.
    std::vector<const Type*> typed;
    bool haveE = false, haveV = false, mixed = false;
    Type joined;
    int vlen = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        P p = e->params[i];
        if (p == P::E) {
            // Scalars broadcast; vectors join vectors and matrices matrices,
            // each at the smallest size among them.
            const Type& at = args[i];
            if (at.shape == Shape::Scalar) {
                if (!haveE) joined = at;
            } else if (!haveE || joined.shape == Shape::Scalar) {
                joined = at;
            } else if (at.shape != joined.shape) {
                mixed = true;
            } else {
                joined.rows = std::min(joined.rows, at.rows);
                joined.cols = std::min(joined.cols, at.cols);
            }
            haveE = true;
        } else if (p == P::V) {
            int len = args[i].isSingle() ? 0 : args[i].cols;
            if (len > 0) {
                if (vlen > 0 && len != vlen && !quiet) diag.warning(loc, 3206, "implicit truncation of vector type");
                vlen = vlen == 0 ? len : std::min(vlen, len);
            }
            haveV = true;
        }
        if (p == P::E || p == P::V || p == P::N || p == P::M) typed.push_back(&args[i]);
    }
    if (mixed) {
        if (quiet) return true;
        diag.error(loc, 3013, "'" + fname + "': no matching " + std::to_string(args.size()) +
                                  " parameter intrinsic function (vectors and matrices do not mix)");
        *ok = false;
        return true;
    }
    const Base base = resultBase(typed, e->bases);
    Type& t = out->shared;
    if (haveE) {
        t = joined;
        t.base = base;
    } else if (haveV) {
        t = vlen == 0 ? Type::scalar(base) : Type::vector(base, vlen);
    } else {
        t = Type::scalar(base);
    }
    t.isConst = false;
    t.majority = Majority::Default;
    for (size_t i = 0; i < args.size(); ++i) {
        P p = e->params[i];
        Type to;
        ArgUse use = ArgUse::Convert;
        switch (p) {
        case P::E:
        case P::V:
            to = t;
            break;
        case P::F1:
        case P::F2:
        case P::F3:
        case P::F4: {
            const int size = int(p) - int(P::F1) + 1;
            to = size == 1 ? Type::scalar(Base::Float) : Type::vector(Base::Float, size);
            break;
        }
        case P::M:
            to = args[i];
            to.base = Base::Float;
            to.isConst = false;
            to.majority = Majority::Default;
            break;
        case P::OutE:
            use = ArgUse::Out;
            to = t;
            break;
        default:
            use = ArgUse::AsIs;  // samplers and whole values
        }
        out->uses.push_back(use);
        out->argTypes.push_back(to);
    }
    switch (e->result) {
    case R::E:
    case R::V:
        out->result = t;
        break;
    case R::EInt:
        out->result = t;
        out->result.base = Base::Int;
        break;
    case R::EBool:
        out->result = t;
        out->result.base = Base::Bool;
        break;
    case R::Scalar:
        out->result = Type::scalar(base);
        break;
    case R::Bool:
        out->result = Type::scalar(Base::Bool);
        break;
    case R::F4:
        out->result = Type::vector(Base::Float, 4);
        break;
    case R::I4:
        out->result = Type::vector(Base::Int, 4);
        break;
    case R::Custom:
        // cross; mul and transpose are typed by the checker.
        out->result = Type::vector(Base::Float, 3);
        out->custom = fname != "cross";
        break;
    case R::Void:
        out->result = Type();
        break;
    }
    return true;
}

}  // namespace hlsl

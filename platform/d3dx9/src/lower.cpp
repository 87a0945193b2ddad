// Lowering's frame: the run over the program (globals, then the entry
// point), scopes and variables, and the state of control flow that
// flattened branches, early exits and guarded stores share.
//
// The rest of the lowerer, by what it lowers:
//   lower_entry.cpp   globals and uniforms, the entry point's inputs and outputs
//   lower_stmt.cpp    statements: declarations, flattened if and switch, return
//   lower_loops.cpp   loops: unrolled, or kept as rep on vs_2_0
//   lower_expr.cpp    expressions: names, members, indexing, operators, conversions
//   lower_calls.cpp   calls: inlining user functions, texture methods
//   intrinsics.cpp    the expansion of built-in functions
#include "lower.h"

#include <algorithm>

namespace hlsl {

namespace detail {

// ---- Scopes ------------------------------------------------------------------

Var* Lowerer::lookup(const std::string& name) {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return f->second.get();
    }
    return nullptr;
}

Var* Lowerer::declare(const std::string& name, const Type& t, const SourceLoc& loc) {
    auto& scope = scopes_.back();
    auto v = std::make_shared<Var>();
    v->name = name;
    v->type = t;
    v->loc = loc;
    v->value = zeros(t);
    scope[name] = v;
    mutableVars_.push_back(v.get());
    return v.get();
}

void Lowerer::popScope() {
    for (auto& entry : scopes_.back()) {
        auto it = std::find(mutableVars_.begin(), mutableVars_.end(), entry.second.get());
        if (it != mutableVars_.end()) mutableVars_.erase(it);
    }
    scopes_.pop_back();
}

std::vector<Lowerer::Saved> Lowerer::snapshot() {
    std::vector<Saved> s;
    s.reserve(mutableVars_.size());
    for (Var* v : mutableVars_) s.push_back({v, v->value, v->shadow, v->divergedBy});
    return s;
}

void Lowerer::restore(const std::vector<Saved>& s) {
    for (const Saved& e : s) {
        e.var->value = e.value;
        e.var->shadow = e.shadow;
        e.var->divergedBy = e.divergedBy;
    }
}

Var* Lowerer::newFlag(const char* name) {
    flagStorage_.push_back(std::make_unique<Var>());
    Var* f = flagStorage_.back().get();
    f->name = name;
    f->type = Type::scalar(Base::Bool);
    f->value = {Comp::literal(0.0f)};
    return f;
}

// The condition under which the current code runs, as far as early returns,
// break and continue are concerned: 1 when none of them may have happened.
Value Lowerer::guard() {
    Value g{Comp::literal(1.0f)};
    for (Var* f : guardFlags_) {
        if (f->value[0].isLiteral(0.0f)) continue;
        if (f->value[0].isLit) return {Comp::literal(0.0f)};
        g = b_.logicalAnd(g, b_.logicalNot(f->value));
    }
    return g;
}

// When an exit flag is dropped (a loop ends, an iteration ends, a call
// returns), the paths on which it was set become ordinary paths: there the
// real value is right, so the shadow takes it.
void Lowerer::settleShadows(const Var* flag) {
    if (flag->value[0].isLiteral(0.0f)) return;
    for (Var* v : mutableVars_) {
        auto it = std::find(v->divergedBy.begin(), v->divergedBy.end(), flag);
        if (v->shadow.empty() || it == v->divergedBy.end()) continue;
        v->divergedBy.erase(it);
        v->shadow = b_.select(flag->value, v->value, v->shadow);
        if (v->shadow == v->value) {
            v->shadow.clear();
            v->divergedBy.clear();
        }
    }
}

bool Lowerer::guardIsOne() const {
    for (const Var* f : guardFlags_)
        if (!f->value[0].isLiteral(0.0f)) return false;
    return true;
}

bool Lowerer::deadCode() {
    for (Var* f : guardFlags_)
        if (f->value[0].isLit && f->value[0].lit != 0.0f) return true;
    return false;
}

void Lowerer::setFlag(Var* flag) {
    Value g = guard();
    flag->value = b_.select(g, {Comp::literal(1.0f)}, flag->value);
}

void Lowerer::store(Var* var, const std::vector<int>& comps, const Value& v) {
    Value g = guard();
    bool hadShadow = !var->shadow.empty();
    if (!g[0].isLit && !hadShadow) var->shadow = var->value;
    if (!g[0].isLit)
        for (const Var* f : guardFlags_)
            if (!f->value[0].isLit &&
                std::find(var->divergedBy.begin(), var->divergedBy.end(), f) == var->divergedBy.end())
                var->divergedBy.push_back(f);
    if (!var->shadow.empty())
        for (size_t k = 0; k < comps.size(); ++k) var->shadow[comps[k]] = v[k];
    if (g[0].isLiteral(0.0f)) return;
    Value old, now;
    for (size_t k = 0; k < comps.size(); ++k) old.push_back(var->value[comps[k]]);
    now = g[0].isLit ? v : b_.select(g, v, old);
    for (size_t k = 0; k < comps.size(); ++k) var->value[comps[k]] = now[k];
    if (var->shadow == var->value) {
        var->shadow.clear();
        var->divergedBy.clear();
    }
}

Value Lowerer::effectPredicate() { return b_.logicalAnd(effect_, guard()); }

void Lowerer::discardIf(const Value& cond) {
    Value p = b_.logicalAnd(effectPredicate(), cond);
    if (p[0].isLiteral(0.0f)) return;
    // texkill rejects the pixel when a component is negative.
    b_.emitEffect(Op::TexKill, b_.neg(p));
}

bool Lowerer::run() {
    scopes_.emplace_back();
    // Initialisers of globals run as if in a function of their own.
    frames_.push_back({nullptr, nullptr, newFlag("returned")});
    declareGlobals();
    frames_.pop_back();
    if (diag_.failed()) return false;
    const Function* entry = nullptr;
    for (const auto& f : prog_.functions)
        if (f->name == opt_.entry && f->body) entry = f.get();
    if (!entry) {
        bool declared = false;
        for (const auto& f : prog_.functions)
            if (f->name == opt_.entry) declared = true;
        SourceLoc loc;
        diag_.error(loc, 3501, "'" + opt_.entry + "': entrypoint not found" + (declared ? " (no body)" : ""));
        return false;
    }
    return lowerEntry(*entry) && !diag_.failed();
}

}  // namespace detail

bool lower(const Program& prog, const LowerOptions& options, Module& m, Diagnostics& diag) {
    detail::Lowerer l(prog, options, m, diag);
    return l.run();
}

}  // namespace hlsl

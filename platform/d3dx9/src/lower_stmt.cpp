// Lowering of statements: blocks, declarations and their initialisers,
// break, continue, discard and return as exit flags, and if and switch
// flattened into selects (loops are in lower_loops.cpp).
#include <algorithm>
#include <cmath>
#include <functional>

#include "lower.h"

namespace hlsl {
namespace detail {

namespace {

constexpr size_t kMaxInstructions = 200000;

}  // namespace

// ---- Statements --------------------------------------------------------------------

void Lowerer::block(const Node& n, bool scope) {
    if (scope) pushScope();
    for (const auto& s : n.kids) {
        if (aborted_ || diag_.tooMany()) break;
        // Nothing after an unconditional return, break or continue runs.
        if (deadCode()) break;
        if (s) statement(*s);
    }
    if (scope) popScope();
}

void Lowerer::statement(const Node& n) {
    if (m_.code.size() > kMaxInstructions) {
        if (!aborted_) diag_.error(n.loc, 5608, "program too large: more than 200000 instructions generated");
        aborted_ = true;
        return;
    }
    b_.loc = n.loc;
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
        // The checker saw to it that there is a loop (or switch) to leave.
        if (loops_.empty() || (n.kind == NK::Continue && !loops_.back().continued)) return;
        setFlag(n.kind == NK::Break ? loops_.back().broken : loops_.back().continued);
        return;
    case NK::Discard:
        if (!m_.pixel) {
            diag_.error(n.loc, 3077, "discard is allowed in pixel shaders only");
            return;
        }
        discardIf({Comp::literal(1.0f)});
        return;
    case NK::Empty:
        return;
    default:
        expr(n);
        return;
    }
}

void Lowerer::varDecl(const Node& n) {
    for (const auto& d : n.decls) {
        b_.loc = d->loc;
        Value init;
        bool ok = true;
        if (d->init) init = initializerValue(*d->init, d->type, &ok);
        Var* v = declare(d->name, d->type, d->loc);
        v->isConst = (d->qualifiers & Q_CONST) != 0;
        if (d->init && ok) v->value = init;
    }
}

Value Lowerer::initializerValue(const Node& init, const Type& t, bool* ok) {
    if (init.kind != NK::InitList) {
        TV v = expr(init);
        if (v.error) {
            *ok = false;
            return zeros(t);
        }
        return convert(v, t);
    }
    // A brace list: its scalars, flattened in order, fill the components.
    std::vector<TV> parts;
    std::function<void(const Node&)> collect = [&](const Node& n) {
        if (n.kind == NK::InitList) {
            for (const auto& k : n.kids) collect(*k);
        } else {
            parts.push_back(expr(n));
        }
    };
    collect(init);
    Value flat;
    for (const TV& p : parts) {
        if (p.error) {
            *ok = false;
            return zeros(t);
        }
        flat.insert(flat.end(), p.v.begin(), p.v.end());
    }
    if (int(flat.size()) != t.components()) {
        *ok = false;
        return zeros(t);
    }
    // Convert each component to the base type of the component it fills.
    std::vector<Base> bases;
    componentBases(t, bases);
    for (size_t k = 0; k < flat.size() && k < bases.size(); ++k) {
        if (bases[k] == Base::Int || bases[k] == Base::UInt) flat[k] = truncate({flat[k]})[0];
        else if (bases[k] == Base::Bool) flat[k] = b_.toBool({flat[k]})[0];
    }
    return flat;
}

TV Lowerer::condition(const Node& n) {
    TV c = expr(n);
    if (c.error || c.v.empty()) return errorValue();
    TV r;
    r.type = Type::scalar(Base::Bool);
    r.v = c.type.base == Base::Bool ? Value{c.v[0]} : b_.toBool({c.v[0]});
    return r;
}

void Lowerer::ifStatement(const Node& n) {
    for (size_t i = 0; i < n.attributes.size(); ++i) {
        const std::string& a = n.attributes[i];
        for (size_t j = 0; j < i; ++j)
            if (n.attributes[j] == a) {
                diag_.error(n.loc, 3524, "duplicate attribute [" + a + "]");
                return;
            }
        if (a != "flatten" && a != "branch")
            diag_.warning(n.loc, 3554, "unknown attribute '" + a + "', or attribute invalid for this statement");
    }
    // vs_2_0 keeps a branch on a boolean uniform (the only static branch
    // it has); [branch] asks for one, [flatten] refuses it.
    const bool flatten = std::find(n.attributes.begin(), n.attributes.end(), "flatten") != n.attributes.end();
    const bool asked = std::find(n.attributes.begin(), n.attributes.end(), "branch") != n.attributes.end();
    if (!flatten && staticBranch(n, asked)) return;
    if (asked) {
        diag_.error(n.loc, 3524, !m_.pixel && m_.major >= 2
                                     ? "[branch] needs a condition on a boolean uniform: vs_2_0 branches on nothing else"
                                     : "[branch] needs flow control, which this target does not have");
        return;
    }
    TV c = condition(*n.kids[0]);
    if (c.error) return;
    const Node* elsePart = n.kids.size() > 2 ? n.kids[2].get() : nullptr;
    b_.loc = n.loc;
    branch(
        c.v,
        [&] {
            pushScope();
            if (n.kids[1]) statement(*n.kids[1]);
            popScope();
        },
        elsePart ? std::function<void()>([&] {
            pushScope();
            statement(*elsePart);
            popScope();
        })
                 : std::function<void()>());
    b_.loc = n.loc;
}

// Runs both sides from the same state, each under its condition, and merges
// every variable they leave different with a select on c.
void Lowerer::branch(const Value& c, const std::function<void()>& thenPart, const std::function<void()>& elsePart) {
    auto before = snapshot();
    Value savedEffect = effect_;
    effect_ = b_.logicalAnd(savedEffect, c);
    SourceLoc loc = b_.loc;
    thenPart();
    auto thenState = snapshot();
    restore(before);
    if (elsePart) {
        effect_ = b_.logicalAnd(savedEffect, b_.logicalNot(c));
        elsePart();
    }
    effect_ = savedEffect;
    b_.loc = loc;
    for (const Saved& t : thenState) {
        Var* v = t.var;
        const Value& thenShadow = t.shadow.empty() ? t.value : t.shadow;
        const Value& elseShadow = v->shadow.empty() ? v->value : v->shadow;
        Value shadow = thenShadow == elseShadow ? thenShadow : b_.select(c, thenShadow, elseShadow);
        if (v->value != t.value) v->value = b_.select(c, t.value, v->value);
        for (const Var* f : t.divergedBy)
            if (std::find(v->divergedBy.begin(), v->divergedBy.end(), f) == v->divergedBy.end())
                v->divergedBy.push_back(f);
        v->shadow = shadow == v->value ? Value() : shadow;
        if (v->shadow.empty()) v->divergedBy.clear();
    }
}

// A switch runs its cases in order, each under "an earlier case was entered
// or this label matches" (default: no label matches), so that control falls
// through; break leaves it as it leaves a loop.
void Lowerer::switchStatement(const Node& n) {
    for (size_t i = 0; i < n.attributes.size(); ++i) {
        const std::string& a = n.attributes[i];
        if (a == "branch" || a == "forcecase" || a == "call") {
            diag_.error(n.loc, 3524, "[" + a + "] needs flow control, which this target does not have");
            return;
        }
        if (a != "flatten")
            diag_.warning(n.loc, 3554, "unknown attribute '" + a + "', or attribute invalid for this statement");
    }
    TV sel = expr(*n.kids[0]);
    if (sel.error) return;
    Value s = convert(sel, Type::scalar(Base::Int));
    // The labels: integer constants, each once (their types are checked).
    std::vector<float> labels(n.kids.size(), 0.0f);
    std::vector<bool> isDefault(n.kids.size(), false);
    for (size_t i = 1; i < n.kids.size(); ++i) {
        const Node& c = *n.kids[i];
        if (!c.kids[0]) {
            isDefault[i] = true;
            continue;
        }
        TV l = expr(*c.kids[0]);
        if (l.error || l.v.empty()) return;
        if (!l.v[0].isLit || std::trunc(l.v[0].lit) != l.v[0].lit) {
            diag_.error(c.kids[0]->loc, 3020, "case labels must be integer literals");
            return;
        }
        labels[i] = l.v[0].lit;
        for (size_t j = 1; j < i; ++j)
            if (!isDefault[j] && labels[j] == labels[i]) {
                diag_.error(c.kids[0]->loc, 3539, "duplicate case value " + std::to_string(int(labels[i])));
                return;
            }
    }
    Value anyLabel{Comp::literal(0.0f)};
    for (size_t i = 1; i < n.kids.size(); ++i)
        if (!isDefault[i]) anyLabel = b_.logicalOr(anyLabel, b_.equal(s, {Comp::literal(labels[i])}));
    // break leaves the switch; continue belongs to the loop around it.
    LoopState state{newFlag("broken"), loops_.empty() ? nullptr : loops_.back().continued};
    loops_.push_back(state);
    guardFlags_.push_back(state.broken);
    mutableVars_.push_back(state.broken);
    pushScope();
    Value entered{Comp::literal(0.0f)};
    for (size_t i = 1; i < n.kids.size() && !aborted_; ++i) {
        const Node& c = *n.kids[i];
        Value matches = isDefault[i] ? b_.logicalNot(anyLabel) : b_.equal(s, {Comp::literal(labels[i])});
        entered = b_.logicalOr(entered, matches);
        if (c.kids.size() < 2) continue;
        b_.loc = c.loc;
        branch(entered, [&] {
            for (size_t k = 1; k < c.kids.size(); ++k)
                if (c.kids[k]) statement(*c.kids[k]);
        }, std::function<void()>());
    }
    popScope();
    settleShadows(state.broken);
    guardFlags_.pop_back();
    mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), state.broken));
    loops_.pop_back();
    b_.loc = n.loc;
}

void Lowerer::returnStatement(const Node& n) {
    if (!n.kids.empty()) {
        TV v = expr(*n.kids[0]);
        // The expression may have inlined calls, which grow frames_.
        const Frame f = frames_.back();
        if (v.error) return;
        if (f.result) {
            Value r = convert(v, f.result->type);
            std::vector<int> all;
            for (int k = 0; k < int(r.size()); ++k) all.push_back(k);
            store(f.result, all, r);
        }
    }
    setFlag(frames_.back().done);
}

}  // namespace detail
}  // namespace hlsl

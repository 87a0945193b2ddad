// Lowering of loops. Without flow control a loop is unrolled: its body
// lowered once per iteration while the condition folds to true, within a
// budget per loop and for the program.
//
// Static flow control kept as such on vs_2_0. `for (int i = 0; i < count;
// i++)` over a uniform integer count becomes rep/endrep on the count's
// integer register, since it cannot be unrolled, and so does one over a
// literal count marked [loop] (on a defi register). `if (b)` on a boolean
// uniform becomes if b# / else / endif when its sides do more than choose
// between values (a flattened branch runs both sides).
//
// A body or side is lowered once. Every variable it changes (a loop's
// counter among them) is carried in registers of its own: copied into them
// before the loop or branch, read from them inside, and written back at the
// end of the body or side, so that each pass, and the code after a branch,
// sees the values the code that ran left.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "lower.h"

namespace hlsl {
namespace detail {

namespace {

constexpr int kMaxUnroll = 1024;
// Static branches kept within one another: each side is lowered twice (a
// trial, then for real), so the depth is kept small.
constexpr int kMaxKeptDepth = 4;
constexpr int kMaxUnrolledTotal = 65536;

// Whether a statement holds what would leave the loop early, which rep
// cannot do: break, continue, return, discard.
bool leavesEarly(const Node& n) {
    switch (n.kind) {
    case NK::Break:
    case NK::Continue:
    case NK::Return:
    case NK::Discard:
        return true;
    default:
        break;
    }
    for (const auto& k : n.kids)
        if (k && leavesEarly(*k)) return true;
    for (const auto& d : n.decls)
        if (d && d->init && leavesEarly(*d->init)) return true;
    return false;
}

bool isName(const Node* n, const std::string& name) { return n && n->kind == NK::Name && n->text == name; }

// The variable an l-value stores to: its name under members and indices.
const Node* storedName(const Node* n) {
    while (n && (n->kind == NK::Member || n->kind == NK::Index) && !n->kids.empty()) n = n->kids[0].get();
    return n && n->kind == NK::Name ? n : nullptr;
}

// Whether a statement may change the variable `name` (or declares another
// by that name): by assignment, increments, or as an out argument.
bool writes(const Node& n, const std::string& name) {
    switch (n.kind) {
    case NK::Assign:
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec:
        if (!n.kids.empty() && isName(storedName(n.kids[0].get()), name)) return true;
        break;
    case NK::Call:
        for (size_t k = 0; k < n.kids.size(); ++k) {
            if (!n.kids[k] || !isName(storedName(n.kids[k].get()), name)) continue;
            if (n.callee) {
                if (k >= n.callee->params.size() || (n.callee->params[k]->qualifiers & Q_OUT)) return true;
            } else if (n.text == "sincos" || n.text == "modf" || n.text == "frexp" || n.intrinsic < 0) {
                // The built-ins with out parameters, and a function never defined.
                if (k > 0 || n.intrinsic < 0) return true;
            }
        }
        break;
    default:
        break;
    }
    for (const auto& d : n.decls)
        if (d && (d->name == name || (d->init && writes(*d->init, name)))) return true;
    for (const auto& k : n.kids)
        if (k && writes(*k, name)) return true;
    return false;
}

// An expression that costs no instruction: a literal, a name, a part of
// one picked by members, swizzles or literal indices, maybe negated.
bool costsNothing(const Node& n) {
    switch (n.kind) {
    case NK::IntLit:
    case NK::FloatLit:
    case NK::BoolLit:
    case NK::Name:
        return true;
    case NK::Member:
        return costsNothing(*n.kids[0]);
    case NK::Index:
        return costsNothing(*n.kids[0]) && (n.kids[1]->kind == NK::IntLit);
    case NK::Unary:
        return (n.op == Operator::Negate || n.op == Operator::Plus) && costsNothing(*n.kids[0]);
    default:
        return false;
    }
}

// A side of a branch that only gives variables values that cost nothing:
// flattened, it is a select for each, which beats any branch.
bool onlyChooses(const Node* n) {
    if (!n) return true;
    switch (n->kind) {
    case NK::Empty:
        return true;
    case NK::Block:
        for (const auto& k : n->kids)
            if (k && !onlyChooses(k.get())) return false;
        return true;
    case NK::ExprStmt:
        return onlyChooses(n->kids[0].get());
    case NK::Assign:
        return n->op == Operator::None && costsNothing(*n->kids[0]) && costsNothing(*n->kids[1]);
    case NK::VarDecl:
        for (const auto& d : n->decls)
            if (d->init && (d->init->kind == NK::InitList || !costsNothing(*d->init))) return false;
        return true;
    default:
        return false;
    }
}

}  // namespace

void Lowerer::loop(const Node& n) {
    for (size_t i = 0; i < n.attributes.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (n.attributes[i] == n.attributes[j]) {
                diag_.error(n.loc, 3524, "duplicate attribute [" + n.attributes[i] + "]");
                return;
            }
    // Without flow control every loop is unrolled: [loop] and [fastopt],
    // which keep it rolled, are honoured only by a loop vs_2_0 can keep as
    // rep over a uniform count; [unroll(n)] bounds the iterations.
    int unrollLimit = -1;
    for (size_t i = 0; i < n.attributes.size(); ++i) {
        const std::string& a = n.attributes[i];
        const std::string arg = i < n.attributeArgs.size() ? n.attributeArgs[i] : std::string();
        if (a == "loop" || a == "fastopt" || a == "allow_uav_condition") {
            if (a != "allow_uav_condition" && rolledLoop(n, true)) return;
            diag_.error(n.loc, 3531, "can't unroll loops marked with the " + a +
                                         " attribute: this target has no flow control to keep the loop");
            return;
        }
        if (a == "unroll" && !arg.empty()) {
            char* end = nullptr;
            long count = std::strtol(arg.c_str(), &end, 10);
            if (arg == " " || !end || *end != '\0' || count < 0 || count > kMaxUnroll) {
                diag_.error(n.loc, 3084, "[unroll(" + arg + ")]: the unroll count must be an integer literal from 0 to " +
                                             std::to_string(kMaxUnroll));
                return;
            }
            // unroll(0) leaves the count to the compiler.
            if (count > 0) unrollLimit = int(count);
        } else if (a != "unroll" && a != "loop" && a != "fastopt") {
            diag_.warning(n.loc, 3554, "unknown attribute '" + a + "', or attribute invalid for this statement");
        }
    }
    bool unrollAsked = std::find(n.attributes.begin(), n.attributes.end(), "unroll") != n.attributes.end();
    if (!unrollAsked && rolledLoop(n)) return;
    pushScope();
    const Node* init = n.kind == NK::For ? n.kids[0].get() : nullptr;
    const Node* cond = n.kind == NK::For ? n.kids[1].get() : n.kind == NK::While ? n.kids[0].get() : n.kids[1].get();
    const Node* step = n.kind == NK::For ? n.kids[2].get() : nullptr;
    const Node* body = n.kind == NK::For ? n.kids[3].get() : n.kind == NK::While ? n.kids[1].get() : n.kids[0].get();
    if (init) statement(*init);
    LoopState state{newFlag("broken"), newFlag("continued")};
    loops_.push_back(state);
    guardFlags_.push_back(state.broken);
    guardFlags_.push_back(state.continued);
    mutableVars_.push_back(state.broken);
    mutableVars_.push_back(state.continued);
    int iterations = 0;
    bool first = true;
    while (!aborted_ && !diag_.failed()) {
        if (cond && !(first && n.kind == NK::DoWhile)) {
            b_.loc = cond->loc;
            TV c = condition(*cond);
            if (c.error) break;
            Value g = guard();
            if (g[0].isLiteral(0.0f)) break;
            if (!c.v[0].isLit) {
                diag_.error(cond->loc, 3511, "unable to unroll loop, loop does not appear to terminate in a timely manner");
                break;
            }
            if (c.v[0].lit == 0.0f) break;
        } else if (guard()[0].isLiteral(0.0f)) {
            break;
        }
        first = false;
        // Nested loops multiply: the whole program has a budget as well.
        if (++unrolled_ > kMaxUnrolledTotal) {
            diag_.error(n.loc, 3511, "unable to unroll loops: more than " + std::to_string(kMaxUnrolledTotal) +
                                         " iterations in the program");
            aborted_ = true;
            break;
        }
        if (unrollLimit >= 0 && iterations >= unrollLimit) {
            diag_.error(n.loc, 3511, "unable to unroll loop: it runs more than the " + std::to_string(unrollLimit) +
                                         " iterations [unroll(" + std::to_string(unrollLimit) +
                                         ")] allows, and this target has no flow control for the rest");
            break;
        }
        if (++iterations > kMaxUnroll) {
            diag_.error(n.loc, 3511, "unable to unroll loop, loop does not appear to terminate in a timely manner (" +
                                         std::to_string(kMaxUnroll) + " iterations)");
            break;
        }
        if (body) {
            pushScope();
            statement(*body);
            popScope();
        }
        settleShadows(state.continued);
        state.continued->value = {Comp::literal(0.0f)};
        if (step) {
            b_.loc = step->loc;
            expr(*step);
        }
    }
    settleShadows(state.broken);
    guardFlags_.pop_back();
    guardFlags_.pop_back();
    mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), state.broken));
    mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), state.continued));
    loops_.pop_back();
    popScope();
}

// Copies v into fresh registers (four lanes each); with `into`, into those
// registers instead. Components already there are left alone; lanes read
// from one register (or literals) go in one move.
Value Lowerer::carriedCopy(const Value& v, const Value* into) {
    Value out;
    for (size_t at = 0; at < v.size(); at += 4) {
        size_t width = std::min<size_t>(4, v.size() - at);
        uint32_t reg = into ? (*into)[at].reg.id : m_.newTemp(int(width));
        std::vector<bool> done(width, false);
        for (size_t k = 0; k < width; ++k) {
            Comp target = Comp::of(Reg{File::Temp, reg, 0}, int(k));
            out.push_back(target);
            if (into && v[at + k] == target) done[k] = true;
        }
        for (size_t k = 0; k < width; ++k) {
            if (done[k]) continue;
            const Comp& c = v[at + k];
            Inst mov;
            mov.op = Op::Mov;
            mov.dst = Reg{File::Temp, reg, 0};
            mov.mask = 0;
            mov.nsrc = 1;
            mov.loc = b_.loc;
            Src& s = mov.src[0];
            if (c.isLit) s.reg.file = File::Literal;
            else s.reg = c.reg;
            s.neg = c.neg;
            for (size_t q = k; q < width; ++q) {
                const Comp& d = v[at + q];
                if (done[q] || d.isLit != c.isLit || (!c.isLit && (d.reg != c.reg || d.neg != c.neg))) continue;
                done[q] = true;
                mov.mask |= uint8_t(1 << q);
                s.swz[q] = d.lane;
                if (d.isLit) s.lits[q] = d.lit;
            }
            m_.code.push_back(mov);
        }
    }
    return out;
}

// The new values are written back together: one that reads another
// variable's register (a = b; b = t) is copied aside first.
void Lowerer::writeBack(const std::vector<Var*>& carried, const std::vector<Value>& homes) {
    std::vector<Value> next;
    for (size_t v = 0; v < carried.size(); ++v) {
        const Value& value = carried[v]->value;
        bool readsHome = false;
        for (size_t k = 0; k < value.size(); ++k) {
            const Comp& c = value[k];
            if (c.isLit || c == homes[v][k]) continue;  // a lane left as it was
            for (const Value& h : homes)
                for (const Comp& hc : h)
                    if (c.reg == hc.reg) readsHome = true;
        }
        next.push_back(readsHome ? carriedCopy(value, nullptr) : value);
    }
    for (size_t k = 0; k < carried.size(); ++k) {
        carriedCopy(next[k], &homes[k]);
        carried[k]->value = homes[k];
    }
}

int Lowerer::flowInstructions() const {
    int n = 0;
    for (const Inst& in : m_.code) n += in.op == Op::Rep || in.op == Op::If || in.op == Op::Else;
    return n;
}

bool Lowerer::staticBranch(const Node& n, bool asked) {
    // Branches nest in branches, and loops in them; a branch in a loop's
    // body is flattened.
    if (m_.pixel || m_.major < 2 || rolled_ > 0 || !opt_.staticBranches || keptDepth_ >= kMaxKeptDepth) return false;
    const Node* cond = n.kids[0].get();
    bool negated = false;
    if (cond->kind == NK::Unary && cond->op == Operator::Not) {
        negated = true;
        cond = cond->kids[0].get();
    }
    // A name holding a boolean uniform as it is: the uniform itself, or a
    // parameter or local it was handed to.
    if (cond->kind != NK::Name) return false;
    Var* flag = lookup(cond->text);
    if (!flag || flag->type.shape != Shape::Scalar || flag->type.base != Base::Bool || flag->value.size() != 1)
        return false;
    const Comp& held = flag->value[0];
    if (held.isLit || held.neg || held.reg.file != File::Uniform || held.reg.offset != 0 || held.reg.rel >= 0 ||
        held.lane != 0 || held.reg.id >= m_.uniforms.size())
        return false;
    const Type& declared = m_.uniforms[held.reg.id].type;
    if (declared.shape != Shape::Scalar || declared.base != Base::Bool) return false;
    const Node* thenPart = n.kids[1].get();
    const Node* elsePart = n.kids.size() > 2 ? n.kids[2].get() : nullptr;
    for (const Node* side : {thenPart, elsePart})
        if (side && leavesEarly(*side)) return false;
    if (!asked && onlyChooses(thenPart) && onlyChooses(elsePart)) return false;
    // if (!b) A else B is if b# B else A; without B the first side is empty.
    if (negated) std::swap(thenPart, elsePart);
    if (flowInstructions() + pendingFlow_ + (elsePart ? 2 : 1) > 16) return false;
    if (!guardIsOne()) return false;
    auto lowerSide = [&](const Node* side) {
        if (!side) return;
        pushScope();
        statement(*side);
        popScope();
    };
    // A trial of each side finds what it changes; its code is dropped.
    std::vector<Saved> before = snapshot();
    std::vector<Inst> code = m_.code;
    std::vector<Src> addresses = m_.addresses;
    Builder::Memory memory = b_.remember();
    std::vector<Var*> carried;
    ++keptDepth_;
    for (const Node* side : {thenPart, elsePart}) {
        if (!side) continue;
        b_.forget();
        lowerSide(side);
        for (const Saved& s : before)
            if (s.var->value != s.value && std::find(carried.begin(), carried.end(), s.var) == carried.end())
                carried.push_back(s.var);
        restore(before);
    }
    --keptDepth_;
    m_.code = std::move(code);
    m_.addresses = std::move(addresses);
    restore(before);
    b_.recall(memory);
    b_.forget();
    if (aborted_ || diag_.failed()) return true;
    b_.loc = n.loc;
    std::vector<Value> homes;
    for (Var* v : carried) {
        homes.push_back(carriedCopy(v->value, nullptr));
        for (const Comp& c : homes.back()) b_.pin(c.reg.id);
        v->value = homes.back();
    }
    Inst marker;
    marker.loc = n.loc;
    marker.op = Op::If;
    marker.nsrc = 1;
    marker.src[0].reg = Reg{File::BoolUniform, flag->value[0].reg.id, 0};
    m_.code.push_back(marker);
    b_.forget();
    ++keptDepth_;
    // The else to come counts against the flow instructions of the side.
    pendingFlow_ += elsePart ? 1 : 0;
    lowerSide(thenPart);
    pendingFlow_ -= elsePart ? 1 : 0;
    b_.loc = n.loc;
    writeBack(carried, homes);
    if (elsePart) {
        marker.op = Op::Else;
        marker.nsrc = 0;
        m_.code.push_back(marker);
        b_.forget();
        lowerSide(elsePart);
        b_.loc = n.loc;
        writeBack(carried, homes);
    }
    --keptDepth_;
    marker.op = Op::EndIf;
    marker.nsrc = 0;
    m_.code.push_back(marker);
    b_.forget();
    return true;
}

bool Lowerer::rolledLoop(const Node& n, bool literalCount) {
    if (m_.pixel || m_.major < 2 || (n.kind != NK::For && n.kind != NK::While) || rolled_ > 0) return false;
    // for (int i = 0; i < count; i++ / ++i / i += 1), or with i <= count - 1;
    // or the same as a while loop over a counter holding 0, stepped by the
    // body's last statement.
    const Node* init = nullptr;
    const Node* cond = nullptr;
    const Node* step = nullptr;
    const Node* body = nullptr;
    std::string counterName;
    bool signedCounter = false;
    std::vector<const Node*> statements;  // a while loop's body before its step
    if (n.kind == NK::For) {
        init = n.kids[0].get();
        cond = n.kids[1].get();
        step = n.kids[2].get();
        body = n.kids[3].get();
        if (!init || !cond || !step || init->kind != NK::VarDecl || init->decls.size() != 1) return false;
        const VarDecl& counter = *init->decls[0];
        if (!counter.type.isSingle() || !counter.type.isIntLike() || !counter.init ||
            counter.init->kind != NK::IntLit || counter.init->number != 0.0)
            return false;
        counterName = counter.name;
        signedCounter = counter.type.base == Base::Int;
        if (body && writes(*body, counterName)) return false;
    } else {
        cond = n.kids[0].get();
        const Node* loopBody = n.kids[1].get();
        if (!cond || !loopBody || loopBody->kind != NK::Block || loopBody->kids.empty()) return false;
        const Node* last = loopBody->kids.back().get();
        if (!last || last->kind != NK::ExprStmt || last->kids.empty()) return false;
        step = last->kids[0].get();
        if (cond->kind != NK::Binary || cond->kids.size() != 2 || !cond->kids[0] || cond->kids[0]->kind != NK::Name)
            return false;
        counterName = cond->kids[0]->text;
        const Var* c = lookup(counterName);
        if (!c || !c->type.isSingle() || !c->type.isIntLike() || c->value.size() != 1 || !c->value[0].isLit ||
            c->value[0].lit != 0.0)
            return false;
        signedCounter = c->type.base == Base::Int;
        for (size_t k = 0; k + 1 < loopBody->kids.size(); ++k) {
            const Node* st = loopBody->kids[k].get();
            if (!st) continue;
            if (writes(*st, counterName) || leavesEarly(*st)) return false;
            statements.push_back(st);
        }
    }
    if (!cond || cond->kind != NK::Binary || cond->kids.size() != 2 || !isName(cond->kids[0].get(), counterName))
        return false;
    // The count: a uniform integer, or (for [loop]) a literal rep can count
    // to (0 to 255).
    const Node* bound = cond->kids[1].get();
    if (cond->op == Operator::LessEqual) {
        // i <= count - 1 runs as i < count does, for signed integers (with
        // a uint count of 0 the bound wraps).
        if (!signedCounter || !bound || bound->kind != NK::Binary || bound->op != Operator::Sub ||
            bound->kids.size() != 2 || !bound->kids[1] || bound->kids[1]->kind != NK::IntLit ||
            bound->kids[1]->number != 1.0 || !bound->kids[0] || !bound->kids[0]->valueType.isSingle() ||
            bound->kids[0]->valueType.base != Base::Int)
            return false;
        bound = bound->kids[0].get();
    } else if (cond->op != Operator::Less) {
        return false;
    }
    if (!bound) return false;
    // (A name holding a literal, such as a static const, counts as one.)
    double known = -1;
    if (bound->kind == NK::IntLit) {
        known = bound->number;
    } else if (bound->kind == NK::Name) {
        const Var* v = lookup(bound->text);
        if (v && v->type.isSingle() && v->type.isIntLike() && v->value.size() == 1 && v->value[0].isLit)
            known = v->value[0].lit;
    }
    const bool literal = literalCount && known >= 0 && known <= 255 && known == double(int(known));
    if (bound->kind != NK::Name && !literal) return false;
    bool steps = ((step->kind == NK::PostInc || step->kind == NK::PreInc) && isName(step->kids[0].get(), counterName)) ||
                 (step->kind == NK::Assign && step->op == Operator::Add && isName(step->kids[0].get(), counterName) &&
                  step->kids[1]->kind == NK::IntLit && step->kids[1]->number == 1.0);
    if (!steps || (body && leavesEarly(*body))) return false;
    Var* count = literal ? nullptr : lookup(bound->text);
    if (!literal && (!count || !count->isUniform || !count->type.isSingle() || !count->type.isIntLike() ||
                     count->value.empty() || count->value[0].isLit || count->value[0].reg.file != File::Uniform))
        return false;
    if (flowInstructions() + pendingFlow_ + 1 > 16) return false;
    // Code that runs only where an earlier exit did not happen keeps its
    // values in shadows, which a carried register cannot follow.
    if (!guardIsOne()) return false;

    pushScope();
    if (init) statement(*init);
    Var* i = lookup(counterName);
    if (!i || diag_.failed()) {
        popScope();
        return true;
    }
    auto lowerBody = [&]() {
        if (body) {
            pushScope();
            statement(*body);
            popScope();
        } else if (n.kind == NK::While) {
            // The body's block, without its last statement (the step).
            pushScope();
            for (const Node* st : statements) statement(*st);
            popScope();
        }
        b_.loc = step->loc;
        expr(*step);
    };
    // Trial passes find what the body changes; their code is dropped.
    // (The builder may rewrite code emitted before, so all of it is kept.)
    // A variable found changed holds another value on later passes: the
    // next trial sees it in a register of its own, so that what changes
    // through it (s += i, with i 0 on the first pass) shows too.
    std::vector<Saved> before = snapshot();
    std::vector<Inst> code = m_.code;
    std::vector<Src> addresses = m_.addresses;
    Builder::Memory memory = b_.remember();
    std::vector<Var*> carried;
    for (bool grew = true; grew && !aborted_ && !diag_.failed();) {
        grew = false;
        for (Var* v : carried) v->value = carriedCopy(v->value, nullptr);
        std::vector<Saved> start = snapshot();
        ++rolled_;
        lowerBody();
        --rolled_;
        for (const Saved& s : start)
            if (s.var->value != s.value && std::find(carried.begin(), carried.end(), s.var) == carried.end()) {
                carried.push_back(s.var);
                grew = true;
            }
        m_.code = code;
        m_.addresses = addresses;
        restore(before);
        b_.recall(memory);
        b_.forget();
    }
    // In the order the variables were declared.
    std::vector<Var*> ordered;
    for (const Saved& s : before)
        if (std::find(carried.begin(), carried.end(), s.var) != carried.end()) ordered.push_back(s.var);
    carried = std::move(ordered);
    if (aborted_ || diag_.failed()) {
        popScope();
        return true;
    }
    // Into registers of their own, then the loop.
    b_.loc = n.loc;
    std::vector<Value> homes;
    for (Var* v : carried) {
        homes.push_back(carriedCopy(v->value, nullptr));
        for (const Comp& c : homes.back()) b_.pin(c.reg.id);
        v->value = homes.back();
    }
    Inst rep;
    rep.op = Op::Rep;
    rep.nsrc = 1;
    if (literal) {
        rep.src[0].reg.file = File::Literal;
        rep.src[0].lits[0] = float(known);
    } else {
        rep.src[0].reg = Reg{File::IntUniform, count->value[0].reg.id, 0};
    }
    rep.loc = n.loc;
    m_.code.push_back(rep);
    ++rolled_;
    lowerBody();
    --rolled_;
    b_.loc = n.loc;
    writeBack(carried, homes);
    Inst end;
    end.op = Op::EndRep;
    end.loc = n.loc;
    m_.code.push_back(end);
    b_.forget();
    popScope();
    return true;
}

}  // namespace detail
}  // namespace hlsl

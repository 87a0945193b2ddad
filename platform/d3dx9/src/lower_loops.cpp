// Lowering of loops. Without flow control a loop is unrolled: its body
// lowered once per iteration while the condition folds to true, within a
// budget per loop and for the program.
//
// Loops kept as loops: on vs_2_0, `for (int i = 0; i < count; i++)` over a
// uniform integer count becomes rep/endrep on the count's integer register,
// since it cannot be unrolled.
//
// The body is lowered once. Every variable it changes (the counter among
// them) is carried in registers of its own: copied into them before the
// loop, read from them in the body, and written back at the body's end, so
// that each pass sees the values the last one left.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "lower.h"

namespace hlsl {
namespace detail {

namespace {

constexpr int kMaxUnroll = 1024;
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
            if (a != "allow_uav_condition" && rolledLoop(n)) return;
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

bool Lowerer::rolledLoop(const Node& n) {
    if (m_.pixel || m_.major < 2 || n.kind != NK::For || rolled_ > 0) return false;
    const Node* init = n.kids[0].get();
    const Node* cond = n.kids[1].get();
    const Node* step = n.kids[2].get();
    const Node* body = n.kids[3].get();
    // for (int i = 0; i < count; i++ / ++i / i += 1)
    if (!init || !cond || !step || init->kind != NK::VarDecl || init->decls.size() != 1) return false;
    const VarDecl& counter = *init->decls[0];
    if (!counter.type.isSingle() || !counter.type.isIntLike() || !counter.init ||
        counter.init->kind != NK::IntLit || counter.init->number != 0.0)
        return false;
    if (cond->kind != NK::Binary || cond->op != Operator::Less || cond->kids.size() != 2 || !isName(cond->kids[0].get(), counter.name) ||
        cond->kids[1]->kind != NK::Name)
        return false;
    bool steps = ((step->kind == NK::PostInc || step->kind == NK::PreInc) && isName(step->kids[0].get(), counter.name)) ||
                 (step->kind == NK::Assign && step->op == Operator::Add && isName(step->kids[0].get(), counter.name) &&
                  step->kids[1]->kind == NK::IntLit && step->kids[1]->number == 1.0);
    if (!steps || (body && leavesEarly(*body))) return false;
    Var* count = lookup(cond->kids[1]->text);
    if (!count || !count->isUniform || !count->type.isSingle() || !count->type.isIntLike() || count->value.empty() ||
        count->value[0].isLit || count->value[0].reg.file != File::Uniform)
        return false;
    // Code that runs only where an earlier exit did not happen keeps its
    // values in shadows, which a carried register cannot follow.
    if (!guardIsOne()) return false;

    pushScope();
    statement(*init);
    Var* i = lookup(counter.name);
    if (!i || diag_.failed()) {
        popScope();
        return true;
    }
    auto lowerBody = [&]() {
        if (body) {
            pushScope();
            statement(*body);
            popScope();
        }
        b_.loc = step->loc;
        expr(*step);
    };
    // A trial pass finds what the body changes; its code is dropped.
    // (The builder may rewrite code emitted before, so all of it is kept.)
    std::vector<Saved> before = snapshot();
    std::vector<Inst> code = m_.code;
    std::vector<Src> addresses = m_.addresses;
    Builder::Memory memory = b_.remember();
    ++rolled_;
    lowerBody();
    --rolled_;
    std::vector<Var*> carried;
    for (const Saved& s : before)
        if (s.var->value != s.value) carried.push_back(s.var);
    m_.code = std::move(code);
    m_.addresses = std::move(addresses);
    restore(before);
    b_.recall(memory);
    b_.forget();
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
    rep.src[0].reg = Reg{File::IntUniform, count->value[0].reg.id, 0};
    rep.loc = n.loc;
    m_.code.push_back(rep);
    ++rolled_;
    lowerBody();
    --rolled_;
    b_.loc = n.loc;
    // The new values are written back together: one that reads another
    // variable's register (a = b; b = t) is copied aside first.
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

// Constant registers: uniforms placed as the platform's compiler places
// them for shader models 1 to 3, samplers, and def constants for literals.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "passes.h"

namespace hlsl {

namespace {

int constantLimit(const Module& m) {
    if (m.pixel) return 32;
    return m.major >= 2 ? 256 : 96;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Places the uniforms: only used ones get registers, register(cN) is
// honoured, the rest go in order of decreasing used size (ties: declaration
// order) into the lowest free range.
bool placeUniforms(Module& m, const SourceLoc& where, Diagnostics& diag, int* firstFree) {
    for (UniformVar& u : m.uniforms) u.usedSize = 0;
    auto note = [&](const Reg& r) {
        if (r.file != File::Uniform) return;
        UniformVar& u = m.uniforms[r.id];
        // A relative read may reach any register of the variable.
        int used = r.rel >= 0 ? u.registers : int(r.offset) + 1;
        u.usedSize = std::max(u.usedSize, used);
    };
    for (const Inst& in : m.code)
        for (int s = 0; s < in.nsrc; ++s) note(in.src[s].reg);
    // Addresses are read too, by the a0 loads made later; only those of
    // relative operands that survived count.
    for (const Inst& in : m.code)
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.rel >= 0) note(m.addresses[size_t(in.src[s].reg.rel)].reg);
    // A reservation in another register group needs one in c as well
    // where the value is read from a float register.
    for (const UniformVar& u : m.uniforms)
        if (u.usedSize > 0 && u.fixedRegister < 0 && !u.otherRegister.empty()) {
            diag.error(u.otherRegisterLoc, 3530, "register(" + u.otherRegister +
                                                     ") needs a constant register (cN) as well for '" + u.name + "'");
            return false;
        }
    const int limit = constantLimit(m);
    std::vector<bool> taken(size_t(limit + 512), false);
    // Fixed reservations first; they may not overlap where they are used.
    std::vector<const UniformVar*> fixed;
    // A reservation keeps its whole size from the others, used or not.
    for (const UniformVar& u : m.uniforms)
        if (u.fixedRegister >= 0)
            for (int r = u.fixedRegister; r < u.fixedRegister + u.registers && r < int(taken.size()); ++r)
                taken[size_t(r)] = true;
    for (UniformVar& u : m.uniforms) {
        if (u.usedSize == 0 || u.fixedRegister < 0) continue;
        for (const UniformVar* f : fixed) {
            int a0 = u.fixedRegister, a1 = u.fixedRegister + u.usedSize;
            int b0 = f->fixedRegister, b1 = f->fixedRegister + f->usedSize;
            if (a0 < b1 && b0 < a1) {
                diag.error(u.loc, 4500, "overlapping register semantics not yet implemented: '" + u.name +
                                            "' and '" + f->name + "' both use c" + std::to_string(std::max(a0, b0)));
                return false;
            }
        }
        fixed.push_back(&u);
        u.assigned = u.fixedRegister;
        for (int r = u.fixedRegister; r < u.fixedRegister + u.registers && r < int(taken.size()); ++r)
            taken[size_t(r)] = true;
    }
    std::vector<UniformVar*> rest;
    for (UniformVar& u : m.uniforms)
        if (u.usedSize > 0 && u.fixedRegister < 0) rest.push_back(&u);
    std::stable_sort(rest.begin(), rest.end(), [](const UniformVar* a, const UniformVar* b) {
        if (a->usedSize != b->usedSize) return a->usedSize > b->usedSize;
        return a->order < b->order;
    });
    for (UniformVar* u : rest) {
        int start = 0;
        for (;; ++start) {
            bool free = true;
            for (int r = start; r < start + u->usedSize; ++r)
                if (r < int(taken.size()) && taken[size_t(r)]) free = false;
            if (free) break;
        }
        u->assigned = start;
        for (int r = start; r < start + u->usedSize && r < int(taken.size()); ++r) taken[size_t(r)] = true;
    }
    int end = 0;
    for (const UniformVar& u : m.uniforms)
        if (u.usedSize > 0) {
            end = std::max(end, u.assigned + (u.fixedRegister >= 0 ? u.registers : u.usedSize));
            if (u.assigned + u.usedSize > limit) {
                diag.error(u.loc, 4505, "maximum number of constant registers exceeded: '" + u.name +
                                            "' does not fit below c" + std::to_string(limit));
                return false;
            }
        }
    *firstFree = end;
    (void)where;
    for (Src& a : m.addresses)
        if (a.reg.file == File::Uniform)
            a.reg = Reg{File::Const, uint32_t(m.uniforms[a.reg.id].assigned + int(a.reg.offset)), 0};
    for (Inst& in : m.code)
        for (int s = 0; s < in.nsrc; ++s) {
            Reg& r = in.src[s].reg;
            if (r.file != File::Uniform) continue;
            r = Reg{File::Const, uint32_t(m.uniforms[r.id].assigned + int(r.offset)), 0, r.rel};
        }
    return true;
}

// Samplers: register(sN) is honoured; the others are placed like uniforms,
// by decreasing used size (elements up to the highest one read), with the
// samplers made from texture objects before the plain ones and declaration
// order breaking the remaining ties.
bool placeSamplers(Module& m, Diagnostics& diag) {
    for (SamplerVar& s : m.samplers) s.used.assign(size_t(s.count), false);
    for (const Inst& in : m.code)
        if (isTextureRead(in.op)) {
            const Reg& r = in.src[1].reg;
            SamplerVar& s = m.samplers[r.id];
            if (s.invalid) {
                diag.error(in.loc, 4121, "sampling a texture that holds no resource ('" + s.name + "')");
                return false;
            }
            s.used[r.offset] = true;
        }
    std::vector<bool> taken(32, false);
    auto usedCount = [](const SamplerVar& s) {
        int n = 0;
        for (size_t k = 0; k < s.used.size(); ++k)
            if (s.used[k]) n = int(k) + 1;
        return n;
    };
    for (SamplerVar& s : m.samplers) {
        int n = usedCount(s);
        if (n == 0 || s.fixedRegister < 0 || s.combined) continue;
        for (int r = s.fixedRegister; r < s.fixedRegister + n; ++r) {
            if (r >= 16) {
                diag.error(s.loc, 4505, "sampler register s" + std::to_string(r) + " is beyond s15");
                return false;
            }
            if (taken[size_t(r)]) {
                diag.error(s.loc, 4500, "overlapping sampler registers for '" + s.name + "'");
                return false;
            }
            taken[size_t(r)] = true;
        }
        s.assigned = s.fixedRegister;
    }
    std::vector<SamplerVar*> rest;
    for (SamplerVar& s : m.samplers)
        if (usedCount(s) > 0 && (s.fixedRegister < 0 || s.combined)) rest.push_back(&s);
    std::stable_sort(rest.begin(), rest.end(), [&](const SamplerVar* a, const SamplerVar* b) {
        int na = usedCount(*a), nb = usedCount(*b);
        if (na != nb) return na > nb;
        if (a->combined != b->combined) return a->combined;
        if (a->combined && a->textureOrder != b->textureOrder) return a->textureOrder < b->textureOrder;
        return a->order < b->order;
    });
    for (SamplerVar* s : rest) {
        int n = usedCount(*s);
        int start = 0;
        for (;; ++start) {
            bool free = true;
            for (int r = start; r < start + n && r < 32; ++r)
                if (taken[size_t(r)]) free = false;
            if (free || start >= 16) break;
        }
        if (start + n > 16) {
            diag.error(s->loc, 4505, "too many samplers: '" + s->name + "' does not fit below s16");
            return false;
        }
        for (int r = start; r < start + n; ++r) taken[size_t(r)] = true;
        s->assigned = start;
    }
    return true;
}

// Finds or makes a def register holding the literal values that an operand
// reads, and points the operand at it.
bool placeLiteral(Module& m, Src& src, uint8_t positions, int* nextReg, const SourceLoc& loc, Diagnostics& diag) {
    float vals[4];
    int distinct[4];
    int nd = 0;
    for (int p = 0; p < 4; ++p) {
        if (!(positions & (1 << p))) continue;
        vals[p] = src.lits[p];
        if (!std::isfinite(vals[p])) {
            diag.error(loc, 4579, "NaN and infinity literals not allowed by shader model");
            return false;
        }
        bool known = false;
        for (int k = 0; k < nd; ++k)
            if (sameBits(vals[distinct[k]], vals[p])) known = true;
        if (!known) distinct[nd++] = p;
    }
    if (nd == 0) {
        positions = 1;
        vals[0] = src.lits[0];
        distinct[nd++] = 0;
    }
    auto laneOf = [](const DefConst& d, float v) {
        for (int l = 0; l < 4; ++l)
            if ((d.filled & (1 << l)) && sameBits(d.value[size_t(l)], v)) return l;
        return -1;
    };
    auto point = [&](const DefConst& d, const int* lanes) {
        src.reg = Reg{File::Const, uint32_t(d.reg), 0};
        for (int p = 0; p < 4; ++p) src.swz[p] = uint8_t(lanes[p]);
    };
    const int limit = constantLimit(m);
    auto fresh = [&]() -> DefConst* {
        if (*nextReg >= limit) {
            diag.error(loc, 4505, "maximum number of constant registers exceeded by literal values");
            return nullptr;
        }
        DefConst d;
        d.reg = (*nextReg)++;
        m.defs.push_back(d);
        return &m.defs.back();
    };
    int lanes[4] = {0, 0, 0, 0};
    if (nd == 1) {
        // One value: any lane of any def, read with a replicate swizzle.
        float v = vals[distinct[0]];
        for (DefConst& d : m.defs) {
            int l = laneOf(d, v);
            if (l >= 0) {
                for (int& x : lanes) x = l;
                point(d, lanes);
                return true;
            }
        }
        for (DefConst& d : m.defs)
            for (int l = 0; l < 4; ++l)
                if (!(d.filled & (1 << l))) {
                    d.value[size_t(l)] = v;
                    d.filled |= uint8_t(1 << l);
                    for (int& x : lanes) x = l;
                    point(d, lanes);
                    return true;
                }
        DefConst* d = fresh();
        if (!d) return false;
        d->value[0] = v;
        d->filled = 1;
        point(*d, lanes);
        return true;
    }
    if (!m.pixel || m.anySwizzle) {
        // Vertex and ps_2_a programs swizzle freely: any def holding every
        // value will do.
        for (DefConst& d : m.defs) {
            bool all = true;
            for (int p = 0; p < 4; ++p)
                if (positions & (1 << p)) {
                    int l = laneOf(d, vals[p]);
                    if (l < 0) all = false;
                    lanes[p] = l < 0 ? 0 : l;
                }
            if (all) {
                point(d, lanes);
                return true;
            }
        }
    }
    // Otherwise each value sits in its own position (identity swizzle).
    for (DefConst& d : m.defs) {
        bool fits = true;
        for (int p = 0; p < 4; ++p)
            if ((positions & (1 << p)) && (d.filled & (1 << p)) && !sameBits(d.value[size_t(p)], vals[p])) fits = false;
        if (!fits) continue;
        for (int p = 0; p < 4; ++p)
            if (positions & (1 << p)) {
                d.value[size_t(p)] = vals[p];
                d.filled |= uint8_t(1 << p);
            }
        for (int p = 0; p < 4; ++p) lanes[p] = p;
        point(d, lanes);
        return true;
    }
    DefConst* d = fresh();
    if (!d) return false;
    for (int p = 0; p < 4; ++p)
        if (positions & (1 << p)) {
            d->value[size_t(p)] = vals[p];
            d->filled |= uint8_t(1 << p);
        }
    for (int p = 0; p < 4; ++p) lanes[p] = p;
    point(*d, lanes);
    return true;
}

}  // namespace

// Integer and boolean registers, for the uniforms that count loops and those
// that choose static branches: register(iN) and register(bN) are honoured,
// the others take the lowest free ones in declaration order. Loops counted
// by a literal then take the lowest free integer registers, defined with
// defi, one for each count.
bool placeFlowRegisters(Module& m, Diagnostics& diag, bool boolean) {
    const char group = boolean ? 'b' : 'i';
    const File from = boolean ? File::BoolUniform : File::IntUniform;
    const File to = boolean ? File::BoolConst : File::IntConst;
    const Op reader = boolean ? Op::If : Op::Rep;
    auto uses = [boolean](UniformVar& u) -> bool& { return boolean ? u.choosesBranches : u.countsLoops; };
    auto fixed = [boolean](const UniformVar& u) { return boolean ? u.fixedBoolRegister : u.fixedIntRegister; };
    auto assigned = [boolean](UniformVar& u) -> int& { return boolean ? u.boolAssigned : u.intAssigned; };
    for (UniformVar& u : m.uniforms) uses(u) = false;
    for (const Inst& in : m.code)
        if (in.op == reader && in.src[0].reg.file == from) uses(m.uniforms[in.src[0].reg.id]) = true;
    bool taken[16] = {};
    const std::string kind = boolean ? "boolean" : "integer";
    for (UniformVar& u : m.uniforms) {
        if (!uses(u) || fixed(u) < 0) continue;
        if (fixed(u) >= 16) {
            diag.error(u.loc, 4505, kind + " register " + group + std::to_string(fixed(u)) + " is beyond " + group + "15");
            return false;
        }
        if (taken[fixed(u)]) {
            diag.error(u.loc, 4500, "overlapping " + kind + " registers for '" + u.name + "'");
            return false;
        }
        taken[fixed(u)] = true;
        assigned(u) = fixed(u);
    }
    std::vector<UniformVar*> rest;
    for (UniformVar& u : m.uniforms)
        if (uses(u) && fixed(u) < 0) rest.push_back(&u);
    std::stable_sort(rest.begin(), rest.end(), [](const UniformVar* a, const UniformVar* b) { return a->order < b->order; });
    for (UniformVar* u : rest) {
        int r = 0;
        while (r < 16 && taken[r]) ++r;
        if (r == 16) {
            diag.error(u->loc, 4505, "maximum number of " + kind + " registers exceeded: '" + u->name +
                                         "' does not fit below " + group + "16");
            return false;
        }
        taken[r] = true;
        assigned(*u) = r;
    }
    for (Inst& in : m.code) {
        if (in.op != reader) continue;
        Reg& r = in.src[0].reg;
        if (r.file == from) {
            r = Reg{to, uint32_t(assigned(m.uniforms[r.id])), 0};
        } else if (!boolean && r.file == File::Literal) {
            const int count = int(in.src[0].lits[0]);
            const DefIntConst* found = nullptr;
            for (const DefIntConst& d : m.intDefs)
                if (d.value[0] == count) found = &d;
            if (!found) {
                int reg = 0;
                while (reg < 16 && taken[reg]) ++reg;
                if (reg == 16) {
                    diag.error(in.loc, 4505, "maximum number of integer registers exceeded by loop counts");
                    return false;
                }
                taken[reg] = true;
                DefIntConst d;
                d.reg = reg;
                d.value = {{count, 0, 0, 0}};
                m.intDefs.push_back(d);
                found = &m.intDefs.back();
            }
            r = Reg{File::IntConst, uint32_t(found->reg), 0};
        }
    }
    return true;
}

namespace {

// Literals placed operand by operand in program order, each where it
// first fits.
bool placeLiteralsInOrder(Module& m, int next, Diagnostics& diag) {
    for (Inst& in : m.code) {
        uint8_t positions[3];
        for (int s = 0; s < in.nsrc; ++s) positions[s] = readPositions(in, s);
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.file == File::Literal && !placeLiteral(m, in.src[s], positions[s], &next, in.loc, diag))
                return false;
    }
    return true;
}

// The values one literal operand reads: distinct by bits, in position order.
struct LiteralUse {
    size_t inst;
    int src;
    uint8_t positions;  // the positions read (position 0 when none is)
    std::vector<float> values;
};

int laneHolding(const DefConst& d, float v) {
    for (int l = 0; l < 4; ++l)
        if ((d.filled & (1 << l)) && sameBits(d.value[size_t(l)], v)) return l;
    return -1;
}

int freeLanes(const DefConst& d) { return 4 - __builtin_popcount(d.filled); }

// Literals packed over the whole program: the def registers are filled
// with the values that must sit together first, and every register is
// shared by all the operands whose values it holds. A vertex instruction
// reads one constant register, so the literals of one instruction go into
// one def where they fit (any lane: vertex swizzles are free, as are
// ps_2_a's, whose programs are packed alike); a pixel operand of several
// values reads them in the lanes one of ps_2_0's swizzles gives, and lone values fill the lanes left over, in a register
// the instruction already reads where one has room.
bool packLiterals(Module& m, int next, Diagnostics& diag) {
    const int limit = constantLimit(m);
    std::vector<LiteralUse> uses;
    for (size_t i = 0; i < m.code.size(); ++i) {
        const Inst& in = m.code[i];
        for (int s = 0; s < in.nsrc; ++s) {
            const Src& src = in.src[s];
            if (src.reg.file != File::Literal) continue;
            LiteralUse u{i, s, readPositions(in, s), {}};
            if (u.positions == 0) u.positions = 1;
            for (int p = 0; p < 4; ++p) {
                if (!(u.positions & (1 << p))) continue;
                if (!std::isfinite(src.lits[size_t(p)])) {
                    diag.error(in.loc, 4579, "NaN and infinity literals not allowed by shader model");
                    return false;
                }
                bool known = false;
                for (float v : u.values) known = known || sameBits(v, src.lits[size_t(p)]);
                if (!known) u.values.push_back(src.lits[size_t(p)]);
            }
            uses.push_back(std::move(u));
        }
    }
    auto fresh = [&]() -> DefConst* {
        if (next >= limit) {
            diag.error(m.code.empty() ? SourceLoc{} : m.code.front().loc, 4505,
                       "maximum number of constant registers exceeded by literal values");
            return nullptr;
        }
        DefConst d;
        d.reg = next++;
        m.defs.push_back(d);
        return &m.defs.back();
    };
    auto put = [](DefConst& d, int lane, float v) {
        d.value[size_t(lane)] = v;
        d.filled |= uint8_t(1 << lane);
    };
    // The def each use reads, by index into m.defs.
    std::vector<int> defOf(uses.size(), -1);
    std::vector<std::array<uint8_t, 4>> lanesOf(uses.size(), {{0, 0, 0, 0}});
    // Whether the instruction of use k already reads def d through another
    // operand (the uses of one instruction are next to each other).
    auto readBy = [&](size_t k, int d) {
        for (size_t j = k; j-- > 0 && uses[j].inst == uses[k].inst;)
            if (defOf[j] == d) return true;
        for (size_t j = k + 1; j < uses.size() && uses[j].inst == uses[k].inst; ++j)
            if (defOf[j] == d) return true;
        return false;
    };

    if (!m.pixel || m.anySwizzle) {
        // Groups of values that one def should hold: an instruction's
        // literals together when they fit in one register, else operand by
        // operand. Largest groups first, each into the def it shares most
        // values with (then the fullest one) that has room.
        struct Group {
            std::vector<float> values;
            std::vector<size_t> members;
        };
        std::vector<Group> groups;
        for (size_t k = 0; k < uses.size();) {
            size_t end = k;
            Group g;
            while (end < uses.size() && uses[end].inst == uses[k].inst) {
                for (float v : uses[end].values) {
                    bool known = false;
                    for (float w : g.values) known = known || sameBits(v, w);
                    if (!known) g.values.push_back(v);
                }
                g.members.push_back(end);
                ++end;
            }
            if (g.values.size() <= 4) {
                groups.push_back(std::move(g));
            } else {
                for (size_t j = k; j < end; ++j) groups.push_back(Group{uses[j].values, {j}});
            }
            k = end;
        }
        // Groups that share a value and fit in one register together become
        // one: the shared value then takes one lane instead of two.
        auto holds = [](const std::vector<float>& vs, float v) {
            for (float w : vs)
                if (sameBits(v, w)) return true;
            return false;
        };
        for (size_t a = 0; a < groups.size(); ++a)
            for (size_t b = a + 1; b < groups.size(); ++b) {
                if (groups[a].values.empty() || groups[b].values.empty()) continue;
                size_t shared = 0;
                for (float v : groups[b].values) shared += holds(groups[a].values, v);
                if (shared == 0 || groups[a].values.size() + groups[b].values.size() - shared > 4) continue;
                for (float v : groups[b].values)
                    if (!holds(groups[a].values, v)) groups[a].values.push_back(v);
                groups[a].members.insert(groups[a].members.end(), groups[b].members.begin(), groups[b].members.end());
                groups[b].values.clear();
                groups[b].members.clear();
            }
        groups.erase(std::remove_if(groups.begin(), groups.end(), [](const Group& g) { return g.members.empty(); }),
                     groups.end());
        std::stable_sort(groups.begin(), groups.end(),
                         [](const Group& a, const Group& b) { return a.values.size() > b.values.size(); });
        for (const Group& g : groups) {
            int best = -1, bestShared = -1, bestFree = 5;
            for (size_t d = 0; d < m.defs.size(); ++d) {
                int shared = 0;
                for (float v : g.values) shared += laneHolding(m.defs[d], v) >= 0;
                int left = freeLanes(m.defs[d]) - (int(g.values.size()) - shared);
                if (left < 0) continue;
                if (shared > bestShared || (shared == bestShared && left < bestFree)) {
                    best = int(d);
                    bestShared = shared;
                    bestFree = left;
                }
            }
            if (best < 0) {
                if (!fresh()) return false;
                best = int(m.defs.size()) - 1;
            }
            DefConst& d = m.defs[size_t(best)];
            for (float v : g.values)
                if (laneHolding(d, v) < 0)
                    for (int l = 0; l < 4; ++l)
                        if (!(d.filled & (1 << l))) {
                            put(d, l, v);
                            break;
                        }
            for (size_t k : g.members) defOf[k] = best;
        }
        for (size_t k = 0; k < uses.size(); ++k) {
            const Src& src = m.code[uses[k].inst].src[uses[k].src];
            for (int p = 0; p < 4; ++p) {
                const float v = (uses[k].positions & (1 << p)) ? src.lits[size_t(p)] : uses[k].values[0];
                lanesOf[k][size_t(p)] = uint8_t(laneHolding(m.defs[size_t(defOf[k])], v));
            }
        }
    } else {
        static const uint8_t patterns[4][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {3, 2, 1, 0}};
        // Operands of several values first, those reading most positions
        // before the others.
        std::vector<size_t> order;
        for (size_t k = 0; k < uses.size(); ++k)
            if (uses[k].values.size() > 1) order.push_back(k);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return __builtin_popcount(uses[a].positions) > __builtin_popcount(uses[b].positions);
        });
        for (size_t k : order) {
            const LiteralUse& u = uses[k];
            const Src& src = m.code[u.inst].src[u.src];
            int best = -1, bestPattern = 0, bestScore = -1;
            for (size_t d = 0; d < m.defs.size(); ++d)
                for (int pt = 0; pt < 4; ++pt) {
                    int shared = 0;
                    bool fits = true;
                    for (int p = 0; p < 4 && fits; ++p) {
                        if (!(u.positions & (1 << p))) continue;
                        const int lane = patterns[pt][p];
                        if (!(m.defs[d].filled & (1 << lane))) continue;
                        if (sameBits(m.defs[d].value[size_t(lane)], src.lits[size_t(p)])) ++shared;
                        else fits = false;
                    }
                    if (!fits) continue;
                    int score = shared * 2 + (readBy(k, int(d)) ? 1 : 0);
                    if (score > bestScore) {
                        best = int(d);
                        bestPattern = pt;
                        bestScore = score;
                    }
                }
            if (best < 0) {
                if (!fresh()) return false;
                best = int(m.defs.size()) - 1;
            }
            for (int p = 0; p < 4; ++p) {
                lanesOf[k][size_t(p)] = patterns[bestPattern][p];
                if (u.positions & (1 << p)) put(m.defs[size_t(best)], patterns[bestPattern][p], src.lits[size_t(p)]);
            }
            defOf[k] = best;
        }
        // Lone values: read with a replicate swizzle from wherever they
        // are, else from a free lane, preferring the registers the
        // instruction reads already and then the fullest.
        for (size_t k = 0; k < uses.size(); ++k) {
            if (uses[k].values.size() != 1) continue;
            const float v = uses[k].values[0];
            int best = -1, lane = -1, bestScore = -1;
            for (size_t d = 0; d < m.defs.size(); ++d) {
                int l = laneHolding(m.defs[d], v);
                int score = (readBy(k, int(d)) ? 8 : 0) + (l >= 0 ? 16 : 0);
                if (l < 0) {
                    if (freeLanes(m.defs[d]) == 0) continue;
                    for (l = 0; m.defs[d].filled & (1 << l); ++l) {
                    }
                    score += 4 - freeLanes(m.defs[d]);
                }
                if (score > bestScore) {
                    best = int(d);
                    lane = l;
                    bestScore = score;
                }
            }
            if (best < 0) {
                if (!fresh()) return false;
                best = int(m.defs.size()) - 1;
                lane = 0;
            }
            put(m.defs[size_t(best)], lane, v);
            defOf[k] = best;
            for (auto& x : lanesOf[k]) x = uint8_t(lane);
        }
    }
    for (size_t k = 0; k < uses.size(); ++k) {
        Src& src = m.code[uses[k].inst].src[uses[k].src];
        src.reg = Reg{File::Const, uint32_t(m.defs[size_t(defOf[k])].reg), 0};
        for (int p = 0; p < 4; ++p) src.swz[size_t(p)] = lanesOf[k][size_t(p)];
    }
    return true;
}

// What a placement costs: the instructions that read more constant
// registers than the target's read ports allow (each needs a copy made
// first), then the def registers.
std::pair<int, int> placementCost(const Module& m) {
    const size_t ports = m.pixel ? 2 : 1;
    int copies = 0;
    for (const Inst& in : m.code) {
        std::vector<Reg> regs;
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.file == File::Const && std::find(regs.begin(), regs.end(), in.src[s].reg) == regs.end())
                regs.push_back(in.src[s].reg);
        if (regs.size() > ports) copies += int(regs.size() - ports);
    }
    return {copies, int(m.defs.size())};
}

}  // namespace

bool allocateConstants(Module& m, const SourceLoc& where, Diagnostics& diag) {
    int next = 0;
    if (!placeFlowRegisters(m, diag, false) || !placeFlowRegisters(m, diag, true)) return false;
    if (!placeUniforms(m, where, diag, &next)) return false;
    if (!placeSamplers(m, diag)) return false;
    // Both placements are tried; the packed one is kept when it costs less.
    const std::vector<Inst> code = m.code;
    Diagnostics quiet;
    quiet.echo = false;
    const bool inOrder = placeLiteralsInOrder(m, next, quiet);
    const std::pair<int, int> inOrderCost = inOrder ? placementCost(m) : std::pair<int, int>(INT_MAX, INT_MAX);
    std::vector<Inst> inOrderCode = std::move(m.code);
    std::vector<DefConst> inOrderDefs = std::move(m.defs);
    m.code = code;
    m.defs.clear();
    if (packLiterals(m, next, quiet) && placementCost(m) < inOrderCost) return true;
    m.code = code;
    m.defs.clear();
    // When neither fits, the placement in order reports why.
    if (!inOrder) return placeLiteralsInOrder(m, next, diag);
    m.code = std::move(inOrderCode);
    m.defs = std::move(inOrderDefs);
    return true;
}

}  // namespace hlsl

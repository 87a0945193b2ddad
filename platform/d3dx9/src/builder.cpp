#include "builder.h"

#include <algorithm>
#include <cmath>

namespace hlsl {

Value literalValue(const std::vector<float>& values) {
    Value v;
    for (float f : values) v.push_back(Comp::literal(f));
    return v;
}

Value splat(const Comp& c, int n) { return Value(size_t(n), c); }

bool allLiteral(const Value& v) {
    for (const Comp& c : v)
        if (!c.isLit) return false;
    return true;
}

// ---- Raw emission -------------------------------------------------------------

Src Builder::operand(const Value& v) {
    Src s;
    if (v.empty()) {
        s.reg.file = File::Literal;
        return s;
    }
    const size_t n = v.size();
    if (allLiteral(v)) {
        s.reg.file = File::Literal;
        for (size_t k = 0; k < 4; ++k) s.lits[k] = v[std::min(k, n - 1)].lit;
        return s;
    }
    bool same = true;
    for (const Comp& c : v)
        if (c.isLit || c.reg != v[0].reg || c.neg != v[0].neg) same = false;
    if (!same) return operand(materialize(v));
    s.reg = v[0].reg;
    s.neg = v[0].neg;
    for (size_t k = 0; k < 4; ++k) s.swz[k] = v[std::min(k, n - 1)].lane;
    return s;
}

Value Builder::materialize(const Value& v) {
    if (v.size() > 4) {
        Value out;
        for (size_t k = 0; k < v.size(); k += 4) {
            Value part = materialize(Value(v.begin() + long(k), v.begin() + long(std::min(v.size(), k + 4))));
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    const int n = int(v.size());
    std::vector<uint64_t> key;
    for (const Comp& c : v) {
        uint32_t bits;
        std::memcpy(&bits, &c.lit, 4);
        key.push_back(c.isLit ? (uint64_t(1) << 63) | bits
                              : (uint64_t(c.reg.file) << 56) | (uint64_t(c.reg.id) << 24) |
                                    (uint64_t(c.reg.offset & 0xFFFF) << 8) | (uint64_t(c.lane) << 1) | c.neg);
        if (!c.isLit && c.reg.rel >= 0) key.push_back(uint64_t(c.reg.rel));
    }
    auto known = materialized_.find(key);
    if (known != materialized_.end()) return known->second;
    uint32_t t = m_.newTemp(n);
    Reg dst{File::Temp, t, 0};
    std::vector<bool> done(n, false);
    for (int k = 0; k < n; ++k) {
        if (done[k]) continue;
        // One mov for every group of components from the same place.
        Inst inst;
        inst.op = Op::Mov;
        inst.dst = dst;
        inst.mask = 0;
        inst.nsrc = 1;
        inst.loc = loc;
        Src& s = inst.src[0];
        if (v[k].isLit) {
            s.reg.file = File::Literal;
            for (int j = k; j < n; ++j)
                if (!done[j] && v[j].isLit) {
                    s.lits[j] = v[j].lit;
                    inst.mask |= uint8_t(1 << j);
                    done[j] = true;
                }
            for (int j = 0; j < 4; ++j)
                if (!(inst.mask & (1 << j))) s.lits[j] = v[k].lit;
        } else {
            s.reg = v[k].reg;
            s.neg = v[k].neg;
            for (int j = 0; j < 4; ++j) s.swz[j] = v[k].lane;
            for (int j = k; j < n; ++j)
                if (!done[j] && !v[j].isLit && v[j].reg == v[k].reg && v[j].neg == v[k].neg) {
                    s.swz[j] = v[j].lane;
                    inst.mask |= uint8_t(1 << j);
                    done[j] = true;
                }
        }
        m_.code.push_back(inst);
    }
    Value out;
    for (int k = 0; k < n; ++k) out.push_back(Comp::of(dst, k));
    materialized_[key] = out;
    return out;
}

Value Builder::emit(Op op, int width, const std::vector<Value>& sources, bool sat) {
    Inst inst;
    inst.op = op;
    inst.nsrc = int(sources.size());
    inst.sat = sat;
    inst.loc = loc;
    std::vector<Value> srcs = sources;
    if (!isComponentwise(op))
        for (Value& v : srcs) {
            if (v.size() < 2 || v.size() > 4) continue;
            std::vector<Value> one{v};
            std::vector<size_t> lanes;
            for (size_t k = 0; k < v.size(); ++k) lanes.push_back(k);
            packLanes(op, one, lanes);
            v = one[0];
        }
    for (size_t i = 0; i < srcs.size(); ++i) inst.src[i] = operand(srcs[i]);
    uint32_t t = m_.newTemp(width);
    inst.dst = Reg{File::Temp, t, 0};
    inst.mask = uint8_t((1 << width) - 1);
    m_.code.push_back(inst);
    Value out;
    for (int k = 0; k < width; ++k) out.push_back(Comp::of(inst.dst, k));
    return out;
}

void Builder::emitEffect(Op op, const Value& src) {
    Inst inst;
    inst.op = op;
    inst.nsrc = 1;
    inst.loc = loc;
    inst.src[0] = operand(src);
    inst.dst = Reg{File::None, 0, 0};
    inst.mask = 0;
    m_.code.push_back(inst);
}

Value Builder::texture(Op op, int dim, const Value& coords, const Value& sampler) {
    Inst inst;
    inst.op = op;
    inst.nsrc = 2;
    inst.loc = loc;
    inst.texDim = uint8_t(dim);
    inst.src[0] = operand(coords);
    inst.src[1].reg = sampler[0].reg;
    uint32_t t = m_.newTemp(4);
    inst.dst = Reg{File::Temp, t, 0};
    inst.mask = 0xF;
    m_.code.push_back(inst);
    Value out;
    for (int k = 0; k < 4; ++k) out.push_back(Comp::of(inst.dst, k));
    return out;
}

Value Builder::textureGrad(int dim, const Value& coords, const Value& sampler, const Value& dx, const Value& dy) {
    Inst inst;
    inst.op = Op::TexGrad;
    inst.nsrc = 4;
    inst.loc = loc;
    inst.texDim = uint8_t(dim);
    inst.src[0] = operand(coords);
    inst.src[1].reg = sampler[0].reg;
    inst.src[2] = operand(dx);
    inst.src[3] = operand(dy);
    uint32_t t = m_.newTemp(4);
    inst.dst = Reg{File::Temp, t, 0};
    inst.mask = 0xF;
    m_.code.push_back(inst);
    Value out;
    for (int k = 0; k < 4; ++k) out.push_back(Comp::of(inst.dst, k));
    return out;
}

void Builder::writeOutput(int output, const Value& v, uint8_t mask) {
    Inst inst;
    inst.op = Op::Mov;
    inst.nsrc = 1;
    inst.loc = loc;
    inst.dst = Reg{File::Output, uint32_t(output), 0};
    inst.mask = mask;
    inst.src[0] = operand(v);
    m_.code.push_back(inst);
}

// ---- Componentwise arithmetic ----------------------------------------------------

// Whether an instruction writing one lane may write another instead: its
// sources then read the new position (componentwise operations) or do not
// depend on it (dot products and the scalar operations).
static bool retargetable(const Inst& w) {
    if (w.dst.file != File::Temp || w.mask != 1) return false;
    switch (w.op) {
    case Op::Mov: case Op::Add: case Op::Mul: case Op::Mad: case Op::Min: case Op::Max: case Op::Slt:
    case Op::Sge: case Op::Frc: case Op::Cmp: case Op::Lrp: case Op::Abs: case Op::Dp3: case Op::Dp4:
    case Op::Dp2Add: case Op::Rcp: case Op::Rsq: case Op::Exp: case Op::Log: case Op::ExpP: case Op::LogP:
    case Op::Pow:
        return true;
    default:
        return false;
    }
}

void Builder::packLanes(Op op, std::vector<Value>& in, const std::vector<size_t>& lanes) {
    if (lanes.size() < 2 || lanes.size() > 4) return;
    for (Value& v : in) {
        // Lanes already packed read their new place.
        for (size_t k : lanes) {
            Comp& c = v[k];
            if (c.isLit || c.reg.file != File::Temp || c.reg.rel >= 0) continue;
            auto it = packed_.find(c.reg.id);
            if (it != packed_.end() && c.lane == 0) {
                c.reg.id = it->second.first;
                c.lane = uint8_t(it->second.second);
            }
        }
        // The candidates: each lane a different one-lane temporary, all
        // read with one sign, each written by one instruction nearby.
        bool same = true, candidate = true;
        std::vector<size_t> writers;
        for (size_t j = 0; j < lanes.size() && candidate; ++j) {
            const Comp& c = v[lanes[j]];
            if (c.isLit || c.reg.file != File::Temp || c.reg.rel >= 0 || c.neg != v[lanes[0]].neg) {
                candidate = false;
                break;
            }
            if (c.reg != v[lanes[0]].reg) same = false;
            if (m_.tempWidth[c.reg.id] != 1 || packed_.count(c.reg.id) || pinned_.count(c.reg.id)) candidate = false;
            for (size_t i = 0; i < j; ++i)
                if (v[lanes[i]].reg == c.reg) candidate = false;
        }
        if (same || !candidate) continue;
        for (size_t k : lanes) {
            const uint32_t id = v[k].reg.id;
            size_t found = m_.code.size();
            for (size_t i = m_.code.size(), steps = 0; i-- > 0 && steps < 256; ++steps)
                if (m_.code[i].dst.file == File::Temp && m_.code[i].dst.id == id) {
                    found = i;
                    break;
                }
            if (found == m_.code.size() || !retargetable(m_.code[found])) candidate = false;
            // A product or dot product an addition reads may become a mad
            // or dp2add there, which a packed register would prevent.
            if (found != m_.code.size() && op == Op::Add &&
                (m_.code[found].op == Op::Mul || m_.code[found].op == Op::Dp2Add))
                candidate = false;
            writers.push_back(found);
        }
        if (!candidate) continue;
        const uint32_t w = m_.newTemp(int(lanes.size()));
        // Rewrite the writers from the last, so earlier indices stay put.
        std::vector<size_t> order(lanes.size());
        for (size_t j = 0; j < order.size(); ++j) order[j] = j;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return writers[a] > writers[b]; });
        for (size_t j : order) {
            Inst& wr = m_.code[writers[j]];
            const uint32_t old = wr.dst.id;
            const int lane = int(j);
            if (isComponentwise(wr.op))
                for (int s = 0; s < wr.nsrc; ++s) {
                    wr.src[s].swz[size_t(lane)] = wr.src[s].swz[0];
                    wr.src[s].lits[size_t(lane)] = wr.src[s].lits[0];
                }
            wr.dst = Reg{File::Temp, w, 0};
            wr.mask = uint8_t(1 << lane);
            // The old register keeps its value for its other readers.
            Inst copy;
            copy.op = Op::Mov;
            copy.nsrc = 1;
            copy.loc = wr.loc;
            copy.dst = Reg{File::Temp, old, 0};
            copy.mask = 1;
            copy.src[0].reg = Reg{File::Temp, w, 0};
            copy.src[0].swz = {{uint8_t(lane), uint8_t(lane), uint8_t(lane), uint8_t(lane)}};
            m_.code.insert(m_.code.begin() + long(writers[j]) + 1, copy);
            packed_[old] = {w, lane};
        }
        for (size_t j = 0; j < lanes.size(); ++j) {
            v[lanes[j]].reg.id = w;
            v[lanes[j]].lane = uint8_t(j);
        }
    }
}

template <typename F, typename S>
Value Builder::componentwise(Op op, const std::vector<Value>& input, F fold, S simplify, bool sat) {
    std::vector<Value> in = input;
    const size_t n = in[0].size();
    Value out(n);
    std::vector<size_t> need;
    for (size_t k = 0; k < n; ++k) {
        Comp c[3];
        float vals[3] = {0, 0, 0};
        bool lit = true;
        for (size_t i = 0; i < in.size(); ++i) {
            c[i] = in[i][k];
            vals[i] = c[i].lit;
            lit = lit && c[i].isLit;
        }
        if (lit) {
            out[k] = Comp::literal(fold(vals));
            continue;
        }
        Comp r;
        if (simplify(c, &r)) {
            out[k] = r;
            continue;
        }
        need.push_back(k);
    }
    packLanes(op, in, need);
    for (const std::vector<size_t>& group : laneGroups(in, need)) {
        std::vector<Value> sub(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            for (size_t k : group) sub[i].push_back(in[i][k]);
        Value res = emit(op, int(group.size()), sub, sat);
        for (size_t j = 0; j < group.size(); ++j) out[group[j]] = res[j];
    }
    return out;
}

// Splits lanes into groups of at most four for one instruction each,
// keeping together lanes whose operands come from the same registers, so
// that each operand is one register read through a swizzle.
std::vector<std::vector<size_t>> Builder::laneGroups(const std::vector<Value>& in, const std::vector<size_t>& lanes) {
    std::vector<std::vector<size_t>> groups;
    std::vector<std::vector<uint64_t>> keys;
    for (size_t k : lanes) {
        std::vector<uint64_t> key;
        for (const Value& v : in) {
            const Comp& c = v[k];
            key.push_back(c.isLit ? ~uint64_t(0)
                                  : (uint64_t(c.reg.file) << 56) | (uint64_t(c.reg.id) << 20) |
                                        (uint64_t(c.reg.offset & 0xFFFF) << 1) |
                                        (uint64_t(c.neg) ^ (uint64_t(uint32_t(c.reg.rel + 1)) << 40)));
        }
        size_t g = 0;
        for (; g < groups.size(); ++g) {
            if (groups[g].size() >= 4) continue;
            bool same = true;
            for (size_t i = 0; i < key.size(); ++i)
                if (key[i] != keys[g][i] && key[i] != ~uint64_t(0) && keys[g][i] != ~uint64_t(0)) same = false;
            if (same) break;
        }
        if (g == groups.size()) {
            groups.emplace_back();
            keys.push_back(key);
        }
        for (size_t i = 0; i < key.size(); ++i)
            if (keys[g][i] == ~uint64_t(0)) keys[g][i] = key[i];
        groups[g].push_back(k);
    }
    return groups;
}

static auto noSimplify = [](const Comp*, Comp*) { return false; };

Value Builder::neg(const Value& a) {
    Value r = a;
    for (Comp& c : r) {
        if (c.isLit) c.lit = -c.lit;
        else c.neg = !c.neg;
    }
    return r;
}

Value Builder::add(const Value& a, const Value& b) {
    return componentwise(
        Op::Add, {a, b}, [](const float* v) { return v[0] + v[1]; },
        [](const Comp* c, Comp* r) {
            if (c[1].isLiteral(0.0f)) { *r = c[0]; return true; }
            if (c[0].isLiteral(0.0f)) { *r = c[1]; return true; }
            return false;
        });
}

Value Builder::mul(const Value& a, const Value& b) {
    return componentwise(
        Op::Mul, {a, b}, [](const float* v) { return v[0] * v[1]; },
        [this](const Comp* c, Comp* r) {
            for (int i = 0; i < 2; ++i) {
                const Comp& o = c[1 - i];
                if (c[i].isLiteral(1.0f)) { *r = o; return true; }
                if (c[i].isLiteral(-1.0f)) { *r = neg(Value{o})[0]; return true; }
                if (c[i].isLit && c[i].lit == 0.0f) { *r = Comp::literal(0.0f); return true; }
            }
            return false;
        });
}

Value Builder::mad(const Value& a, const Value& b, const Value& c) {
    // Lanes where the product is known fold into an addition.
    bool productKnown = false;
    for (size_t k = 0; k < a.size(); ++k)
        if ((a[k].isLit && b[k].isLit) || a[k].isLiteral(1.0f) || b[k].isLiteral(1.0f) ||
            a[k].isLiteral(0.0f) || b[k].isLiteral(0.0f))
            productKnown = true;
    if (productKnown) return add(mul(a, b), c);
    return componentwise(
        Op::Mad, {a, b, c}, [](const float* v) { return v[0] * v[1] + v[2]; },
        [](const Comp*, Comp*) { return false; });
}

Value Builder::min(const Value& a, const Value& b) {
    return componentwise(
        Op::Min, {a, b}, [](const float* v) { return v[0] < v[1] ? v[0] : v[1]; },
        [](const Comp* c, Comp* r) {
            if (c[0] == c[1]) { *r = c[0]; return true; }
            return false;
        });
}

Value Builder::max(const Value& a, const Value& b) {
    return componentwise(
        Op::Max, {a, b}, [](const float* v) { return v[0] >= v[1] ? v[0] : v[1]; },
        [](const Comp* c, Comp* r) {
            if (c[0] == c[1]) { *r = c[0]; return true; }
            return false;
        });
}

Value Builder::abs(const Value& a) {
    if (vs11()) return max(a, neg(a));
    return componentwise(Op::Abs, {a}, [](const float* v) { return std::fabs(v[0]); }, noSimplify);
}

// GCC 12 sees componentwise inlined here as writing past its operands
// (it cannot tell that there is one); there is one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
Value Builder::screenStep(Op op, const Value& a) {
    // A literal does not change across the screen: its step is 0.
    return componentwise(op, {a}, [](const float*) { return 0.0f; }, noSimplify);
}
#pragma GCC diagnostic pop

Value Builder::frac(const Value& a) {
    return componentwise(Op::Frc, {a}, [](const float* v) { return v[0] - std::floor(v[0]); }, noSimplify);
}

Value Builder::floor(const Value& a) { return sub(a, frac(a)); }
Value Builder::ceil(const Value& a) { return add(a, frac(neg(a))); }

Value Builder::perLane(Op op, const Value& a, float (*fold)(float)) {
    Value out(a.size());
    std::vector<size_t> need;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].isLit) out[k] = Comp::literal(fold(a[k].lit));
        else need.push_back(k);
    }
    if (need.empty()) return out;
    // Scalar instructions: one per lane, writing the lanes of registers of
    // up to four lanes.
    Reg dst;
    for (size_t j = 0; j < need.size(); ++j) {
        if (j % 4 == 0) dst = Reg{File::Temp, m_.newTemp(int(std::min<size_t>(4, need.size() - j))), 0};
        // The same source lane computed before is reused.
        bool reused = false;
        for (size_t i = 0; i < j; ++i)
            if (a[need[i]] == a[need[j]]) {
                out[need[j]] = out[need[i]];
                reused = true;
                break;
            }
        if (reused) continue;
        Inst inst;
        inst.op = op;
        inst.nsrc = 1;
        inst.loc = loc;
        inst.dst = dst;
        inst.mask = uint8_t(1 << (j % 4));
        inst.src[0] = operand(Value{a[need[j]]});
        m_.code.push_back(inst);
        out[need[j]] = Comp::of(dst, int(j % 4));
    }
    return out;
}

Value Builder::rcp(const Value& a) { return perLane(Op::Rcp, a, [](float x) { return 1.0f / x; }); }
Value Builder::rsq(const Value& a) {
    return perLane(Op::Rsq, a, [](float x) { return 1.0f / std::sqrt(x); });
}
Value Builder::exp2(const Value& a) { return perLane(Op::Exp, a, [](float x) { return std::exp2(x); }); }
Value Builder::log2(const Value& a) { return perLane(Op::Log, a, [](float x) { return std::log2(x); }); }
Value Builder::sqrt(const Value& a) {
    if (allLiteral(a)) {
        Value r = a;
        for (Comp& c : r) c.lit = std::sqrt(c.lit);
        return r;
    }
    return rcp(rsq(a));
}

Value Builder::pow(const Value& a, const Value& b) {
    if (allLiteral(a) && allLiteral(b)) {
        Value r = a;
        for (size_t k = 0; k < r.size(); ++k) r[k].lit = std::pow(a[k].lit, b[k].lit);
        return r;
    }
    if (!pixel()) return exp2(mul(b, log2(a)));
    Value out(a.size());
    Reg dst;
    for (size_t k = 0; k < a.size(); ++k) {
        if (k % 4 == 0) dst = Reg{File::Temp, m_.newTemp(int(std::min<size_t>(4, a.size() - k))), 0};
        Inst inst;
        inst.op = Op::Pow;
        inst.nsrc = 2;
        inst.loc = loc;
        inst.dst = dst;
        inst.mask = uint8_t(1 << (k % 4));
        inst.src[0] = operand(Value{a[k]});
        inst.src[1] = operand(Value{b[k]});
        m_.code.push_back(inst);
        out[k] = Comp::of(dst, int(k % 4));
    }
    return out;
}

Value Builder::saturate(const Value& a) {
    if (!pixel()) return min(max(a, splat(Comp::literal(0.0f), int(a.size()))), splat(Comp::literal(1.0f), int(a.size())));
    return componentwise(
        Op::Mov, {a}, [](const float* v) { return v[0] < 0.0f ? 0.0f : v[0] > 1.0f ? 1.0f : v[0]; },
        noSimplify, true);
}

Value Builder::div(const Value& a, const Value& b, bool* divByZero) {
    *divByZero = false;
    for (const Comp& c : b)
        if (c.isLit && c.lit == 0.0f) *divByZero = true;
    if (*divByZero) return a;
    Value out(a.size());
    bool lit = allLiteral(a) && allLiteral(b);
    if (lit) {
        for (size_t k = 0; k < a.size(); ++k) out[k] = Comp::literal(a[k].lit / b[k].lit);
        return out;
    }
    return mul(a, rcp(b));
}

// Sine and cosine by range reduction to [-pi, pi) and a polynomial.
Value Builder::reduceAngle(const Value& a) {
    const int n = int(a.size());
    auto L = [n](double v) { return splat(Comp::literal(float(v)), n); };
    const double pi = 3.14159265358979323846;
    return mad(frac(mad(a, L(1.0 / (2 * pi)), L(0.5))), L(2 * pi), L(-pi));
}

Value Builder::sin(const Value& a) {
    if (allLiteral(a)) {
        Value r = a;
        for (Comp& c : r) c.lit = std::sin(c.lit);
        return r;
    }
    const int n = int(a.size());
    auto L = [n](double v) { return splat(Comp::literal(float(v)), n); };
    Value x = reduceAngle(a);
    Value x2 = mul(x, x);
    static const double c[] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800,
                               1.0 / 6227020800.0, -1.0 / 1307674368000.0, 1.0 / 355687428096000.0};
    Value p = L(c[7]);
    for (int i = 6; i >= 0; --i) p = mad(p, x2, L(c[i]));
    p = mad(p, x2, L(1.0));
    return mul(p, x);
}

Value Builder::cos(const Value& a) {
    if (allLiteral(a)) {
        Value r = a;
        for (Comp& c : r) c.lit = std::cos(c.lit);
        return r;
    }
    const int n = int(a.size());
    auto L = [n](double v) { return splat(Comp::literal(float(v)), n); };
    Value x = reduceAngle(a);
    Value x2 = mul(x, x);
    static const double c[] = {-1.0 / 2, 1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800,
                               1.0 / 479001600, -1.0 / 87178291200.0, 1.0 / 20922789888000.0,
                               -1.0 / 6402373705728000.0};
    Value p = L(c[8]);
    for (int i = 7; i >= 0; --i) p = mad(p, x2, L(c[i]));
    return mad(p, x2, L(1.0));
}

// ---- Comparisons --------------------------------------------------------------

Value Builder::ps20Compare(const Value& d, float ifGE, float ifLT) {
    const int n = int(d.size());
    Value r = componentwise(
        Op::Cmp, {d, splat(Comp::literal(ifGE), n), splat(Comp::literal(ifLT), n)},
        [](const float* v) { return v[0] >= 0.0f ? v[1] : v[2]; }, noSimplify);
    for (int k = 0; k < n; ++k)
        if (!r[k].isLit && r[k].reg.file == File::Temp && !d[k].isLit)
            comparisons_[{r[k].reg.id, r[k].lane}] = Comparison{d[k], ifGE, ifLT};
    return r;
}

const Builder::Comparison* Builder::comparisonOf(const Comp& c) const {
    if (c.isLit || c.neg || c.reg.file != File::Temp) return nullptr;
    auto it = comparisons_.find({c.reg.id, c.lane});
    return it == comparisons_.end() ? nullptr : &it->second;
}

Value Builder::less(const Value& a, const Value& b) {
    if (pixel()) return ps20Compare(sub(a, b), 0.0f, 1.0f);
    return componentwise(Op::Slt, {a, b}, [](const float* v) { return v[0] < v[1] ? 1.0f : 0.0f; }, noSimplify);
}

Value Builder::greaterEqual(const Value& a, const Value& b) {
    if (pixel()) return ps20Compare(sub(a, b), 1.0f, 0.0f);
    return componentwise(Op::Sge, {a, b}, [](const float* v) { return v[0] >= v[1] ? 1.0f : 0.0f; }, noSimplify);
}

Value Builder::equal(const Value& a, const Value& b) {
    if (allLiteral(a) && allLiteral(b)) {
        Value r(a.size());
        for (size_t k = 0; k < a.size(); ++k) r[k] = Comp::literal(a[k].lit == b[k].lit ? 1.0f : 0.0f);
        return r;
    }
    if (pixel()) {
        // As the platform does: the square of the difference, compared with zero.
        Value d = sub(a, b);
        return ps20Compare(neg(mul(d, d)), 1.0f, 0.0f);
    }
    return mul(greaterEqual(a, b), greaterEqual(b, a));
}

Value Builder::notEqual(const Value& a, const Value& b) {
    if (allLiteral(a) && allLiteral(b)) {
        Value r(a.size());
        for (size_t k = 0; k < a.size(); ++k) r[k] = Comp::literal(a[k].lit != b[k].lit ? 1.0f : 0.0f);
        return r;
    }
    if (pixel()) {
        Value d = sub(a, b);
        return ps20Compare(neg(mul(d, d)), 0.0f, 1.0f);
    }
    return add(less(a, b), less(b, a));
}

Value Builder::logicalNot(const Value& a) {
    // The negation of a comparison is the comparison with its results swapped.
    bool compares = pixel() && !a.empty();
    for (const Comp& c : a) compares = compares && comparisonOf(c);
    if (compares) {
        Value d;
        const Comparison* first = comparisonOf(a[0]);
        for (const Comp& c : a) {
            const Comparison* k = comparisonOf(c);
            if (k->ifGE != first->ifGE || k->ifLT != first->ifLT) compares = false;
            d.push_back(k->d);
        }
        if (compares) return ps20Compare(d, 1.0f - first->ifGE, 1.0f - first->ifLT);
    }
    return add(neg(a), splat(Comp::literal(1.0f), int(a.size())));
}
Value Builder::logicalAnd(const Value& a, const Value& b) { return mul(a, b); }
Value Builder::logicalOr(const Value& a, const Value& b) { return max(a, b); }

Value Builder::toBool(const Value& a) {
    const int n = int(a.size());
    Value zero = splat(Comp::literal(0.0f), n);
    if (pixel()) return ps20Compare(neg(mul(a, a)), 0.0f, 1.0f);
    return less(zero, abs(a));
}

Value Builder::select(const Value& cond, const Value& a, const Value& b) {
    const size_t n = a.size();
    Value c = cond.size() == 1 && n > 1 ? splat(cond[0], int(n)) : cond;
    Value out(n);
    std::vector<size_t> need;
    for (size_t k = 0; k < n; ++k) {
        if (c[k].isLit) out[k] = c[k].lit != 0.0f ? a[k] : b[k];
        else if (a[k] == b[k]) out[k] = a[k];
        // Conditions hold 0 or 1: c ? 1 : 0 is c itself.
        else if (a[k].isLiteral(1.0f) && b[k].isLiteral(0.0f)) out[k] = c[k];
        else if (a[k].isLiteral(0.0f) && b[k].isLiteral(1.0f)) out[k] = logicalNot({c[k]})[0];
        else need.push_back(k);
    }
    if (need.empty()) return out;
    Value sc, sa, sb;
    for (size_t k : need) {
        sc.push_back(c[k]);
        sa.push_back(a[k]);
        sb.push_back(b[k]);
    }
    Value r;
    if (pixel()) {
        // cmp(d, x, y) picks x where d >= 0. A condition that is itself a
        // comparison of d is tested through d directly.
        Value d, x, y;
        for (size_t j = 0; j < sc.size(); ++j) {
            if (const Comparison* k = comparisonOf(sc[j])) {
                d.push_back(k->d);
                x.push_back(k->ifGE != 0.0f ? sa[j] : sb[j]);
                y.push_back(k->ifLT != 0.0f ? sa[j] : sb[j]);
            } else {
                d.push_back(neg(Value{sc[j]})[0]);
                x.push_back(sb[j]);
                y.push_back(sa[j]);
            }
        }
        r = componentwise(
            Op::Cmp, {d, x, y}, [](const float* v) { return v[0] >= 0.0f ? v[1] : v[2]; },
            [](const Comp* c, Comp* out) {
                if (c[1] == c[2]) { *out = c[1]; return true; }
                return false;
            });
    } else {
        // c * a + (1 - c) * b is exact for c of 0 or 1.
        r = mad(logicalNot(sc), sb, mul(sc, sa));
    }
    for (size_t j = 0; j < need.size(); ++j) out[need[j]] = r[j];
    return out;
}

// ---- Vector operations ----------------------------------------------------------

Value Builder::dot(const Value& a, const Value& b) {
    const size_t n = a.size();
    // Lanes where either side is a literal zero drop out.
    Value ra, rb;
    for (size_t k = 0; k < n; ++k)
        if (!a[k].isLiteral(0.0f) && !b[k].isLiteral(0.0f)) {
            ra.push_back(a[k]);
            rb.push_back(b[k]);
        }
    if (ra.empty()) return {Comp::literal(0.0f)};
    if (allLiteral(ra) && allLiteral(rb)) {
        float s = 0;
        for (size_t k = 0; k < ra.size(); ++k) s += ra[k].lit * rb[k].lit;
        return {Comp::literal(s)};
    }
    switch (ra.size()) {
    case 1:
        return mul(ra, rb);
    case 2:
        if (pixel()) return emit(Op::Dp2Add, 1, {ra, rb, {Comp::literal(0.0f)}});
        return mad({ra[1]}, {rb[1]}, mul({ra[0]}, {rb[0]}));
    case 3:
        return emit(Op::Dp3, 1, {ra, rb});
    default:
        return emit(Op::Dp4, 1, {ra, rb});
    }
}

Value Builder::normalize(const Value& a) {
    // nrm takes three slots like dp3, rsq and mul, but runs as one operation.
    if (!vs11() && a.size() == 3 && !allLiteral(a)) return emit(Op::Nrm, 3, {a});
    Value d = dot(a, a);
    Value r = rsq(d);
    return mul(a, splat(r[0], int(a.size())));
}

Value Builder::length(const Value& a) {
    if (a.size() == 1) return abs(a);
    return sqrt(dot(a, a));
}

Value Builder::cross(const Value& a, const Value& b) {
    Value ayzx{a[1], a[2], a[0]}, azxy{a[2], a[0], a[1]};
    Value byzx{b[1], b[2], b[0]}, bzxy{b[2], b[0], b[1]};
    return mad(neg(azxy), byzx, mul(ayzx, bzxy));
}

Value Builder::lerp(const Value& a, const Value& b, const Value& t) {
    if (!pixel() || (allLiteral(a) && allLiteral(b))) return mad(t, sub(b, a), a);
    return componentwise(
        Op::Lrp, {t, b, a}, [](const float* v) { return v[2] + v[0] * (v[1] - v[2]); },
        [](const Comp* c, Comp* r) {
            if (c[0].isLiteral(0.0f)) { *r = c[2]; return true; }
            if (c[0].isLiteral(1.0f)) { *r = c[1]; return true; }
            if (c[1] == c[2]) { *r = c[1]; return true; }
            return false;
        });
}

}  // namespace hlsl

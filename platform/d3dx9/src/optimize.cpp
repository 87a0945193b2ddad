// Machine-independent clean-up of the lowered code. Every virtual register
// lane is written once, so these rewrites need no data-flow analysis beyond
// counting uses.
#include <algorithm>
#include <cstring>
#include <map>

#include "passes.h"

namespace hlsl {

namespace {

std::string keyOf(const Inst& in) {
    std::string k;
    auto put = [&k](const void* p, size_t n) { k.append(static_cast<const char*>(p), n); };
    put(&in.op, sizeof in.op);
    put(&in.mask, sizeof in.mask);
    put(&in.sat, sizeof in.sat);
    put(&in.texDim, sizeof in.texDim);
    for (int s = 0; s < in.nsrc; ++s) {
        const Src& src = in.src[s];
        put(&src.reg.file, sizeof src.reg.file);
        put(&src.reg.id, sizeof src.reg.id);
        put(&src.reg.offset, sizeof src.reg.offset);
        put(&src.reg.rel, sizeof src.reg.rel);
        uint8_t positions = readPositions(in, s);
        for (int p = 0; p < 4; ++p) {
            if (!(positions & (1 << p))) continue;
            put(&src.swz[p], 1);
            if (src.reg.file == File::Literal) put(&src.lits[p], sizeof(float));
        }
        put(&src.neg, sizeof src.neg);
    }
    return k;
}

// Identical instructions that each define a whole register compute the same
// value: later ones are dropped and their readers pointed at the first.
void eliminateCommonSubexpressions(Module& m) {
    std::vector<int> defs(m.tempCount, 0);
    for (const Inst& in : m.code)
        if (in.dst.file == File::Temp) ++defs[in.dst.id];
    std::map<std::string, uint32_t> seen;
    std::vector<uint32_t> rename(m.tempCount);
    for (uint32_t i = 0; i < m.tempCount; ++i) rename[i] = i;
    std::vector<Inst> out;
    out.reserve(m.code.size());
    for (Inst in : m.code) {
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.file == File::Temp) in.src[s].reg.id = rename[in.src[s].reg.id];
        // A loop's body and a branch compute other values than the code
        // around them.
        if (isFlowMarker(in.op)) seen.clear();
        bool whole = in.dst.file == File::Temp && defs[in.dst.id] == 1 &&
                     in.mask == (1 << m.tempWidth[in.dst.id]) - 1 && in.op != Op::TexKill;
        if (whole) {
            std::string k = keyOf(in);
            auto it = seen.find(k);
            if (it != seen.end()) {
                rename[in.dst.id] = it->second;
                continue;
            }
            seen.emplace(std::move(k), in.dst.id);
        }
        out.push_back(in);
    }
    // Relative operands name their address in m.addresses: it follows too.
    for (Src& a : m.addresses)
        if (a.reg.file == File::Temp) a.reg.id = rename[a.reg.id];
    m.code.swap(out);
}

// Removes instructions whose results nobody reads, and narrows write masks
// of lane-by-lane instructions to the lanes that are read. What a loop's body
// reads at its start is live at its end too (the next pass reads it), so a
// loop is gone over until that settles. A write in a branch may not happen,
// so it leaves what was live before it live.
void eliminateDeadCode(Module& m) {
    std::vector<int> loop = m.loopOf();
    std::vector<int> region = m.regionOf();
    const bool hasFlow = m.hasFlow();
    // Per Rep: the lanes live at the start of its body, from the last sweep.
    std::vector<std::vector<uint8_t>> atStart(m.code.size());
    std::vector<bool> keep;
    std::vector<uint8_t> masks;
    for (int sweep = 0; sweep < 8; ++sweep) {
        std::vector<uint8_t> live(m.tempCount, 0);
        keep.assign(m.code.size(), false);
        masks.assign(m.code.size(), 0);
        bool changed = false;
        for (size_t i = m.code.size(); i-- > 0;) {
            const Inst& in = m.code[i];
            if (in.op == Op::EndRep) {
                keep[i] = true;
                const std::vector<uint8_t>& start = atStart[size_t(loop[i])];
                for (size_t t = 0; t < start.size(); ++t) live[t] |= start[t];
                continue;
            }
            if (in.op == Op::Rep) {
                keep[i] = true;
                if (atStart[i] != live) {
                    // Lanes live at the start stay live over the whole loop.
                    std::vector<uint8_t> merged = live;
                    for (size_t t = 0; t < atStart[i].size(); ++t) merged[t] |= atStart[i][t];
                    if (merged != atStart[i]) changed = true;
                    atStart[i] = merged;
                }
                continue;
            }
            if (in.op == Op::If || in.op == Op::Else || in.op == Op::EndIf) {
                keep[i] = true;
                continue;
            }
            bool needed = in.dst.file == File::Output || in.op == Op::TexKill;
            masks[i] = in.mask;
            if (in.dst.file == File::Temp) {
                uint8_t used = live[in.dst.id] & in.mask;
                needed = used != 0;
                if (needed && isComponentwise(in.op)) masks[i] = used;
                // A register written on every pass of a loop keeps its old
                // lanes live before the write (they may be read before it),
                // and one written in a branch keeps them for the other path.
                if (hasFlow && region[i] < 0) live[in.dst.id] &= uint8_t(~masks[i]);
            }
            if (!needed) continue;
            keep[i] = true;
            Inst narrowed = in;
            narrowed.mask = masks[i];
            for (int s = 0; s < in.nsrc; ++s) {
                const Src& src = in.src[s];
                if (src.reg.rel >= 0) {
                    const Src& a = m.addresses[size_t(src.reg.rel)];
                    if (a.reg.file == File::Temp) live[a.reg.id] |= uint8_t(1 << a.swz[0]);
                }
                if (src.reg.file != File::Temp) continue;
                uint8_t positions = readPositions(narrowed, s);
                for (int p = 0; p < 4; ++p)
                    if (positions & (1 << p)) live[src.reg.id] |= uint8_t(1 << src.swz[p]);
            }
        }
        if (!changed) break;
    }
    std::vector<Inst> out;
    for (size_t i = 0; i < m.code.size(); ++i)
        if (keep[i]) {
            out.push_back(m.code[i]);
            if (!isFlowMarker(m.code[i].op)) out.back().mask = masks[i];
        }
    m.code.swap(out);
}

// How often each register is read, by instructions and as an address.
std::vector<int> countUses(const Module& m) {
    std::vector<int> uses(m.tempCount, 0);
    for (const Inst& in : m.code)
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.file == File::Temp) ++uses[in.src[s].reg.id];
    for (const Src& a : m.addresses)
        if (a.reg.file == File::Temp) ++uses[a.reg.id];
    return uses;
}

bool acceptsSaturate(Op op) {
    return op != Op::TexKill && !isTextureRead(op);
}

// Operations whose one result goes to every lane they write.
bool replicates(Op op) {
    switch (op) {
    case Op::Dp3: case Op::Dp4: case Op::Dp2Add: case Op::Rcp: case Op::Rsq: case Op::Exp: case Op::Log:
    case Op::Pow:
        return true;
    default:
        return false;
    }
}

// mov d.xyz, s.x where s.x is the one result of an operation that
// replicates it (rcp, dp3, ...) and the move its one reader: the operation
// writes d.xyz itself.
bool widenReplicating(Module& m, size_t movAt, uint32_t s) {
    const Inst& mov = m.code[movAt];
    if (mov.dst.file == File::Output && m.pixel) return false;
    int lane = -1;
    for (int p = 0; p < 4; ++p) {
        if (!(mov.mask & (1 << p))) continue;
        if (lane >= 0 && mov.src[0].swz[p] != lane) return false;
        lane = mov.src[0].swz[p];
    }
    size_t writer = m.code.size();
    for (size_t j = 0; j < movAt; ++j)
        if (m.code[j].dst.file == File::Temp && m.code[j].dst.id == s) {
            if (writer != m.code.size()) return false;
            writer = j;
        }
    if (writer == m.code.size()) return false;
    // The writer would write the destination where it stands: in the same
    // region of flow as the move, or not at all.
    if (m.hasFlow()) {
        std::vector<int> region = m.regionOf();
        if (region[writer] != region[movAt]) return false;
    }
    Inst& w = m.code[writer];
    if (!replicates(w.op) || w.mask != (1 << lane)) return false;
    for (int k = 0; k < w.nsrc; ++k)
        if (w.src[k].reg == mov.dst) return false;
    w.dst = mov.dst;
    w.mask = mov.mask;
    w.sat = w.sat || mov.sat;
    m.code.erase(m.code.begin() + long(movAt));
    return true;
}

// A move whose source register is read by it alone, and written by earlier
// instructions, is folded away: those instructions write the destination
// directly (with the move's saturation). A vertex program thereby writes its
// outputs straight from the arithmetic ("dp4 oPos.x, v0, c0").
void coalesceMoves(Module& m) {
    const bool hasFlow = m.hasFlow();
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<int> uses = countUses(m);
        for (size_t i = 0; i < m.code.size(); ++i) {
            Inst mov = m.code[i];
            if (mov.op != Op::Mov || mov.src[0].reg.file != File::Temp || mov.src[0].neg) continue;
            uint32_t s = mov.src[0].reg.id;
            if (uses[s] != 1) continue;
            if (mov.dst.file == File::Output && m.pixel) continue;  // oC# and oDepth are written by mov
            if (mov.dst.file != File::Output && mov.dst.file != File::Temp) continue;
            if (mov.dst.file == File::Temp && mov.dst.id == s) continue;
            // lane of s -> lane of the destination
            int map[4] = {-1, -1, -1, -1};
            bool ok = true;
            for (int p = 0; p < 4; ++p) {
                if (!(mov.mask & (1 << p))) continue;
                int lane = mov.src[0].swz[p];
                if (map[lane] >= 0) ok = false;
                map[lane] = p;
            }
            if (!ok) {
                if (widenReplicating(m, i, s)) {
                    changed = true;
                    break;
                }
                continue;
            }
            bool identity = true;
            for (int l = 0; l < 4; ++l)
                if (map[l] >= 0 && map[l] != l) identity = false;
            // Collect the writers of s; all their lanes must be moved.
            std::vector<size_t> writers;
            for (size_t j = 0; j < i; ++j)
                if (m.code[j].dst.file == File::Temp && m.code[j].dst.id == s) writers.push_back(j);
            if (writers.empty()) continue;
            // Around loops and branches: a register a loop writes on every
            // pass is read before the move in the body, and a writer on the
            // other side of a loop's edge or a branch's runs another number
            // of times. The one exception: the move that writes a carried
            // register back at the end of a body or branch folds into that
            // code's single writer of its source when nothing between them
            // reads the register.
            bool carriedWriteBack = false;
            if (hasFlow) {
                std::vector<int> loop = m.regionOf();
                bool across = false;
                for (size_t j : writers)
                    if (loop[j] != loop[i]) across = true;
                bool shared = false;
                if (mov.dst.file == File::Temp)
                    for (size_t j = 0; j < m.code.size(); ++j)
                        if (j != i && m.code[j].dst.file == File::Temp && m.code[j].dst.id == mov.dst.id) shared = true;
                if (across) continue;
                if (shared) {
                    if (loop[i] < 0 || writers.size() != 1 || !identity) continue;
                    bool readBetween = false;
                    for (size_t j = writers[0] + 1; j < i && !readBetween; ++j) {
                        const Inst& r = m.code[j];
                        for (int k = 0; k < r.nsrc; ++k) {
                            if (r.src[k].reg.file == File::Temp && r.src[k].reg.id == mov.dst.id) readBetween = true;
                            if (r.src[k].reg.rel >= 0) {
                                const Src& a = m.addresses[size_t(r.src[k].reg.rel)];
                                if (a.reg.file == File::Temp && a.reg.id == mov.dst.id) readBetween = true;
                            }
                        }
                    }
                    if (readBetween) continue;
                    carriedWriteBack = true;
                }
            }
            for (size_t j : writers) {
                const Inst& w = m.code[j];
                for (int l = 0; l < 4; ++l)
                    if ((w.mask & (1 << l)) && map[l] < 0) ok = false;
                if (mov.sat && !acceptsSaturate(w.op)) ok = false;
                // Moving lanes changes the sources' swizzles; in a pixel
                // program without free swizzles (all but ps_2_a) only a
                // one-lane writer is sure to stay legal.
                bool remaps = !identity;
                bool oneLane = w.mask == 1 || w.mask == 2 || w.mask == 4 || w.mask == 8;
                if (remaps && ((m.pixel && !m.anySwizzle && !oneLane) || isTextureRead(w.op)))
                    ok = false;
                // A writer reading its own destination's new home would see it
                // early (but a single writer reads before it writes).
                bool distinct = w.op == Op::Lrp || w.op == Op::Pow || w.op == Op::SinCos || w.op == Op::Nrm ||
                                w.op == Op::Crs;  // these may not write a register they read
                for (int k = 0; k < w.nsrc; ++k)
                    if (w.src[k].reg == mov.dst && (!carriedWriteBack || distinct)) ok = false;
            }
            if (!ok) continue;
            for (size_t j : writers) {
                Inst& w = m.code[j];
                uint8_t mask = 0;
                Inst orig = w;
                for (int l = 0; l < 4; ++l)
                    if (orig.mask & (1 << l)) mask |= uint8_t(1 << map[l]);
                if (isComponentwise(w.op) && !identity) {
                    for (int k = 0; k < w.nsrc; ++k)
                        for (int l = 0; l < 4; ++l)
                            if (orig.mask & (1 << l)) {
                                w.src[k].swz[map[l]] = orig.src[k].swz[l];
                                w.src[k].lits[map[l]] = orig.src[k].lits[l];
                            }
                }
                w.dst = mov.dst;
                w.mask = mask;
                w.sat = w.sat || mov.sat;
            }
            m.code.erase(m.code.begin() + long(i));
            changed = true;
            break;
        }
    }
}

// add d, a * b, c becomes mad d, a, b, c when the product is read by the
// addition alone.
void fuseMultiplyAdd(Module& m) {
    std::vector<int> uses = countUses(m), defs(m.tempCount, 0);
    std::vector<int> definer(m.tempCount, -1);
    for (size_t i = 0; i < m.code.size(); ++i) {
        const Inst& in = m.code[i];
        if (in.dst.file == File::Temp) {
            ++defs[in.dst.id];
            definer[in.dst.id] = int(i);
        }
    }
    std::vector<bool> removed(m.code.size(), false);
    std::vector<int> loop = m.regionOf();
    for (size_t i = 0; i < m.code.size(); ++i) {
        Inst& add = m.code[i];
        if (add.op != Op::Add) continue;
        for (int k = 0; k < 2; ++k) {
            const Src& prod = add.src[k];
            if (prod.reg.file != File::Temp || uses[prod.reg.id] != 1 || defs[prod.reg.id] != 1) continue;
            int d = definer[prod.reg.id];
            if (d < 0 || removed[size_t(d)] || loop[size_t(d)] != loop[i]) continue;
            const Inst& mul = m.code[size_t(d)];
            if (mul.op != Op::Mul || mul.sat) continue;
            // Every lane the addition reads must come from the product.
            bool ok = true;
            Src a = mul.src[0], b = mul.src[1];
            for (int p = 0; p < 4; ++p) {
                if (!(add.mask & (1 << p))) continue;
                int lane = prod.swz[p];
                if (!(mul.mask & (1 << lane))) ok = false;
                a.swz[p] = mul.src[0].swz[lane];
                b.swz[p] = mul.src[1].swz[lane];
                a.lits[size_t(p)] = mul.src[0].lits[size_t(lane)];
                b.lits[size_t(p)] = mul.src[1].lits[size_t(lane)];
            }
            if (!ok) continue;
            if (m.pixel && !m.anySwizzle && (!ps20SwizzleAllowed(a, add.mask) || !ps20SwizzleAllowed(b, add.mask)))
                continue;
            if (prod.neg) a.neg = !a.neg;
            Src c = add.src[1 - k];
            add.op = Op::Mad;
            add.nsrc = 3;
            add.src[0] = a;
            add.src[1] = b;
            add.src[2] = c;
            removed[size_t(d)] = true;
            break;
        }
    }
    std::vector<Inst> out;
    for (size_t i = 0; i < m.code.size(); ++i)
        if (!removed[i]) out.push_back(m.code[i]);
    m.code.swap(out);
}

// add d, x, dp2add(a, b, 0) becomes dp2add d, a, b, x when the dot product
// is read by the addition alone (x one lane; a negated dot negates a).
void fuseDotAdd(Module& m) {
    std::vector<int> uses = countUses(m), defs(m.tempCount, 0), definer(m.tempCount, -1);
    for (size_t i = 0; i < m.code.size(); ++i)
        if (m.code[i].dst.file == File::Temp) {
            ++defs[m.code[i].dst.id];
            definer[m.code[i].dst.id] = int(i);
        }
    std::vector<bool> removed(m.code.size(), false);
    std::vector<int> loop = m.regionOf();
    for (size_t i = 0; i < m.code.size(); ++i) {
        Inst& add = m.code[i];
        if (add.op != Op::Add || (add.mask & (add.mask - 1)) != 0) continue;
        int lane = add.mask == 1 ? 0 : add.mask == 2 ? 1 : add.mask == 4 ? 2 : 3;
        for (int k = 0; k < 2; ++k) {
            const Src& dotSrc = add.src[k];
            if (dotSrc.reg.file != File::Temp || uses[dotSrc.reg.id] != 1 || defs[dotSrc.reg.id] != 1) continue;
            int d = definer[dotSrc.reg.id];
            if (d < 0 || loop[size_t(d)] != loop[i]) continue;
            const Inst& dot = m.code[size_t(d)];
            if (dot.op != Op::Dp2Add || dot.sat || removed[size_t(d)]) continue;
            const Src& zero = dot.src[2];
            if (zero.reg.file != File::Literal || zero.lits[0] != 0.0f) continue;
            Src x = add.src[1 - k];
            x.swz[0] = x.swz[size_t(lane)];
            x.lits[0] = x.lits[size_t(lane)];
            Src a = dot.src[0];
            if (dotSrc.neg) a.neg = !a.neg;
            Src b = dot.src[1];
            add.op = Op::Dp2Add;
            add.src[0] = a;
            add.src[1] = b;
            add.src[2] = x;
            add.nsrc = 3;
            removed[size_t(d)] = true;
            break;
        }
    }
    std::vector<Inst> out;
    for (size_t i = 0; i < m.code.size(); ++i)
        if (!removed[i]) out.push_back(m.code[i]);
    m.code.swap(out);
}

// A copy of one lane into a one-lane register (mov t.x, w.y), as the
// builder leaves when it packs results into one register, is read through:
// its readers read w.y themselves, a replicate every target takes, and the
// copy is left for dead-code removal.
void forwardLaneCopies(Module& m) {
    std::vector<int> defs(m.tempCount, 0);
    for (const Inst& in : m.code)
        if (in.dst.file == File::Temp) ++defs[in.dst.id];
    std::vector<bool> isCopy(m.tempCount, false);
    std::vector<Src> from(m.tempCount);
    for (const Inst& in : m.code) {
        if (in.op != Op::Mov || in.sat || in.mask != 1 || in.dst.file != File::Temp) continue;
        const Src& s = in.src[0];
        if (s.reg.file != File::Temp || s.reg.rel >= 0 || s.neg || m.tempWidth[in.dst.id] != 1 ||
            defs[in.dst.id] != 1 || s.reg.id == in.dst.id)
            continue;
        isCopy[in.dst.id] = true;
        from[in.dst.id] = s;
    }
    auto forward = [&](Src& s) {
        // A copy of a copy reads the first place.
        for (int guard = 0; guard < 8 && s.reg.file == File::Temp && s.reg.rel < 0 && isCopy[s.reg.id]; ++guard) {
            const Src& f = from[s.reg.id];
            s.reg = f.reg;
            for (auto& lane : s.swz) lane = f.swz[0];
        }
    };
    for (Inst& in : m.code)
        for (int k = 0; k < in.nsrc; ++k) forward(in.src[k]);
    for (Src& a : m.addresses) forward(a);
}

}  // namespace

void optimize(Module& m, bool deadCodeOnly) {
    forwardLaneCopies(m);
    if (deadCodeOnly) {
        eliminateDeadCode(m);
        return;
    }
    eliminateCommonSubexpressions(m);
    eliminateDeadCode(m);
    fuseMultiplyAdd(m);
    fuseDotAdd(m);
    coalesceMoves(m);
}

}  // namespace hlsl

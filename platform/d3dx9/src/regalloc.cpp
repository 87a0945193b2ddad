// Register allocation: the virtual registers of straight-line code are
// given the target's temporaries by a linear scan over their live ranges.
// A one-lane register may take any free lane of a temporary, so scalars
// pack four to a register; wider ones start at lane x.
#include <algorithm>

#include "passes.h"

namespace hlsl {

namespace {

// The most temporaries any target has (ps_2_b's r0-r31).
constexpr int kTemporaries = 32;

struct Placement {
    int reg = -1;
    int lane = 0;  // where lane 0 of the virtual register lands
};

// Operations whose destination may not share a register with a source.
bool needsDistinctDestination(Op op) {
    return op == Op::Lrp || op == Op::Pow || op == Op::SinCos || op == Op::Nrm || op == Op::Crs;
}

}  // namespace

bool allocateRegisters(Module& m, const SourceLoc& where, Diagnostics& diag) {
    const size_t n = m.code.size();
    std::vector<int> first(m.tempCount, -1), last(m.tempCount, -1);
    for (size_t i = 0; i < n; ++i) {
        const Inst& in = m.code[i];
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.file == File::Temp) last[in.src[s].reg.id] = int(i);
        if (in.dst.file == File::Temp) {
            uint32_t t = in.dst.id;
            if (first[t] < 0) first[t] = int(i);
            last[t] = std::max(last[t], int(i));
        }
    }
    // A register live into a loop stays live to its end: the next pass reads
    // it again. (The lowering writes every register a loop carries before
    // the loop, so none is read in a body before it has a place.)
    for (size_t i = 0; i < n; ++i) {
        if (m.code[i].op != Op::Rep) continue;
        size_t end = i;
        while (end + 1 < n && m.code[end].op != Op::EndRep) ++end;
        for (uint32_t t = 0; t < m.tempCount; ++t)
            if (first[t] >= 0 && first[t] < int(i) && last[t] > int(i)) last[t] = std::max(last[t], int(end));
    }
    // Width actually used: the highest lane written, plus one.
    std::vector<int> width(m.tempCount, 0);
    for (const Inst& in : m.code)
        if (in.dst.file == File::Temp)
            for (int l = 0; l < 4; ++l)
                if (in.mask & (1 << l)) width[in.dst.id] = std::max(width[in.dst.id], l + 1);

    std::vector<Placement> place(m.tempCount);
    uint8_t occupied[kTemporaries + 1] = {};
    const int temporaries = std::min(m.temporaries, kTemporaries);
    std::vector<std::vector<uint32_t>> endingAt(n);
    for (uint32_t t = 0; t < m.tempCount; ++t)
        if (first[t] >= 0) endingAt[size_t(last[t])].push_back(t);
    int highest = -1;
    auto release = [&](uint32_t t) {
        const Placement& p = place[t];
        if (p.reg < 0) return;
        for (int l = 0; l < width[t]; ++l) occupied[p.reg] &= uint8_t(~(1 << (p.lane + l)));
    };
    for (size_t i = 0; i < n; ++i) {
        const Inst& in = m.code[i];
        bool early = !needsDistinctDestination(in.op);
        // Sources that die here free their lanes before the destination is placed.
        if (early)
            for (uint32_t t : endingAt[i])
                if (!(in.dst.file == File::Temp && in.dst.id == t)) release(t);
        if (in.dst.file == File::Temp && place[in.dst.id].reg < 0) {
            uint32_t t = in.dst.id;
            int w = std::max(1, width[t]);
            Placement p;
            if (w == 1) {
                // Prefer a partly used register, to keep scalars together.
                for (int pass = 0; pass < 2 && p.reg < 0; ++pass)
                    for (int r = 0; r < temporaries && p.reg < 0; ++r) {
                        if (pass == 0 && occupied[r] == 0) continue;
                        for (int l = 0; l < 4; ++l)
                            if (!(occupied[r] & (1 << l))) {
                                p.reg = r;
                                p.lane = l;
                                break;
                            }
                    }
            } else {
                uint8_t need = uint8_t((1 << w) - 1);
                for (int r = 0; r < temporaries && p.reg < 0; ++r)
                    if (!(occupied[r] & need)) p.reg = r;
            }
            if (p.reg < 0) {
                diag.error(in.loc, 5589, "too many temporary registers: the program needs more than " +
                                             std::to_string(temporaries) + " (r0-r" +
                                             std::to_string(temporaries - 1) + ") at once");
                (void)where;
                return false;
            }
            place[t] = p;
            width[t] = w;
            for (int l = 0; l < w; ++l) occupied[p.reg] |= uint8_t(1 << (p.lane + l));
            highest = std::max(highest, p.reg);
        }
        if (!early)
            for (uint32_t t : endingAt[i]) release(t);
        else if (in.dst.file == File::Temp)
            for (uint32_t t : endingAt[i])
                if (in.dst.id == t) release(t);
    }
    // Rewrite: lanes of one-lane registers move, and the sources of
    // lane-by-lane instructions follow their destination lanes.
    for (Inst& in : m.code) {
        for (int s = 0; s < in.nsrc; ++s) {
            Src& src = in.src[s];
            if (src.reg.file != File::Temp) continue;
            const Placement& p = place[src.reg.id];
            for (int k = 0; k < 4; ++k) src.swz[k] = uint8_t((src.swz[k] + p.lane) & 3);
            src.reg = Reg{File::Temp, uint32_t(p.reg), 0};
        }
        if (in.dst.file == File::Temp) {
            const Placement& p = place[in.dst.id];
            if (p.lane != 0) {
                uint8_t mask = uint8_t(in.mask << p.lane);
                if (isComponentwise(in.op))
                    for (int s = 0; s < in.nsrc; ++s)
                        for (int l = 3; l >= 0; --l)
                            if (in.mask & (1 << l)) {
                                in.src[s].swz[l + p.lane] = in.src[s].swz[l];
                                in.src[s].lits[size_t(l + p.lane)] = in.src[s].lits[size_t(l)];
                            }
                in.mask = mask;
            }
            in.dst = Reg{File::Temp, uint32_t(p.reg), 0};
        }
    }
    // A move of a register's lanes onto themselves (a carried value that
    // stayed in its place) does nothing.
    m.code.erase(std::remove_if(m.code.begin(), m.code.end(),
                                [](const Inst& in) {
                                    if (in.op != Op::Mov || in.sat || in.src[0].neg || in.src[0].reg != in.dst ||
                                        in.dst.file != File::Temp)
                                        return false;
                                    for (int l = 0; l < 4; ++l)
                                        if ((in.mask & (1 << l)) && in.src[0].swz[size_t(l)] != l) return false;
                                    return true;
                                }),
                 m.code.end());
    return true;
}

}  // namespace hlsl

// Target rules for operands: the swizzles ps_2_0 can read, the number of
// distinct constant and input registers one instruction may read, and the
// forms texld and texkill accept. Operands that break a rule are copied
// into a temporary first.
#include <algorithm>
#include <map>

#include "passes.h"
#include "shadercode/tokens.h"

namespace hlsl {

namespace {

class Legalizer {
public:
    Legalizer(Module& m) : m_(m) {}

    void run() {
        std::vector<Inst> out;
        out.reserve(m_.code.size());
        for (Inst in : m_.code) {
            if (isFlowMarker(in.op)) {
                // a0 holds another address on the next pass, after the loop or
                // on the other path of a branch; a copy made on one side of
                // such an edge may not have been made on the other.
                loaded_ = -1;
                portCopies_.clear();
                out.push_back(in);
                continue;
            }
            for (int s = 0; s < in.nsrc; ++s) {
                bool tex = isTextureRead(in.op);
                if (tex && s == 1) continue;  // the sampler
                uint8_t positions = readPositions(in, s);
                Src& src = in.src[s];
                bool copy = false;
                if (m_.pixel && !m_.anySwizzle && !ps20SwizzleAllowed(src, positions)) copy = true;
                if ((tex && s == 0) || in.op == Op::TexKill) {
                    // Coordinates and texkill read a temporary or t# as it is.
                    bool plainRegister = src.reg.file == File::Temp ||
                                         (src.reg.file == File::Input && m_.inputs[src.reg.id].pixelTexcoord);
                    bool identity = true;
                    for (int p = 0; p < 4; ++p)
                        if ((positions & (1 << p)) && src.swz[p] != p) identity = false;
                    if (!plainRegister || !identity || src.neg) copy = true;
                    // The copy fills every lane: in one mov when the swizzle
                    // allows, else the lanes read first and the rest by
                    // widening one of their one-lane movs.
                    // Lanes the instruction does not read may hold anything:
                    // they read their own lane, which keeps the swizzle plain.
                    if (copy && src.reg.file != File::Literal)
                        for (int p = 0; p < 4; ++p)
                            if (!(positions & (1 << p))) src.swz[size_t(p)] = uint8_t(p);
                    if (copy && (!m_.pixel || m_.anySwizzle || ps20SwizzleAllowed(src, 0xF))) positions = 0xF;
                    if (copy && positions != 0xF) {
                        src = copyOut(src, positions, in.loc, out);
                        fillLanes(src.reg, uint8_t(~positions & 0xF), out);
                        copy = false;
                    }
                }
                if (copy) src = copyOut(src, positions, in.loc, out);
            }
            enforceReadPorts(in, out);
            loadAddress(in, out);
            out.push_back(in);
        }
        m_.code.swap(out);
    }

private:
    // Copies the positions of src into a new temporary with movs that each
    // read one lane (always legal), and returns the temporary as operand.
    Src copyOut(const Src& src, uint8_t positions, const SourceLoc& loc, std::vector<Inst>& out) {
        if (src.reg.rel >= 0) load(src.reg.rel, loc, out);
        uint32_t t = m_.newTemp(4);
        Reg dst{File::Temp, t, 0};
        uint8_t done = 0;
        // One mov when the positions can be read as they are.
        bool direct = !m_.pixel || m_.anySwizzle || ps20SwizzleAllowed(src, positions);
        if (direct) {
            Inst mov;
            mov.op = Op::Mov;
            mov.dst = dst;
            mov.mask = positions;
            mov.nsrc = 1;
            mov.src[0] = src;
            mov.loc = loc;
            out.push_back(mov);
            done = positions;
        }
        // The positions read as they are take one mov, the others one per lane.
        uint8_t same = 0;
        for (int p = 0; p < 4; ++p)
            if ((positions & (1 << p)) && !(done & (1 << p)) && src.swz[p] == p) same |= uint8_t(1 << p);
        if (same && same != positions) {
            Inst mov;
            mov.op = Op::Mov;
            mov.dst = dst;
            mov.mask = same;
            mov.nsrc = 1;
            mov.src[0] = src;
            mov.loc = loc;
            out.push_back(mov);
            done |= same;
        }
        for (int p = 0; p < 4; ++p) {
            if (!(positions & (1 << p)) || (done & (1 << p))) continue;
            Inst mov;
            mov.op = Op::Mov;
            mov.dst = dst;
            mov.mask = 0;
            mov.nsrc = 1;
            mov.loc = loc;
            mov.src[0] = src;
            for (int q = p; q < 4; ++q)
                if ((positions & (1 << q)) && !(done & (1 << q)) && src.swz[q] == src.swz[p]) {
                    mov.mask |= uint8_t(1 << q);
                    done |= uint8_t(1 << q);
                }
            for (int q = 0; q < 4; ++q) mov.src[0].swz[q] = src.swz[p];
            out.push_back(mov);
        }
        Src r;
        r.reg = dst;
        return r;
    }

    // Writes the given lanes of a copy just made, which nothing reads, by
    // adding them to one of its movs that reads one lane (a replicate writes
    // that lane's value wherever it is asked to).
    void fillLanes(const Reg& copy, uint8_t lanes, std::vector<Inst>& out) {
        for (size_t i = out.size(); i-- > 0;) {
            Inst& mov = out[i];
            if (mov.op != Op::Mov || mov.dst != copy) break;
            const Src& s = mov.src[0];
            if (s.swz[0] == s.swz[1] && s.swz[1] == s.swz[2] && s.swz[2] == s.swz[3]) {
                mov.mask |= lanes;
                return;
            }
        }
        // No such mov: one more, repeating the last lane written.
        const Inst& last = out.back();
        Inst mov = last;
        int lane = 0;
        for (int p = 0; p < 4; ++p)
            if (last.mask & (1 << p)) lane = last.src[0].swz[p];
        for (auto& l : mov.src[0].swz) l = uint8_t(lane);
        mov.mask = lanes;
        out.push_back(mov);
    }

    // Relative operands read through a0.x: it is loaded before the
    // instruction unless it already holds that address. One instruction
    // reads through one address; others are copied out first.
    void loadAddress(Inst& in, std::vector<Inst>& out) {
        int rel = -1;
        for (int s = 0; s < in.nsrc; ++s) {
            int r = in.src[s].reg.rel;
            if (r < 0) continue;
            if (rel < 0) {
                rel = r;
            } else if (r != rel) {
                load(r, in.loc, out);
                in.src[s] = copyOut(in.src[s], readPositions(in, s), in.loc, out);
            }
        }
        if (rel >= 0) load(rel, in.loc, out);
    }

    void load(int rel, const SourceLoc& loc, std::vector<Inst>& out) {
        if (rel == loaded_) return;
        Inst mova;
        mova.op = Op::MovA;
        mova.dst = Reg{File::Address, 0, 0};
        mova.mask = 0x1;
        mova.nsrc = 1;
        mova.src[0] = m_.addresses[size_t(rel)];
        mova.loc = loc;
        out.push_back(mova);
        loaded_ = rel;
    }

    void enforceReadPorts(Inst& in, std::vector<Inst>& out) {
        struct Limit {
            File file;
            bool texcoord;
            int ports;
        };
        static const Limit pixelLimits[] = {{File::Const, false, 2}, {File::Input, true, 1}, {File::Input, false, 1}};
        static const Limit vertexLimits[] = {{File::Const, false, 1}, {File::Input, false, 1}};
        const Limit* begin = m_.pixel ? pixelLimits : vertexLimits;
        const Limit* end = m_.pixel ? pixelLimits + 3 : vertexLimits + 2;
        for (const Limit* l = begin; l != end; ++l) {
            const Limit& lim = *l;
            std::vector<Reg> regs;
            for (int s = 0; s < in.nsrc; ++s) {
                const Reg& r = in.src[s].reg;
                if (r.file != lim.file) continue;
                if (r.file == File::Input && m_.pixel && m_.inputs[r.id].pixelTexcoord != lim.texcoord) continue;
                if (std::find(regs.begin(), regs.end(), r) == regs.end()) regs.push_back(r);
            }
            for (size_t k = size_t(lim.ports); k < regs.size(); ++k)
                for (int s = 0; s < in.nsrc; ++s)
                    if (in.src[s].reg == regs[k]) in.src[s] = portCopy(in.src[s], readPositions(in, s), in.loc, out);
        }
    }

    // A register read past the ports is copied whole into a temporary, and
    // readers past the ports close after read the copy through their own
    // swizzles (inputs and constants do not change, so it stays good; the
    // window keeps the copy from holding a register for long).
    Src portCopy(const Src& src, uint8_t positions, const SourceLoc& loc, std::vector<Inst>& out) {
        if (src.reg.rel >= 0) return copyOut(src, positions, loc, out);
        constexpr size_t kWindow = 8;
        auto key = std::make_pair(uint32_t(src.reg.file) << 24 | src.reg.id, src.reg.offset);
        auto it = portCopies_.find(key);
        if (it == portCopies_.end() || out.size() > it->second.second + kWindow) {
            Src whole;
            whole.reg = src.reg;
            Reg copy = copyOut(whole, 0xF, loc, out).reg;
            it = portCopies_.insert_or_assign(key, std::make_pair(copy, out.size())).first;
        }
        Src r = src;
        r.reg = it->second.first;
        return r;
    }

    Module& m_;
    int loaded_ = -1;  // the address a0.x holds
    std::map<std::pair<uint32_t, uint32_t>, std::pair<Reg, size_t>> portCopies_;  // copy, where made
};

// Dependent texture reads: a texld whose coordinates come from an earlier
// texld's result is one level deeper; ps_2_0 allows four levels.
bool checkDependencies(const Module& m, const SourceLoc& where, Diagnostics& diag) {
    std::vector<int> level(m.tempCount, 0);
    for (const Inst& in : m.code) {
        int deepest = 0;
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.file == File::Temp) deepest = std::max(deepest, level[in.src[s].reg.id]);
        bool tex = isTextureRead(in.op);
        int l = tex ? deepest + 1 : deepest;
        if (tex && l > 4) {
            diag.error(in.loc, 4522, "dependent texture read depth exceeds 4 levels, the limit of ps_2_0");
            return false;
        }
        if (in.dst.file == File::Temp) level[in.dst.id] = std::max(level[in.dst.id], l);
    }
    (void)where;
    return true;
}

}  // namespace

bool legalize(Module& m, const SourceLoc& where, Diagnostics& diag) {
    Legalizer(m).run();
    // Input registers: vertex inputs take v0, v1, ... in declaration order.
    for (InputSlot& s : m.inputs) s.used = false;
    for (const Inst& in : m.code)
        for (int s = 0; s < in.nsrc; ++s)
            if (in.src[s].reg.file == File::Input) m.inputs[in.src[s].reg.id].used = true;
    for (const InputSlot& s : m.inputs)
        if (s.used && !s.unreadable.empty()) {
            diag.error(s.loc, 4502, "invalid ps_2_0 input semantic '" + s.unreadable + "'");
            return false;
        }
    if (!m.pixel) {
        int next = 0;
        for (InputSlot& s : m.inputs)
            if (s.used) s.reg = next++;
    }
    return !m.pixel || m.extended || checkDependencies(m, where, diag);
}

}  // namespace hlsl

// Builds IR instructions from values, folding what is known at compile time
// and expanding the operations a profile lacks into ones it has.
//
// A Value is a list of components, each either a literal or one lane of a
// register (possibly negated). Variables hold Values directly, so copies and
// swizzles cost nothing; instructions are emitted only for real arithmetic.
#ifndef VELMORA_D3DX9_BUILDER_H
#define VELMORA_D3DX9_BUILDER_H

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "diagnostics.h"
#include "ir.h"

namespace hlsl {

struct Comp {
    bool isLit = false;
    float lit = 0.0f;
    Reg reg;
    uint8_t lane = 0;
    bool neg = false;

    static Comp literal(float v) {
        Comp c;
        c.isLit = true;
        c.lit = v;
        return c;
    }
    static Comp of(Reg r, int lane) {
        Comp c;
        c.reg = r;
        c.lane = uint8_t(lane);
        return c;
    }
    bool isLiteral(float v) const { return isLit && lit == v; }
    bool operator==(const Comp& o) const {
        if (isLit != o.isLit) return false;
        if (isLit) {
            // Bit equality: 0.0 and -0.0 differ, NaNs of one pattern agree.
            return std::memcmp(&lit, &o.lit, sizeof lit) == 0;
        }
        return reg == o.reg && lane == o.lane && neg == o.neg;
    }
    bool operator!=(const Comp& o) const { return !(*this == o); }
};

using Value = std::vector<Comp>;

Value literalValue(const std::vector<float>& values);
Value splat(const Comp& c, int n);
bool allLiteral(const Value& v);

class Builder {
public:
    Builder(Module& m, Diagnostics& d) : m_(m), diag_(d) {}

    bool pixel() const { return m_.pixel; }
    bool vs11() const { return !m_.pixel && m_.major == 1; }
    SourceLoc loc;  // the place instructions are attributed to

    // ---- Raw emission ---------------------------------------------------
    // An operand reading v's components at positions 0..n-1 (padded with the
    // last component); v is first copied into a fresh register when its
    // components do not come from one register.
    Src operand(const Value& v);
    // Emits op over the given sources into a new register of `width` lanes.
    Value emit(Op op, int width, const std::vector<Value>& srcs, bool sat = false);
    // Copies a value into one fresh register.
    Value materialize(const Value& v);
    // Forgets the copies and comparisons made so far: at the edges of a
    // loop, whose registers change from one pass to the next.
    void forget() {
        materialized_.clear();
        comparisons_.clear();
    }
    // A register a loop writes on every pass: its writers stay as they are.
    void pin(uint32_t temp) { pinned_.insert(temp); }
    // What the builder remembers, to go back to after lowering code that is
    // then thrown away.
    // (Comparisons made meanwhile name registers no kept code writes, and
    // are harmless.)
    struct Memory {
        std::map<std::vector<uint64_t>, Value> materialized;
        std::map<uint32_t, std::pair<uint32_t, int>> packed;
    };
    Memory remember() const { return {materialized_, packed_}; }
    void recall(const Memory& memory) {
        materialized_ = memory.materialized;
        packed_ = memory.packed;
    }
    void emitEffect(Op op, const Value& src);  // texkill
    Value texture(Op op, int dim, const Value& coords, const Value& sampler);
    // texldd: the lookup at coords with the steps dx and dy choosing the level.
    Value textureGrad(int dim, const Value& coords, const Value& sampler, const Value& dx, const Value& dy);
    // dsx, dsy: each lane's step along screen x or y (0 for a literal).
    Value screenStep(Op op, const Value& a);
    void writeOutput(int output, const Value& v, uint8_t mask);

    // ---- Componentwise arithmetic with folding ------------------------------
    Value neg(const Value& a);
    Value add(const Value& a, const Value& b);
    Value sub(const Value& a, const Value& b) { return add(a, neg(b)); }
    Value mul(const Value& a, const Value& b);
    Value mad(const Value& a, const Value& b, const Value& c);
    Value min(const Value& a, const Value& b);
    Value max(const Value& a, const Value& b);
    Value abs(const Value& a);
    Value frac(const Value& a);
    Value floor(const Value& a);
    Value ceil(const Value& a);
    Value rcp(const Value& a);
    Value rsq(const Value& a);
    Value exp2(const Value& a);
    Value log2(const Value& a);
    Value pow(const Value& a, const Value& b);
    Value sqrt(const Value& a);
    Value saturate(const Value& a);
    // The angle moved into [-pi, pi), where the sine and cosine series hold.
    Value reduceAngle(const Value& a);
    Value sin(const Value& a);
    Value cos(const Value& a);
    Value div(const Value& a, const Value& b, bool* divByZero);

    // ---- Comparisons and selection (results are 0.0 or 1.0) -----------------
    Value less(const Value& a, const Value& b);
    Value greaterEqual(const Value& a, const Value& b);
    Value equal(const Value& a, const Value& b);
    Value notEqual(const Value& a, const Value& b);
    Value logicalNot(const Value& a);  // of a 0/1 value
    Value logicalAnd(const Value& a, const Value& b);
    Value logicalOr(const Value& a, const Value& b);
    Value toBool(const Value& a);
    // c ? a : b for each component; c holds 0/1 values (or one to broadcast).
    Value select(const Value& c, const Value& a, const Value& b);

    // ---- Vector operations ---------------------------------------------------
    Value dot(const Value& a, const Value& b);
    Value normalize(const Value& a);
    Value length(const Value& a);
    Value cross(const Value& a, const Value& b);
    Value lerp(const Value& a, const Value& b, const Value& t);

private:
    enum class Fold { None, Literal, Alias };
    // Emits a componentwise op, folding lanes whose inputs are known.
    template <typename F, typename S>
    Value componentwise(Op op, const std::vector<Value>& in, F fold, S simplify, bool sat = false);
    Value perLane(Op op, const Value& a, float (*fold)(float));
    std::vector<std::vector<size_t>> laneGroups(const std::vector<Value>& in, const std::vector<size_t>& lanes);
    Value ps20Compare(const Value& d, float ifGE, float ifLT);
    // Packs the one-lane results the given lanes of each source read from
    // different registers into one new register, so that the operation
    // takes one instruction rather than one a lane.
    void packLanes(Op op, std::vector<Value>& in, const std::vector<size_t>& lanes);
    // One-lane registers packed so: register -> (new register, lane).
    std::map<uint32_t, std::pair<uint32_t, int>> packed_;
    std::set<uint32_t> pinned_;

    Module& m_;
    Diagnostics& diag_;
    // Values already copied into a register: every register lane is written
    // once, so the copy stays valid for the rest of the program.
    std::map<std::vector<uint64_t>, Value> materialized_;
    // Lanes that hold a comparison's 0/1 result, cmp(d, ifGE, ifLT), so that
    // a select on them can test d itself (pixel programs).
    struct Comparison {
        Comp d;
        float ifGE, ifLT;
    };
    std::map<std::pair<uint32_t, uint8_t>, Comparison> comparisons_;
    const Comparison* comparisonOf(const Comp& c) const;
};

}  // namespace hlsl

#endif

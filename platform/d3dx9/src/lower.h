// Lowering: turns the typed syntax tree (see typecheck.h) into IR: the entry
// point, with every function it calls inlined. The tree's types, resolved
// calls and conversions are taken as the checker recorded them; what is
// checked here depends on values (folded indices and divisors, loop counts)
// or on the target (its instructions, inputs and outputs).
//
// Variables hold Values (see builder.h), so assignments and swizzles emit
// nothing. Branches are flattened: both sides are lowered from the same
// starting state and every variable that they leave different is merged with
// a select. Loops are unrolled. (vs_2_0 keeps some loops and branches as
// static flow control: see lower_loops.cpp.) Early returns, break and continue set flags;
// while a flag may be set, assignments keep the old value where it is.
#ifndef VELMORA_D3DX9_LOWER_H
#define VELMORA_D3DX9_LOWER_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ast.h"
#include "builder.h"
#include "ir.h"

namespace hlsl {

struct LowerOptions {
    std::string entry = "main";
    Majority defaultMajority = Majority::ColumnMajor;
    // vs_2_0 keeps branches on boolean uniforms as if b# (else they are
    // flattened, as on the other targets).
    bool staticBranches = true;
};

// Lowers prog into m (whose profile fields are set). Returns false on error.
bool lower(const Program& prog, const LowerOptions& options, Module& m, Diagnostics& diag);

namespace detail {

// The value of a static texture that was never given one.
constexpr uint32_t kNoTexture = 0xFFFFFFFFu;

struct Var {
    std::string name;
    Type type;
    Value value;
    // The value the variable would have had if no early return, break or
    // continue had happened (empty: the same as value). Code that runs
    // while such an exit may have happened reads these: its effects count
    // only where none happened, and there the two agree. Loop counters thus
    // stay known, and loops unroll, after a conditional break.
    Value shadow;
    // The exit flags under which the shadow was left behind.
    std::vector<const Var*> divergedBy;
    bool isUniform = false;  // read-only: a constant register or sampler
    bool isConst = false;
    SourceLoc loc;
};

// The result of an expression: its type, its value and, when it names
// storage, which components of which variable.
struct TV {
    Type type;
    Value v;
    Var* var = nullptr;
    std::vector<int> comps;  // lvalue: indices into var->value
    bool error = false;
    // An element chosen by a computed index: for each element, the 0/1
    // condition that it is the one and its components (comps holds the
    // first's). Stores go to every element under its condition.
    std::vector<Value> altConds;
    std::vector<std::vector<int>> altComps;

    bool lvalue() const { return var != nullptr; }
};

class Lowerer {
public:
    Lowerer(const Program& prog, const LowerOptions& o, Module& m, Diagnostics& d)
        : prog_(prog), opt_(o), m_(m), diag_(d), b_(m, d) {}
    bool run();

    // ---- Used by the expansions of built-in functions (intrinsics.cpp) --------
    Builder& b() { return b_; }
    Diagnostics& diag() { return diag_; }
    bool pixel() const { return m_.pixel; }
    TV errorValue() {
        TV t;
        t.error = true;
        t.type = Type::scalar(Base::Float);
        t.v = {Comp::literal(0.0f)};
        return t;
    }
    // The value of `from` converted to `to` (a conversion the checker allowed).
    Value convert(const TV& from, const Type& to);
    Value truncate(const Value& x);
    Value mulIntrinsic(const TV& a, const TV& b);
    Value atan2(const Value& y, const Value& x);
    void discardIf(const Value& cond);
    Value effectPredicate();
    Module& module() { return m_; }
    TV binaryValues(Operator op, const TV& a, const TV& b, const Type& operandType, const SourceLoc& loc);
    bool integerBits(float value, Base base, const SourceLoc& loc, Operator op, uint32_t* bits);
    static float integerValue(uint32_t bits, Base base);
    void assignResult(const TV& target, const TV& value) { assignTo(target, value, b_.loc); }

private:
    // ---- Globals and the entry point's interface (lower_entry.cpp) ----------------
    void declareGlobals();
    void declareUniform(const std::shared_ptr<VarDecl>& d, const Type& t, const std::vector<float>& defaults, int order);
    bool forThisTarget(const Reservation& r) const;
    bool lowerEntry(const Function& f);
    bool inputValue(const Type& t, const std::string& semantic, const SourceLoc& loc, Value& out, bool struct_);
    bool outputSlots(const Type& t, const std::string& semantic, const SourceLoc& loc,
                     std::vector<int>& slots, bool struct_);
    int outputFor(const std::string& semantic, const SourceLoc& loc);
    void writeOutputs(const std::vector<int>& slots, const Value& v);

    // ---- Scopes and variables (lower.cpp) -----------------------------------------
    Var* lookup(const std::string& name);
    Var* declare(const std::string& name, const Type& t, const SourceLoc& loc);
    void pushScope() { scopes_.emplace_back(); }
    void popScope();
    void store(Var* var, const std::vector<int>& comps, const Value& v);
    Value zeros(const Type& t) { return Value(size_t(t.components()), Comp::literal(0.0f)); }

    // ---- Control flow state (lower.cpp) ---------------------------------------------
    struct Saved {
        Var* var;
        Value value;
        Value shadow;
        std::vector<const Var*> divergedBy;
    };
    std::vector<Saved> snapshot();
    void restore(const std::vector<Saved>& s);
    Value guard();
    Var* newFlag(const char* name);
    void setFlag(Var* flag);
    bool deadCode();
    bool guardIsOne() const;
    void settleShadows(const Var* flag);

    // ---- Statements (lower_stmt.cpp) -------------------------------------------------
    void statement(const Node& n);
    void block(const Node& n, bool scope);
    void varDecl(const Node& n);
    void ifStatement(const Node& n);
    void branch(const Value& c, const std::function<void()>& thenPart, const std::function<void()>& elsePart);
    void switchStatement(const Node& n);
    void returnStatement(const Node& n);
    // The value of an initialiser for type t (sized by the checker).
    Value initializerValue(const Node& init, const Type& t, bool* ok);
    TV condition(const Node& n);  // a scalar 0/1 value

    // ---- Loops (lower_loops.cpp) -------------------------------------------------------
    void loop(const Node& n);
    // A for loop over a uniform integer count (or, with literalCount, a
    // literal one) kept as a loop where the target has static flow control
    // (vs_2_0: rep); false when it is not one.
    bool rolledLoop(const Node& n, bool literalCount = false);
    // An if on a boolean uniform kept as if b# / else / endif on vs_2_0
    // (always when `asked`, by [branch]; else when a side does more than
    // choose values); false when it is not kept.
    bool staticBranch(const Node& n, bool asked);
    void writeBack(const std::vector<Var*>& carried, const std::vector<Value>& homes);
    // The rep, if and else instructions emitted so far (vs_2_0 runs 16).
    int flowInstructions() const;
    Value carriedCopy(const Value& v, const Value* into);

    // ---- Expressions (lower_expr.cpp) ---------------------------------------------------
    TV expr(const Node& n);
    TV name(const Node& n);
    TV member(const Node& n);
    TV index(const Node& n);
    TV unary(const Node& n);
    TV binary(const Node& n);
    TV assign(const Node& n);
    TV incDec(const Node& n, bool pre, float delta);
    TV ternary(const Node& n);
    TV construct(const Node& n);
    TV cast(const Node& n);
    bool assignTo(const TV& target, const TV& value, const SourceLoc& loc);

    // ---- Calls (lower_calls.cpp; built-in functions: intrinsics.cpp) --------------------
    TV call(const Node& n);
    TV inlineCall(const Function& f, std::vector<TV>& args, const Node& n);
    TV methodCall(const Node& n);
    Value combinedSampler(const Comp& texture, const Comp& sampler, int dim);
    bool intrinsic(const Node& n, std::vector<TV>& args, TV* out);

    const Program& prog_;
    const LowerOptions& opt_;
    Module& m_;
    Diagnostics& diag_;
    Builder b_;

    std::vector<std::map<std::string, std::shared_ptr<Var>>> scopes_;
    std::vector<std::shared_ptr<Var>> globalStorage_;
    // Every variable that may change, innermost last: what a branch snapshots.
    std::vector<Var*> mutableVars_;
    // The flags under which assignments are guarded (returned, broken, continued).
    std::vector<Var*> guardFlags_;
    std::vector<std::unique_ptr<Var>> flagStorage_;
    struct Frame {
        const Function* function;
        Var* result;
        Var* done;
    };
    std::vector<Frame> frames_;
    struct LoopState {
        Var* broken;
        Var* continued;  // a switch: the loop around it's, or null
    };
    std::vector<LoopState> loops_;
    Value effect_{Comp::literal(1.0f)};  // the branch conditions around the current code
    int depth_ = 0;
    int unrolled_ = 0;  // loop iterations unrolled so far
    int rolled_ = 0;    // rolled loops around the current code
    int keptDepth_ = 0;    // static branches around the current code
    int pendingFlow_ = 0;  // flow instructions still to come after the current code (an else)
    bool aborted_ = false;
};

}  // namespace detail

}  // namespace hlsl

#endif

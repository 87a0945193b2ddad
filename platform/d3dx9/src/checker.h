// The type checker's class, shared by its two halves: typecheck.cpp
// (declarations, statements, conversions) and typecheck_expr.cpp
// (expressions and calls).
#ifndef VELMORA_D3DX9_CHECKER_H
#define VELMORA_D3DX9_CHECKER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ast.h"
#include "diagnostics.h"
#include "intrinsics.h"
#include "typecheck.h"

namespace hlsl {
namespace check {

// Whether two functions take parameters of the same types (one signature).
bool sameParameters(const Function& a, const Function& b);

// A variable as the checker knows it.
struct Symbol {
    std::string name;
    Type type;
    const VarDecl* decl = nullptr;
    bool isConst = false;  // uniforms and const variables: not assignable
};

// An expression as checked: its type and, when it names storage, which
// components of which variable (for writes that name one twice).
struct Typed {
    Type type;
    bool error = false;
    const Symbol* var = nullptr;
    std::vector<int> comps;
};

class Checker {
public:
    Checker(Program& prog, const CheckOptions& o, Diagnostics& d)
        : prog_(prog), opt_(o), diag_(d), target_(targetBit(o.pixel, o.major)) {}
    bool run();

private:
    // ---- Declarations ----------------------------------------------------------
    void checkFunctions();
    void checkGlobals();
    void checkBody(Function& f, bool entry);

    // ---- Scopes ------------------------------------------------------------------
    using Scope = std::map<std::string, std::shared_ptr<Symbol>>;
    Symbol* lookup(const std::string& name);
    Symbol* declare(const std::string& name, const Type& t, const VarDecl* decl, const SourceLoc& loc);
    void pushScope() { scopes_.emplace_back(); }
    void popScope() { scopes_.pop_back(); }

    // ---- Statements ----------------------------------------------------------------
    void statement(Node& n);
    void block(Node& n, bool scope);
    void varDecl(Node& n);
    void ifStatement(Node& n);
    void switchStatement(Node& n);
    void loop(Node& n);
    void returnStatement(Node& n);
    bool initializer(Node& init, Type& t);
    Typed condition(Node& n);

    // ---- Expressions -----------------------------------------------------------------
    Typed expr(Node& n);
    Typed typedExpr(Node& n);
    Typed name(Node& n);
    Typed member(Node& n);
    Typed index(Node& n);
    Typed unary(Node& n);
    Typed binaryTypes(Operator op, const Typed& a, const Typed& b, const SourceLoc& loc, Type* operandType);
    Typed assign(Node& n);
    Typed incDec(Node& n);
    Typed ternary(Node& n);
    Typed construct(Node& n);
    Typed cast(Node& n);
    Typed call(Node& n);
    Typed callUser(const std::vector<const Function*>& candidates, std::vector<Typed>& args, Node& n);
    Typed callIntrinsic(const IntrinsicMatch& match, std::vector<Typed>& args, Node& n);
    Typed methodCall(Node& n);

    // ---- Conversions ---------------------------------------------------------------------
    bool convertible(const Typed& from, const Type& to, bool explicitCast, const SourceLoc& loc);
    Type arithmeticType(const Typed& a, const Typed& b, const SourceLoc& loc, bool* ok);
    int conversionCost(const Type& from, const Type& to) const;
    bool assignable(const Typed& target, const Typed& value, const SourceLoc& loc);
    Type mulType(const Type& x, const Type& y, const SourceLoc& loc);

    static Typed errorValue() {
        Typed t;
        t.error = true;
        t.type = Type::scalar(Base::Float);
        return t;
    }
    static Typed ofType(const Type& t) {
        Typed r;
        r.type = t;
        return r;
    }

    Program& prog_;
    const CheckOptions& opt_;
    Diagnostics& diag_;
    const uint8_t target_;
    std::vector<Scope> scopes_;
    const Function* function_ = nullptr;  // the function being checked (null: the globals' initialisers)
    // The loops and switches around the code: whether continue may be used there.
    std::vector<bool> breakable_;
    int depth_ = 0;
    bool aborted_ = false;
};

}  // namespace check
}  // namespace hlsl

#endif

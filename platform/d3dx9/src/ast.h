// The syntax tree the parser builds: expressions, statements and the
// top-level declarations of a program.
#ifndef VELMORA_D3DX9_AST_H
#define VELMORA_D3DX9_AST_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "types.h"

namespace hlsl {

enum class NK {
    // Expressions.
    IntLit,
    FloatLit,
    BoolLit,
    Name,
    Unary,       // op: Negate, Plus, Not, BitNot
    Binary,      // op: the operator
    Assign,      // op: None for "=", else the operator of "+=", "-=", ...
    Ternary,
    Call,        // text: the function name; kids: arguments
    MethodCall,  // text: the method; kids[0]: object, then arguments
    Construct,   // type: the constructed type; kids: arguments
    Cast,        // type: the target type; kids[0]: the operand
    Member,      // text: field or swizzle; kids[0]: the object
    Index,       // kids[0][kids[1]]
    Comma,
    PreInc,
    PreDec,
    PostInc,
    PostDec,
    InitList,    // { a, b, ... }
    // Statements.
    Block,
    VarDecl,     // decls
    ExprStmt,
    If,          // kids: condition, then, [else]
    For,         // kids: init (or null), condition (or null), step (or null), body
    While,       // kids: condition, body
    DoWhile,     // kids: body, condition
    Break,
    Continue,
    Return,      // kids: [value]
    Discard,
    Switch,      // kids: selector, then Case nodes
    Case,        // text: "default" or empty; kids: label (null for default), then the statements
    Empty,
};

// The operators of unary, binary and compound assignment expressions.
enum class Operator : uint8_t {
    None,
    // Unary.
    Negate,
    Plus,
    Not,
    BitNot,
    // Binary (and compound assignment).
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    ShiftLeft,
    ShiftRight,
    BitAnd,
    BitOr,
    BitXor,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Equal,
    NotEqual,
    LogicalAnd,
    LogicalOr,
};

// The operator as written ("+", "<<", "!"); "" for None.
const char* operatorText(Operator op);
inline bool isComparison(Operator op) { return op >= Operator::Less && op <= Operator::NotEqual; }
inline bool isLogical(Operator op) { return op == Operator::LogicalAnd || op == Operator::LogicalOr; }
// The bitwise and shift operators, defined on integers only.
inline bool isBitwise(Operator op) { return op >= Operator::ShiftLeft && op <= Operator::BitXor; }

struct Node;
struct Function;
using NodePtr = std::unique_ptr<Node>;

// Storage and parameter qualifiers.
enum Qualifier : unsigned {
    Q_STATIC = 1,
    Q_UNIFORM = 2,
    Q_CONST = 4,
    Q_IN = 8,
    Q_OUT = 16,
    Q_EXTERN = 32,
    Q_VOLATILE = 64,
    Q_SHARED = 128,
    Q_INLINE = 256,
    Q_ROW_MAJOR = 512,
    Q_COLUMN_MAJOR = 1024,
    Q_PRECISE = 2048,
    Q_NOINTERPOLATION = 4096,
};

// A register(...) or packoffset(...) annotation: a register group letter
// and number ("c3" is 'c' and 3); `valid` is false when it names none.
struct Reservation {
    char group = 0;
    int number = 0;
    bool valid = true;
    bool packoffset = false;
    std::string text;
    std::string profile;  // register(vs, c0), register(ps_2_0, c1): the profile it is for, or ""
    SourceLoc loc;
};

// One declared variable (global, local, parameter).
struct VarDecl {
    std::string name;
    Type type;
    unsigned qualifiers = 0;
    std::string semantic;     // as written, without the colon
    std::vector<Reservation> registers;  // register(...) and packoffset(...)
    bool inCbuffer = false;
    SourceLoc loc;
    NodePtr init;             // initialiser or default argument
};

struct Node {
    NK kind;
    SourceLoc loc;
    std::string text;         // names, members, methods, case labels
    Operator op = Operator::None;
    double number = 0.0;      // literals
    Type type;                // Construct, Cast
    std::vector<NodePtr> kids;
    std::vector<std::shared_ptr<VarDecl>> decls;  // VarDecl statements
    std::vector<std::string> attributes;          // [unroll], [branch], ...
    std::vector<std::string> attributeArgs;       // per attribute: its arguments' text, or empty

    // Set by the type checker (typecheck.h) on expressions. An implicit
    // conversion is recorded where its target is not otherwise in the tree:
    // operandType and argTypes below; a value stored, passed or returned
    // converts to the declared type of its variable, parameter or result.
    Type valueType;               // the expression's type (Void for a call of a void function)
    // Binary and compound Assign, increments: the type both operands are
    // converted to; Ternary: the type of the results; a call of a built-in
    // function: the type its element-wise parameters share.
    Type operandType;
    std::vector<int> components;       // Member: the components it picks, of the object's flattened value
    const VarDecl* decl = nullptr;     // Name: the variable it names
    const Function* callee = nullptr;  // Call: the function's definition (null: declared, never defined)
    int intrinsic = -1;                // Call: the built-in function, an entry of its table
    std::vector<Type> argTypes;        // Call of a built-in: what each argument converts to (Void: as it is)

    Node(NK k, SourceLoc l) : kind(k), loc(l) {}
};

struct Function {
    std::string name;
    Type returnType;
    unsigned qualifiers = 0;
    std::string semantic;
    std::vector<std::shared_ptr<VarDecl>> params;
    NodePtr body;  // null for a prototype
    SourceLoc loc;
};

struct Program {
    // Globals in declaration order (uniforms and statics).
    std::vector<std::shared_ptr<VarDecl>> globals;
    std::vector<std::shared_ptr<Function>> functions;
    std::vector<std::unique_ptr<StructDef>> structs;
};

}  // namespace hlsl

#endif

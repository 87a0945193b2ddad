// The types of the shading language as the compiler sees them: scalars,
// vectors, matrices, structures, arrays and sampler objects.
#ifndef VELMORA_D3DX9_TYPES_H
#define VELMORA_D3DX9_TYPES_H

#include <memory>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace hlsl {

// The most components one value may have: array and structure sizes are
// checked against it where they are declared, so sizes computed from them
// stay far from overflow.
constexpr int kMaxComponents = 65536;

enum class Base { Void, Bool, Int, UInt, Half, Float, Double, Sampler, Texture, String, Struct };
enum class Shape { Void, Scalar, Vector, Matrix, Struct, Array, Object };

// How a matrix is laid out in constant registers.
enum class Majority { Default, RowMajor, ColumnMajor };

struct StructDef;

struct Type {
    Shape shape = Shape::Void;
    Base base = Base::Void;
    int rows = 1;  // matrices: rows; vectors and scalars: 1
    int cols = 1;  // vectors: size; matrices: columns
    Majority majority = Majority::Default;
    std::shared_ptr<Type> elem;  // arrays: the element type
    int count = 0;               // arrays: the number of elements
    const StructDef* def = nullptr;
    int samplerDim = 2;  // samplers and textures: 1, 2, 3, or 4 for cube
    bool isConst = false;

    static Type scalar(Base b) { Type t; t.shape = Shape::Scalar; t.base = b; return t; }
    static Type vector(Base b, int n) {
        Type t = scalar(b);
        t.shape = Shape::Vector;
        t.cols = n;
        return t;
    }
    static Type matrix(Base b, int r, int c) {
        Type t = scalar(b);
        t.shape = Shape::Matrix;
        t.rows = r;
        t.cols = c;
        return t;
    }
    static Type array(const Type& elem, int count) {
        Type t;
        t.shape = Shape::Array;
        t.base = elem.base;
        t.elem = std::make_shared<Type>(elem);
        t.count = count;
        return t;
    }

    bool isNumeric() const { return shape == Shape::Scalar || shape == Shape::Vector || shape == Shape::Matrix; }
    bool isSampler() const { return shape == Shape::Object && base == Base::Sampler; }
    bool isVoid() const { return shape == Shape::Void; }
    bool isFloatLike() const { return base == Base::Float || base == Base::Half || base == Base::Double; }
    bool isIntLike() const { return base == Base::Int || base == Base::UInt; }
    // Scalar, float1 or float1x1: a single component.
    bool isSingle() const { return isNumeric() && rows * cols == 1; }

    // The number of float components in the flattened value.
    int components() const;
    // The number of constant registers a uniform of this type takes, with
    // matrices packed by `majority` (Default counts as defaultMajority).
    int registers(Majority defaultMajority) const;
    // For component k of the flattened value: its register offset and lane.
    void registerOf(int k, Majority defaultMajority, int* reg, int* lane) const;

    std::string name() const;
};

struct Field {
    std::string name;
    Type type;
    std::string semantic;
    SourceLoc loc;
};

struct StructDef {
    std::string name;
    std::vector<Field> fields;
    int components() const;
};

bool sameType(const Type& a, const Type& b);
// The type of a numeric literal as the lexer spelled it: an integer is an
// int, or a uint with the suffix u or U (l or L, long, leaves it an int); a
// floating-point number is a float, a half with h or H, a double with l or L.
Base literalBase(const std::string& text, bool floating);
// The bases of a type's components, in flattened order.
void componentBases(const Type& t, std::vector<Base>& out);
// Whether a type holds numbers only (no samplers, textures or strings).
bool numericOnly(const Type& t);
// Whether a type holds samplers or textures, in itself or in its parts.
bool containsObject(const Type& t);

}  // namespace hlsl

#endif

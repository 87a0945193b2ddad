#include "types.h"

namespace hlsl {

int StructDef::components() const {
    int n = 0;
    for (const Field& f : fields) n += f.type.components();
    return n;
}

void componentBases(const Type& t, std::vector<Base>& out) {
    switch (t.shape) {
    case Shape::Array:
        for (int k = 0; k < t.count; ++k) componentBases(*t.elem, out);
        return;
    case Shape::Struct:
        for (const Field& f : t.def->fields) componentBases(f.type, out);
        return;
    case Shape::Void:
        return;
    default:
        out.insert(out.end(), size_t(t.components()), t.base);
    }
}

bool numericOnly(const Type& t) {
    switch (t.shape) {
    case Shape::Struct:
        for (const Field& f : t.def->fields)
            if (!numericOnly(f.type)) return false;
        return true;
    case Shape::Array:
        return numericOnly(*t.elem);
    default:
        return t.isNumeric();
    }
}

int Type::components() const {
    switch (shape) {
    case Shape::Scalar:
    case Shape::Vector:
    case Shape::Matrix:
        return rows * cols;
    case Shape::Array:
        return count * elem->components();
    case Shape::Struct:
        return def->components();
    case Shape::Object:
        return 1;
    case Shape::Void:
        return 0;
    }
    return 0;
}

static bool rowMajor(const Type& t, Majority def) {
    Majority m = t.majority == Majority::Default ? def : t.majority;
    return m == Majority::RowMajor;
}

int Type::registers(Majority def) const {
    switch (shape) {
    case Shape::Scalar:
    case Shape::Vector:
    case Shape::Object:
        return 1;
    case Shape::Matrix:
        return rowMajor(*this, def) ? rows : cols;
    case Shape::Array:
        return count * elem->registers(def);
    case Shape::Struct: {
        int n = 0;
        for (const Field& f : this->def->fields) n += f.type.registers(def);
        return n;
    }
    case Shape::Void:
        return 0;
    }
    return 0;
}

void Type::registerOf(int k, Majority def, int* reg, int* lane) const {
    switch (shape) {
    case Shape::Scalar:
    case Shape::Vector:
    case Shape::Object:
        *reg = 0;
        *lane = k;
        return;
    case Shape::Matrix: {
        int r = k / cols, c = k % cols;
        if (rowMajor(*this, def)) {
            *reg = r;
            *lane = c;
        } else {
            *reg = c;
            *lane = r;
        }
        return;
    }
    case Shape::Array: {
        int per = elem->components();
        elem->registerOf(k % per, def, reg, lane);
        *reg += (k / per) * elem->registers(def);
        return;
    }
    case Shape::Struct: {
        int base = 0;
        for (const Field& f : this->def->fields) {
            int n = f.type.components();
            if (k < n) {
                f.type.registerOf(k, def, reg, lane);
                *reg += base;
                return;
            }
            k -= n;
            base += f.type.registers(def);
        }
        *reg = base;
        *lane = 0;
        return;
    }
    case Shape::Void:
        break;
    }
    *reg = 0;
    *lane = 0;
}

static const char* baseName(Base b) {
    switch (b) {
    case Base::Void: return "void";
    case Base::Bool: return "bool";
    case Base::Int: return "int";
    case Base::UInt: return "uint";
    case Base::Half: return "half";
    case Base::Float: return "float";
    case Base::Double: return "double";
    case Base::Sampler: return "sampler";
    case Base::Texture: return "texture";
    case Base::String: return "string";
    case Base::Struct: return "struct";
    }
    return "?";
}

std::string Type::name() const {
    std::string s = isConst ? "const " : "";
    switch (shape) {
    case Shape::Void: return "void";
    case Shape::Scalar: return s + baseName(base);
    case Shape::Vector: return s + baseName(base) + std::to_string(cols);
    case Shape::Matrix: return s + baseName(base) + std::to_string(rows) + "x" + std::to_string(cols);
    case Shape::Struct: return s + "struct " + (def ? def->name : std::string("<anonymous>"));
    case Shape::Array: return elem->name() + "[" + std::to_string(count) + "]";
    case Shape::Object:
        if (base == Base::Sampler) {
            static const char* const dims[] = {"sampler", "sampler1D", "sampler2D", "sampler3D", "samplerCUBE"};
            return dims[samplerDim >= 0 && samplerDim <= 4 ? samplerDim : 0];
        }
        return baseName(base);
    }
    return "?";
}

Base literalBase(const std::string& text, bool floating) {
    if (floating) {
        const char last = text.empty() ? 0 : text.back();
        if (last == 'h' || last == 'H') return Base::Half;
        if (last == 'l' || last == 'L') return Base::Double;
        return Base::Float;
    }
    // Hexadecimal digits are never u or U, so any u is the suffix.
    return text.find_first_of("uU") != std::string::npos ? Base::UInt : Base::Int;
}

bool sameType(const Type& a, const Type& b) {
    if (a.shape != b.shape) return false;
    switch (a.shape) {
    case Shape::Scalar:
    case Shape::Vector:
    case Shape::Matrix:
        return a.base == b.base && a.rows == b.rows && a.cols == b.cols;
    case Shape::Struct:
        return a.def == b.def;
    case Shape::Array:
        return a.count == b.count && sameType(*a.elem, *b.elem);
    case Shape::Object:
        return a.base == b.base;
    case Shape::Void:
        return true;
    }
    return false;
}

bool containsObject(const Type& t) {
    if (t.shape == Shape::Object) return true;
    if (t.shape == Shape::Array) return containsObject(*t.elem);
    if (t.shape == Shape::Struct)
        for (const Field& f : t.def->fields)
            if (containsObject(f.type)) return true;
    return false;
}

}  // namespace hlsl

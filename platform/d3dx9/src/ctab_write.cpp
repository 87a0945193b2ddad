// Writes the constant table of a compiled program: every uniform and sampler
// the code reads, with its type and the registers it was placed in.
#include <algorithm>
#include <cstring>
#include <string>

#include "ctab.h"
#include "passes.h"
#include "shadercode/tokens.h"

namespace hlsl {

namespace {

// Register sets, classes and types as D3DX numbers them.
enum : uint16_t { RS_BOOL = 0, RS_INT4 = 1, RS_FLOAT4 = 2, RS_SAMPLER = 3 };
enum : uint16_t { PC_SCALAR = 0, PC_VECTOR = 1, PC_MATRIX_ROWS = 2, PC_MATRIX_COLUMNS = 3, PC_OBJECT = 4, PC_STRUCT = 5 };
enum : uint16_t {
    PT_BOOL = 1, PT_INT = 2, PT_FLOAT = 3, PT_TEXTURE = 5,
    PT_SAMPLER = 10, PT_SAMPLER1D = 11, PT_SAMPLER2D = 12, PT_SAMPLER3D = 13, PT_SAMPLERCUBE = 14,
};

class TableWriter {
public:
    explicit TableWriter(Majority majority) : majority_(majority) {}

    uint32_t alloc(uint32_t bytes) {
        uint32_t at = uint32_t(data_.size());
        data_.resize(data_.size() + ((bytes + 3) & ~3u), 0);
        return at;
    }
    void put16(uint32_t at, uint16_t v) { std::memcpy(&data_[at], &v, 2); }
    void put32(uint32_t at, uint32_t v) { std::memcpy(&data_[at], &v, 4); }
    uint32_t string(const std::string& s) {
        uint32_t at = alloc(uint32_t(s.size()) + 1);
        std::memcpy(&data_[at], s.c_str(), s.size() + 1);
        return at;
    }

    // The type information of t; arrays of arrays count as one array of
    // all their elements.
    uint32_t typeInfo(const Type& t0) {
        const Type* t = &t0;
        uint32_t elements = 1;
        while (t->shape == Shape::Array) {
            elements *= uint32_t(std::max(t->count, 0));
            t = t->elem.get();
        }
        uint16_t cls = PC_SCALAR, type = PT_FLOAT, rows = 1, cols = 1, members = 0;
        switch (t->base) {
        case Base::Bool: type = PT_BOOL; break;
        case Base::Int:
        case Base::UInt: type = PT_INT; break;
        default: type = PT_FLOAT; break;
        }
        switch (t->shape) {
        case Shape::Vector:
            cls = PC_VECTOR;
            cols = uint16_t(t->cols);
            break;
        case Shape::Matrix: {
            Majority m = t->majority == Majority::Default ? majority_ : t->majority;
            cls = m == Majority::RowMajor ? PC_MATRIX_ROWS : PC_MATRIX_COLUMNS;
            rows = uint16_t(t->rows);
            cols = uint16_t(t->cols);
            break;
        }
        case Shape::Struct:
            cls = PC_STRUCT;
            type = 0;  // void
            cols = uint16_t(t->def->components());
            members = uint16_t(t->def->fields.size());
            break;
        case Shape::Object:
            cls = PC_OBJECT;
            type = t->base == Base::Sampler ? samplerType(t->samplerDim) : uint16_t(PT_TEXTURE);
            break;
        default:
            break;
        }
        uint32_t at = alloc(ctab::kTypeInfoBytes);
        put16(at + 0, cls);
        put16(at + 2, type);
        put16(at + 4, rows);
        put16(at + 6, cols);
        put16(at + 8, uint16_t(std::min<uint32_t>(elements, 0xFFFF)));
        put16(at + 10, members);
        if (members) {
            uint32_t info = alloc(ctab::kMemberInfoBytes * members);
            put32(at + 12, info);
            for (size_t k = 0; k < t->def->fields.size(); ++k) {
                const Field& f = t->def->fields[k];
                uint32_t name = string(f.name);
                uint32_t type = typeInfo(f.type);
                put32(info + uint32_t(k) * ctab::kMemberInfoBytes, name);
                put32(info + uint32_t(k) * ctab::kMemberInfoBytes + 4, type);
            }
        }
        return at;
    }

    static uint16_t samplerType(int dim) {
        switch (dim) {
        case 1: return PT_SAMPLER1D;
        case 2: return PT_SAMPLER2D;
        case 3: return PT_SAMPLER3D;
        case 4: return PT_SAMPLERCUBE;
        default: return PT_SAMPLER;
        }
    }

    std::vector<uint8_t>& data() { return data_; }

private:
    Majority majority_;
    std::vector<uint8_t> data_;
};

struct Entry {
    std::string name;
    uint16_t set = RS_FLOAT4;
    uint16_t index = 0, count = 0;
    const Type* type = nullptr;
    Type samplerType;  // samplers: built here
    std::vector<float> defaults;  // in register layout; empty: none
};

// A default value (components in flattened order) laid out in the
// registers of its type, four components each.
std::vector<float> registerLayout(const std::vector<float>& value, const Type& t, Majority majority) {
    if (value.empty() || int(value.size()) != t.components()) return {};
    std::vector<float> regs(size_t(t.registers(majority)) * 4, 0.0f);
    for (size_t k = 0; k < value.size(); ++k) {
        int reg = 0, lane = 0;
        t.registerOf(int(k), majority, &reg, &lane);
        size_t at = size_t(reg) * 4 + size_t(lane);
        if (at < regs.size()) regs[at] = value[k];
    }
    return regs;
}

}  // namespace

bool constantTableComment(const Module& m, const SourceLoc& where, Diagnostics& diag, std::vector<uint32_t>& out) {
    std::vector<Entry> entries;
    for (const UniformVar& u : m.uniforms) {
        if (u.intAssigned >= 0) {
            // A loop count's integer register (the constant may have a float one too).
            Entry e;
            e.name = u.name;
            e.set = RS_INT4;
            e.index = uint16_t(u.intAssigned);
            e.count = 1;
            e.type = &u.type;
            e.defaults = registerLayout(u.defaults, u.type, m.defaultMajority);
            if (e.defaults.size() > 4) e.defaults.resize(4);
            entries.push_back(e);
        }
        if (u.boolAssigned >= 0) {
            // A static branch's boolean register (beside a float one, maybe).
            Entry e;
            e.name = u.name;
            e.set = RS_BOOL;
            e.index = uint16_t(u.boolAssigned);
            e.count = 1;
            e.type = &u.type;
            e.defaults = registerLayout(u.defaults, u.type, m.defaultMajority);
            if (e.defaults.size() > 4) e.defaults.resize(4);
            entries.push_back(e);
        }
        if (u.assigned < 0 || u.usedSize <= 0) continue;
        Entry e;
        e.name = u.name;
        e.index = uint16_t(u.assigned);
        e.count = uint16_t(u.usedSize);
        e.type = &u.type;
        e.defaults = registerLayout(u.defaults, u.type, m.defaultMajority);
        entries.push_back(e);
    }
    for (const SamplerVar& s : m.samplers) {
        if (s.assigned < 0) continue;
        int used = 0;
        for (size_t k = 0; k < s.used.size(); ++k)
            if (s.used[k]) used = int(k) + 1;
        if (used == 0) continue;
        Entry e;
        e.name = s.name;
        e.set = RS_SAMPLER;
        e.index = uint16_t(s.assigned);
        e.count = uint16_t(used);
        Type t;
        t.shape = Shape::Object;
        t.base = Base::Sampler;
        t.samplerDim = s.dim == 0 && s.sampledDim > 0 ? s.sampledDim : s.dim;
        e.samplerType = s.count > 1 ? Type::array(t, s.count) : t;
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    TableWriter w(m.defaultMajority);
    uint32_t header = w.alloc(ctab::kHeaderBytes);
    uint32_t infos = w.alloc(ctab::kConstantInfoBytes * uint32_t(entries.size()));
    const std::string& target = m.profile;
    w.put32(header + 0, ctab::kHeaderBytes);
    w.put32(header + 4, w.string(ctab::kCreator));
    w.put32(header + 8, sm::versionToken(m.pixel, uint32_t(m.major), uint32_t(m.minor)));
    w.put32(header + 12, uint32_t(entries.size()));
    w.put32(header + 16, infos);
    w.put32(header + 20, m.flags);
    w.put32(header + 24, w.string(target));
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        uint32_t at = infos + uint32_t(k) * ctab::kConstantInfoBytes;
        w.put32(at + 0, w.string(e.name));
        w.put16(at + 4, e.set);
        w.put16(at + 6, e.index);
        w.put16(at + 8, e.count);
        w.put32(at + 12, w.typeInfo(e.type ? *e.type : e.samplerType));
        if (!e.defaults.empty()) {
            uint32_t bytes = uint32_t(e.count) * 16;
            uint32_t d = w.alloc(bytes);
            size_t n = std::min(e.defaults.size(), size_t(e.count) * 4);
            std::memcpy(&w.data()[d], e.defaults.data(), n * sizeof(float));
            w.put32(at + 16, d);
        }
    }
    std::vector<uint8_t>& data = w.data();
    size_t words = 1 + data.size() / 4;
    if (words > 0x7FFF) {
        diag.error(where, 4505, "the constant table does not fit in a comment block (" + std::to_string(words) +
                                    " words, at most 32767)");
        return false;
    }
    out.clear();
    out.push_back(uint32_t(sm::OP_COMMENT) | uint32_t(words) << 16);
    out.push_back(ctab::kFourCC);
    for (size_t k = 0; k < data.size(); k += 4) {
        uint32_t v;
        std::memcpy(&v, &data[k], 4);
        out.push_back(v);
    }
    return true;
}

}  // namespace hlsl

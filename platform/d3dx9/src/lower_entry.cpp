// Lowering of the program's interface: global variables (statics and their
// initialisers; uniforms, samplers and textures with their registers), and
// the entry point's parameters and result bound to input and output
// registers by their semantics.
#include <array>
#include <cctype>
#include <cstdint>
#include <map>

#include "lower.h"
#include "numbers.h"
#include "shadercode/tokens.h"
#include "typecheck.h"

namespace hlsl {
namespace detail {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// Splits "TEXCOORD3" into "TEXCOORD" and 3, mapping the SV_ spellings that
// shader model 2 knows onto their legacy names. False when the index is
// larger than any semantic takes (kMaxSemanticIndex): it is refused, not
// read modulo anything.
constexpr uint64_t kMaxSemanticIndex = 65535;

bool splitSemantic(const std::string& semantic, std::string* name, int* index) {
    std::string s = upper(semantic);
    size_t end = s.size();
    while (end > 0 && std::isdigit((unsigned char)s[end - 1])) --end;
    *name = s.substr(0, end);
    uint64_t value = 0;
    const bool inRange = end == s.size() || readDecimal(s, end, s.size(), kMaxSemanticIndex, &value);
    *index = int(value);
    if (*name == "SV_TARGET") *name = "COLOR";
    else if (*name == "SV_POSITION") *name = "POSITION";
    else if (*name == "SV_DEPTH") *name = "DEPTH";
    return inRange;
}

int vertexUsage(const std::string& name) {
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                        "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",
                                        "COLOR", "FOG", "DEPTH", "SAMPLE"};
    for (int i = 0; i < 14; ++i)
        if (name == names[i]) return i;
    return -1;
}

}  // namespace

// ---- Globals -------------------------------------------------------------------

// Whether a register(profile, ...) reservation is for the target: "vs" and
// "ps" name every vertex or pixel profile, "vs_2_0" and the like one only.
bool Lowerer::forThisTarget(const Reservation& r) const {
    if (r.profile.empty()) return true;
    std::string p;
    for (char c : r.profile) p += char(std::tolower((unsigned char)c));
    if (p == "vs") return !m_.pixel;
    if (p == "ps") return m_.pixel;
    return p == m_.profile;
}

void Lowerer::declareUniform(const std::shared_ptr<VarDecl>& d, const Type& t, const std::vector<float>& defaults,
                             int order) {
    auto v = std::make_shared<Var>();
    v->name = d->name;
    v->type = t;
    v->loc = d->loc;
    v->isUniform = true;
    v->isConst = true;
    const Type* elem = &t;
    int count = 1;
    while (elem->shape == Shape::Array) {
        count *= elem->count;
        elem = elem->elem.get();
    }
    if (elem->shape == Shape::Object) {
        if (elem->base == Base::Sampler) {
            SamplerVar s;
            s.name = d->name;
            s.count = count;
            s.dim = elem->samplerDim;
            s.loc = d->loc;
            s.order = order;
            s.used.assign(size_t(count), false);
            for (const Reservation& r : d->registers) {
                if (r.packoffset || !forThisTarget(r)) continue;
                if (r.valid && r.group == 's') {
                    if (s.fixedRegister < 0) s.fixedRegister = r.number;
                } else if (!r.valid || r.group != 't') {
                    diag_.error(r.loc, 3530, "register " + r.text + " not valid for sampler '" + d->name + "': samplers need an 's' register");
                }
            }
            uint32_t id = uint32_t(m_.samplers.size());
            m_.samplers.push_back(s);
            for (int k = 0; k < count; ++k) v->value.push_back(Comp::of(Reg{File::Sampler, id, uint32_t(k)}, 0));
        } else if (elem->base == Base::Texture) {
            TextureVar tv;
            tv.name = d->name;
            tv.count = count;
            tv.order = order;
            uint32_t id = uint32_t(m_.textures.size());
            m_.textures.push_back(tv);
            for (int k = 0; k < count; ++k) v->value.push_back(Comp::of(Reg{File::Texture, id, uint32_t(k)}, 0));
        } else {
            v->value.assign(size_t(count), Comp::literal(0.0f));
        }
        scopes_[0][d->name] = v;
        globalStorage_.push_back(v);
        return;
    }
    if (!t.isNumeric() && t.shape != Shape::Array && t.shape != Shape::Struct) {
        scopes_[0][d->name] = v;
        return;
    }
    UniformVar u;
    u.name = d->name;
    u.registers = t.registers(opt_.defaultMajority);
    u.loc = d->loc;
    u.order = order;
    u.defaults = defaults;
    u.type = t;
    // Inside a cbuffer packoffset places a variable and register() is
    // ignored; elsewhere register(cN) does.
    const Reservation* other = nullptr;
    for (const Reservation& r : d->registers) {
        if (r.packoffset != d->inCbuffer || !forThisTarget(r)) continue;
        if (!r.valid) {
            diag_.error(r.loc, 3530, "register " + r.text + " not valid");
        } else if (r.group == 'c') {
            if (u.fixedRegister < 0 || d->inCbuffer) u.fixedRegister = r.number;
        } else if ((r.group == 'i' && t.isNumeric() && t.isIntLike()) ||
                   (r.group == 'b' && t.isNumeric() && t.base == Base::Bool)) {
            // The integer register a loop count is read from, or the
            // boolean one a static branch tests. Where the value is read as
            // a float too it needs register(cN) as well, which placement
            // checks.
            if (r.group == 'i' && u.fixedIntRegister < 0) u.fixedIntRegister = r.number;
            if (r.group == 'b' && u.fixedBoolRegister < 0) u.fixedBoolRegister = r.number;
            if (u.otherRegister.empty()) {
                u.otherRegister = r.text;
                u.otherRegisterLoc = r.loc;
            }
        } else {
            other = &r;
        }
    }
    if (other && u.fixedRegister < 0)
        diag_.error(other->loc, 3530, "register(" + other->text + ") needs a constant register (cN) as well for '" +
                                          d->name + "'");
    uint32_t id = uint32_t(m_.uniforms.size());
    m_.uniforms.push_back(u);
    int n = t.components();
    for (int k = 0; k < n; ++k) {
        int reg = 0, lane = 0;
        t.registerOf(k, opt_.defaultMajority, &reg, &lane);
        v->value.push_back(Comp::of(Reg{File::Uniform, id, uint32_t(reg)}, lane));
    }
    scopes_[0][d->name] = v;
    globalStorage_.push_back(v);
}

void Lowerer::declareGlobals() {
    int order = 0;
    for (const auto& d : prog_.globals) {
        if (d->qualifiers & Q_STATIC) {
            auto v = std::make_shared<Var>();
            v->name = d->name;
            v->type = d->type;
            v->loc = d->loc;
            v->isConst = (d->qualifiers & Q_CONST) != 0;
            Value init;
            bool ok = true;
            if (d->init) init = initializerValue(*d->init, v->type, &ok);
            v->value = zeros(v->type);
            if (v->type.shape == Shape::Object && v->type.base == Base::Texture)
                v->value = {Comp::of(Reg{File::Texture, kNoTexture, 0}, 0)};
            if (d->init && ok) v->value = init;
            scopes_[0][d->name] = v;
            globalStorage_.push_back(v);
            if (!v->isConst) mutableVars_.push_back(v.get());
            continue;
        }
        // A uniform's initialiser is its default value: a constant, recorded
        // with the uniform.
        Type t = d->type;
        std::vector<float> defaults;
        if (d->init && (t.isNumeric() || t.shape == Shape::Array || t.shape == Shape::Struct) &&
            !containsObject(t)) {
            bool ok = true;
            Value init = initializerValue(*d->init, t, &ok);
            if (ok && !allLiteral(init)) {
                diag_.error(d->init->loc, 3011, "'" + d->name + "': the default value of a uniform must be a constant");
                ok = false;
            }
            if (ok)
                for (const Comp& c : init) defaults.push_back(c.lit);
        }
        declareUniform(d, t, defaults, order++);
    }
}

// ---- Entry point ------------------------------------------------------------------

// Whether a type holds a structure (whose fields carry their own semantics).
static bool holdsStruct(const Type& t) {
    if (t.shape == Shape::Struct) return true;
    return t.shape == Shape::Array && holdsStruct(*t.elem);
}

bool Lowerer::inputValue(const Type& t, const std::string& semantic, const SourceLoc& loc, Value& out,
                         bool struct_) {
    if (t.shape == Shape::Struct) {
        for (const Field& f : t.def->fields) {
            std::string s = f.semantic.empty() ? semantic : f.semantic;
            if (!inputValue(f.type, s, f.loc, out, true)) return false;
        }
        return true;
    }
    // The elements of an array of structures all read the fields' semantics.
    if (holdsStruct(t)) {
        for (int k = 0; k < t.count; ++k)
            if (!inputValue(*t.elem, semantic, loc, out, struct_)) return false;
        return true;
    }
    if (semantic.empty()) {
        diag_.error(loc, 4502, struct_ ? "missing semantic on an entry point struct field"
                                       : "missing semantic on an entry point parameter");
        return false;
    }
    const Type* elem = &t;
    while (elem->shape == Shape::Array) elem = elem->elem.get();
    if (!elem->isNumeric()) {
        diag_.error(loc, 4502, "invalid type for input semantic '" + semantic + "'");
        return false;
    }
    std::string name;
    int index = 0;
    if (!splitSemantic(semantic, &name, &index)) {
        diag_.error(loc, 4502, "invalid input semantic '" + quoteToken(upper(semantic)) + "': index out of range");
        return false;
    }
    // Each register of the value (a matrix column or row, an array element)
    // takes the next semantic index.
    const int n = t.components();
    for (int k = 0; k < n; ++k) {
        int reg = 0, lane = 0;
        t.registerOf(k, opt_.defaultMajority, &reg, &lane);
        InputSlot slot;
        slot.usageIndex = index + reg;
        if (m_.pixel) {
            if (name == "COLOR" && slot.usageIndex < 2) {
                slot.usage = sm::USAGE_COLOR;
            } else if (name == "TEXCOORD" && slot.usageIndex < 8) {
                slot.usage = sm::USAGE_TEXCOORD;
                slot.pixelTexcoord = true;
            } else if ((name == "POSITION" || name == "SV_POSITION") && struct_) {
                // A vertex output structure reused as input brings its
                // position along; the platform takes it as long as it is
                // not read.
                slot.usage = sm::USAGE_POSITION;
                slot.unreadable = upper(semantic);
                slot.loc = loc;
            } else {
                diag_.error(loc, 4502, "invalid ps_2_0 input semantic '" + upper(semantic) + "'");
                return false;
            }
            slot.reg = slot.usageIndex;
        } else {
            slot.usage = vertexUsage(name);
            if (slot.usage < 0 || slot.usageIndex > 15) {
                diag_.error(loc, 4502, "invalid vertex shader input semantic '" + upper(semantic) + "'");
                return false;
            }
        }
        uint32_t id = 0;
        bool found = false;
        for (size_t i = 0; i < m_.inputs.size(); ++i)
            if (m_.inputs[i].usage == slot.usage && m_.inputs[i].usageIndex == slot.usageIndex) {
                id = uint32_t(i);
                found = true;
            }
        if (!found) {
            id = uint32_t(m_.inputs.size());
            m_.inputs.push_back(slot);
        }
        out.push_back(Comp::of(Reg{File::Input, id, 0}, lane));
    }
    return true;
}

int Lowerer::outputFor(const std::string& semantic, const SourceLoc& loc) {
    std::string name;
    int index = 0;
    bool ok = splitSemantic(semantic, &name, &index);
    OutputSlot o;
    o.semantic = upper(semantic);
    o.loc = loc;
    if (ok && m_.pixel) {
        if (name == "COLOR" && index < 4) {
            o.type = sm::REG_COLOROUT;
            o.number = index;
        } else if (name == "DEPTH" && index == 0) {
            o.type = sm::REG_DEPTHOUT;
        } else {
            ok = false;
        }
    } else if (ok) {
        if (name == "POSITION" && index == 0) {
            o.type = sm::REG_RASTOUT;
            o.number = sm::RASTOUT_POSITION;
        } else if (name == "COLOR" && index < 2) {
            o.type = sm::REG_ATTROUT;
            o.number = index;
        } else if (name == "TEXCOORD" && index < 8) {
            o.type = sm::REG_TEXCRDOUT;
            o.number = index;
        } else if (name == "FOG" && index == 0) {
            o.type = sm::REG_RASTOUT;
            o.number = sm::RASTOUT_FOG;
        } else if (name == "PSIZE" && index == 0) {
            o.type = sm::REG_RASTOUT;
            o.number = sm::RASTOUT_POINT_SIZE;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        diag_.error(loc, 4502, std::string("invalid ") + (m_.pixel ? "ps_2_0" : "vertex shader") +
                                   " output semantic '" + upper(semantic) + "'");
        return -1;
    }
    for (const OutputSlot& e : m_.outputs)
        if (e.type == o.type && e.number == o.number) {
            diag_.error(loc, 4503, "output semantic '" + o.semantic + "' used more than once");
            return -1;
        }
    m_.outputs.push_back(o);
    return int(m_.outputs.size()) - 1;
}

bool Lowerer::outputSlots(const Type& t, const std::string& semantic, const SourceLoc& loc,
                          std::vector<int>& slots, bool struct_) {
    if (t.shape == Shape::Struct) {
        for (const Field& f : t.def->fields) {
            std::string s = f.semantic.empty() ? semantic : f.semantic;
            if (!outputSlots(f.type, s, f.loc, slots, true)) return false;
        }
        return true;
    }
    if (holdsStruct(t)) {
        diag_.error(loc, 4502, "arrays of structures cannot be entry point outputs");
        return false;
    }
    if (semantic.empty()) {
        diag_.error(loc, 4502, struct_ ? "missing semantic on an entry point output struct field"
                                       : "missing output semantic on the entry point");
        return false;
    }
    const Type* elem = &t;
    while (elem->shape == Shape::Array) elem = elem->elem.get();
    if (!elem->isNumeric()) {
        diag_.error(loc, 4502, "invalid type for output semantic '" + semantic + "'");
        return false;
    }
    std::string name;
    int index = 0;
    if (!splitSemantic(semantic, &name, &index)) {
        diag_.error(loc, 4502, "invalid output semantic '" + quoteToken(upper(semantic)) + "': index out of range");
        return false;
    }
    std::map<int, int> slotOfRegister;
    const int n = t.components();
    for (int k = 0; k < n; ++k) {
        int reg = 0, lane = 0;
        t.registerOf(k, opt_.defaultMajority, &reg, &lane);
        auto it = slotOfRegister.find(reg);
        if (it == slotOfRegister.end()) {
            int slot = outputFor(name + std::to_string(index + reg), loc);
            if (slot < 0) return false;
            it = slotOfRegister.emplace(reg, slot).first;
        }
        slots.push_back(it->second * 4 + lane);
    }
    return true;
}

void Lowerer::writeOutputs(const std::vector<int>& slots, const Value& v) {
    // Gather the components by output register and lane.
    std::map<int, std::array<int, 4>> lanes;
    for (size_t k = 0; k < slots.size() && k < v.size(); ++k) {
        auto it = lanes.find(slots[k] / 4);
        if (it == lanes.end()) it = lanes.emplace(slots[k] / 4, std::array<int, 4>{{-1, -1, -1, -1}}).first;
        it->second[size_t(slots[k] % 4)] = int(k);
    }
    for (auto& e : lanes) {
        const OutputSlot& o = m_.outputs[e.first];
        Value val(4);
        uint8_t mask = 0;
        int any = -1;
        for (int l = 0; l < 4; ++l)
            if (e.second[size_t(l)] >= 0) {
                val[size_t(l)] = v[size_t(e.second[size_t(l)])];
                mask |= uint8_t(1 << l);
                if (any < 0) any = e.second[size_t(l)];
            }
        for (int l = 0; l < 4; ++l)
            if (!(mask & (1 << l))) val[size_t(l)] = o.type == sm::REG_COLOROUT ? Comp::literal(0.0f) : v[size_t(any)];
        if (o.type == sm::REG_COLOROUT) {
            mask = 0xF;  // colour outputs are written whole
        } else if (o.type == sm::REG_DEPTHOUT || (o.type == sm::REG_RASTOUT && o.number != 0)) {
            val = {v[size_t(any)]};
            mask = 0x1;
        } else {
            // Written lanes must be a prefix for the operand's positions to line up.
            int last = 0;
            for (int l = 0; l < 4; ++l)
                if (mask & (1 << l)) last = l;
            val.resize(size_t(last + 1));
        }
        b_.writeOutput(e.first, val, mask);
    }
}

bool Lowerer::lowerEntry(const Function& f) {
    pushScope();
    frames_.push_back({&f, nullptr, newFlag("returned")});
    guardFlags_.push_back(frames_.back().done);
    struct OutParam {
        Var* var;
        std::vector<int> slots;
    };
    std::vector<OutParam> outs;
    bool ok = true;
    int uniformOrder = int(m_.uniforms.size() + m_.samplers.size()) + 1000;
    for (const auto& p : f.params) {
        if (p->qualifiers & Q_UNIFORM) {
            // A uniform parameter is a uniform variable placed after the globals.
            declareUniform(p, p->type, {}, uniformOrder++);
            std::shared_ptr<Var> u = scopes_[0][p->name];
            scopes_[0].erase(p->name);
            if (u && !u->value.empty() && assignsTo(*f.body, p->name)) {
                // Assignments act on a copy, as for any parameter.
                Var* copy = declare(p->name, p->type, p->loc);
                copy->value = u->value;
            } else {
                scopes_.back()[p->name] = u;
            }
            continue;
        }
        Var* v = declare(p->name, p->type, p->loc);
        bool isOut = (p->qualifiers & Q_OUT) != 0;
        bool isIn = (p->qualifiers & Q_IN) != 0 || !isOut;
        if (isIn) {
            Value in;
            if (!inputValue(p->type, p->semantic, p->loc, in, false)) {
                ok = false;
                continue;
            }
            v->value = in;
        }
        if (isOut) {
            OutParam o{v, {}};
            if (!outputSlots(p->type, p->semantic, p->loc, o.slots, false)) {
                ok = false;
                continue;
            }
            outs.push_back(o);
        }
    }
    std::vector<int> retSlots;
    Var* result = nullptr;
    if (!f.returnType.isVoid()) {
        if (!outputSlots(f.returnType, f.semantic, f.loc, retSlots, false)) ok = false;
        result = newFlag("result");
        result->type = f.returnType;
        result->value = zeros(f.returnType);
        mutableVars_.push_back(result);
        frames_.back().result = result;
    } else if (!f.semantic.empty()) {
        diag_.error(f.loc, 3031, "void functions cannot have a semantic");
        ok = false;
    }
    if (!ok) return false;
    mutableVars_.push_back(frames_.back().done);
    block(*f.body, false);
    if (aborted_ || diag_.failed()) return false;
    if (result && frames_.back().done->value[0].isLiteral(0.0f)) {
        diag_.error(f.loc, 3080, "'" + f.name + "': function must return a value");
        return false;
    }
    b_.loc = f.loc;
    if (result) writeOutputs(retSlots, result->value);
    for (const OutParam& o : outs) writeOutputs(o.slots, o.var->value);
    if (!m_.pixel) {
        bool position = false;
        for (const OutputSlot& o : m_.outputs)
            if (o.type == sm::REG_RASTOUT && o.number == sm::RASTOUT_POSITION) position = true;
        if (!position) {
            diag_.error(f.loc, 4541, "vertex shader must minimally write all four components of POSITION");
            return false;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace hlsl

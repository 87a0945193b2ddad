// Lowering of declarations and statements: globals and uniforms, the entry
// point's inputs and outputs, scopes, flattened branches and unrolled loops.
#include "lower.h"

#include <cstdlib>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <set>

#include "numbers.h"
#include "shadercode/tokens.h"
#include "typecheck.h"

namespace hlsl {

namespace detail {

namespace {

constexpr int kMaxUnroll = 1024;
constexpr int kMaxUnrolledTotal = 65536;
constexpr int kMaxInlineDepth = 64;
constexpr size_t kMaxInstructions = 200000;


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

// ---- Scopes ------------------------------------------------------------------

Var* Lowerer::lookup(const std::string& name) {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return f->second.get();
    }
    return nullptr;
}

Var* Lowerer::declare(const std::string& name, const Type& t, const SourceLoc& loc) {
    auto& scope = scopes_.back();
    auto v = std::make_shared<Var>();
    v->name = name;
    v->type = t;
    v->loc = loc;
    v->value = zeros(t);
    scope[name] = v;
    mutableVars_.push_back(v.get());
    return v.get();
}

void Lowerer::popScope() {
    for (auto& entry : scopes_.back()) {
        auto it = std::find(mutableVars_.begin(), mutableVars_.end(), entry.second.get());
        if (it != mutableVars_.end()) mutableVars_.erase(it);
    }
    scopes_.pop_back();
}

std::vector<Lowerer::Saved> Lowerer::snapshot() {
    std::vector<Saved> s;
    s.reserve(mutableVars_.size());
    for (Var* v : mutableVars_) s.push_back({v, v->value, v->shadow, v->divergedBy});
    return s;
}

void Lowerer::restore(const std::vector<Saved>& s) {
    for (const Saved& e : s) {
        e.var->value = e.value;
        e.var->shadow = e.shadow;
        e.var->divergedBy = e.divergedBy;
    }
}

Var* Lowerer::newFlag(const char* name) {
    flagStorage_.push_back(std::make_unique<Var>());
    Var* f = flagStorage_.back().get();
    f->name = name;
    f->type = Type::scalar(Base::Bool);
    f->value = {Comp::literal(0.0f)};
    return f;
}

// The condition under which the current code runs, as far as early returns,
// break and continue are concerned: 1 when none of them may have happened.
Value Lowerer::guard() {
    Value g{Comp::literal(1.0f)};
    for (Var* f : guardFlags_) {
        if (f->value[0].isLiteral(0.0f)) continue;
        if (f->value[0].isLit) return {Comp::literal(0.0f)};
        g = b_.logicalAnd(g, b_.logicalNot(f->value));
    }
    return g;
}

// When an exit flag is dropped (a loop ends, an iteration ends, a call
// returns), the paths on which it was set become ordinary paths: there the
// real value is right, so the shadow takes it.
void Lowerer::settleShadows(const Var* flag) {
    if (flag->value[0].isLiteral(0.0f)) return;
    for (Var* v : mutableVars_) {
        auto it = std::find(v->divergedBy.begin(), v->divergedBy.end(), flag);
        if (v->shadow.empty() || it == v->divergedBy.end()) continue;
        v->divergedBy.erase(it);
        v->shadow = b_.select(flag->value, v->value, v->shadow);
        if (v->shadow == v->value) {
            v->shadow.clear();
            v->divergedBy.clear();
        }
    }
}

bool Lowerer::guardIsOne() const {
    for (const Var* f : guardFlags_)
        if (!f->value[0].isLiteral(0.0f)) return false;
    return true;
}

bool Lowerer::deadCode() {
    for (Var* f : guardFlags_)
        if (f->value[0].isLit && f->value[0].lit != 0.0f) return true;
    return false;
}

void Lowerer::setFlag(Var* flag) {
    Value g = guard();
    flag->value = b_.select(g, {Comp::literal(1.0f)}, flag->value);
}

void Lowerer::store(Var* var, const std::vector<int>& comps, const Value& v) {
    Value g = guard();
    bool hadShadow = !var->shadow.empty();
    if (!g[0].isLit && !hadShadow) var->shadow = var->value;
    if (!g[0].isLit)
        for (const Var* f : guardFlags_)
            if (!f->value[0].isLit &&
                std::find(var->divergedBy.begin(), var->divergedBy.end(), f) == var->divergedBy.end())
                var->divergedBy.push_back(f);
    if (!var->shadow.empty())
        for (size_t k = 0; k < comps.size(); ++k) var->shadow[comps[k]] = v[k];
    if (g[0].isLiteral(0.0f)) return;
    Value old, now;
    for (size_t k = 0; k < comps.size(); ++k) old.push_back(var->value[comps[k]]);
    now = g[0].isLit ? v : b_.select(g, v, old);
    for (size_t k = 0; k < comps.size(); ++k) var->value[comps[k]] = now[k];
    if (var->shadow == var->value) {
        var->shadow.clear();
        var->divergedBy.clear();
    }
}

Value Lowerer::effectPredicate() { return b_.logicalAnd(effect_, guard()); }

void Lowerer::discardIf(const Value& cond) {
    Value p = b_.logicalAnd(effectPredicate(), cond);
    if (p[0].isLiteral(0.0f)) return;
    // texkill rejects the pixel when a component is negative.
    b_.emitEffect(Op::TexKill, b_.neg(p));
}

// ---- Globals -------------------------------------------------------------------

// Whether a register(profile, ...) reservation is for the target: "vs" and
// "ps" name every vertex or pixel profile, "vs_2_0" and the like one only.
bool Lowerer::forThisTarget(const Reservation& r) const {
    if (r.profile.empty()) return true;
    std::string p;
    for (char c : r.profile) p += char(std::tolower((unsigned char)c));
    if (p == "vs") return !m_.pixel;
    if (p == "ps") return m_.pixel;
    return p == std::string(m_.pixel ? "ps_" : "vs_") + std::to_string(m_.major) + "_" + std::to_string(m_.minor);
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
            // The integer register a loop count is read from (booleans'
            // branches are flattened on these targets). Where the value is
            // read as a float too it needs register(cN) as well, which
            // placement checks.
            if (r.group == 'i' && u.fixedIntRegister < 0) u.fixedIntRegister = r.number;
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

bool Lowerer::run() {
    scopes_.emplace_back();
    // Initialisers of globals run as if in a function of their own.
    frames_.push_back({nullptr, nullptr, newFlag("returned")});
    declareGlobals();
    frames_.pop_back();
    if (diag_.failed()) return false;
    const Function* entry = nullptr;
    for (const auto& f : prog_.functions)
        if (f->name == opt_.entry && f->body) entry = f.get();
    if (!entry) {
        bool declared = false;
        for (const auto& f : prog_.functions)
            if (f->name == opt_.entry) declared = true;
        SourceLoc loc;
        diag_.error(loc, 3501, "'" + opt_.entry + "': entrypoint not found" + (declared ? " (no body)" : ""));
        return false;
    }
    return lowerEntry(*entry) && !diag_.failed();
}

// ---- Statements --------------------------------------------------------------------

void Lowerer::block(const Node& n, bool scope) {
    if (scope) pushScope();
    for (const auto& s : n.kids) {
        if (aborted_ || diag_.tooMany()) break;
        // Nothing after an unconditional return, break or continue runs.
        if (deadCode()) break;
        if (s) statement(*s);
    }
    if (scope) popScope();
}

void Lowerer::statement(const Node& n) {
    if (m_.code.size() > kMaxInstructions) {
        if (!aborted_) diag_.error(n.loc, 5608, "program too large: more than 200000 instructions generated");
        aborted_ = true;
        return;
    }
    b_.loc = n.loc;
    switch (n.kind) {
    case NK::Block:
        block(n, true);
        return;
    case NK::VarDecl:
        varDecl(n);
        return;
    case NK::ExprStmt:
        expr(*n.kids[0]);
        return;
    case NK::If:
        ifStatement(n);
        return;
    case NK::For:
    case NK::While:
    case NK::DoWhile:
        loop(n);
        return;
    case NK::Return:
        returnStatement(n);
        return;
    case NK::Switch:
        switchStatement(n);
        return;
    case NK::Break:
    case NK::Continue:
        // The checker saw to it that there is a loop (or switch) to leave.
        if (loops_.empty() || (n.kind == NK::Continue && !loops_.back().continued)) return;
        setFlag(n.kind == NK::Break ? loops_.back().broken : loops_.back().continued);
        return;
    case NK::Discard:
        if (!m_.pixel) {
            diag_.error(n.loc, 3077, "discard is allowed in pixel shaders only");
            return;
        }
        discardIf({Comp::literal(1.0f)});
        return;
    case NK::Empty:
        return;
    default:
        expr(n);
        return;
    }
}

void Lowerer::varDecl(const Node& n) {
    for (const auto& d : n.decls) {
        b_.loc = d->loc;
        Value init;
        bool ok = true;
        if (d->init) init = initializerValue(*d->init, d->type, &ok);
        Var* v = declare(d->name, d->type, d->loc);
        v->isConst = (d->qualifiers & Q_CONST) != 0;
        if (d->init && ok) v->value = init;
    }
}

Value Lowerer::initializerValue(const Node& init, const Type& t, bool* ok) {
    if (init.kind != NK::InitList) {
        TV v = expr(init);
        if (v.error) {
            *ok = false;
            return zeros(t);
        }
        return convert(v, t);
    }
    // A brace list: its scalars, flattened in order, fill the components.
    std::vector<TV> parts;
    std::function<void(const Node&)> collect = [&](const Node& n) {
        if (n.kind == NK::InitList) {
            for (const auto& k : n.kids) collect(*k);
        } else {
            parts.push_back(expr(n));
        }
    };
    collect(init);
    Value flat;
    for (const TV& p : parts) {
        if (p.error) {
            *ok = false;
            return zeros(t);
        }
        flat.insert(flat.end(), p.v.begin(), p.v.end());
    }
    if (int(flat.size()) != t.components()) {
        *ok = false;
        return zeros(t);
    }
    // Convert each component to the base type of the component it fills.
    std::vector<Base> bases;
    componentBases(t, bases);
    for (size_t k = 0; k < flat.size() && k < bases.size(); ++k) {
        if (bases[k] == Base::Int || bases[k] == Base::UInt) flat[k] = truncate({flat[k]})[0];
        else if (bases[k] == Base::Bool) flat[k] = b_.toBool({flat[k]})[0];
    }
    return flat;
}

TV Lowerer::condition(const Node& n) {
    TV c = expr(n);
    if (c.error || c.v.empty()) return errorValue();
    TV r;
    r.type = Type::scalar(Base::Bool);
    r.v = c.type.base == Base::Bool ? Value{c.v[0]} : b_.toBool({c.v[0]});
    return r;
}

void Lowerer::ifStatement(const Node& n) {
    for (size_t i = 0; i < n.attributes.size(); ++i) {
        const std::string& a = n.attributes[i];
        for (size_t j = 0; j < i; ++j)
            if (n.attributes[j] == a) {
                diag_.error(n.loc, 3524, "duplicate attribute [" + a + "]");
                return;
            }
        if (a == "branch") {
            diag_.error(n.loc, 3524, "[branch] needs flow control, which this target does not have");
            return;
        }
        if (a != "flatten")
            diag_.warning(n.loc, 3554, "unknown attribute '" + a + "', or attribute invalid for this statement");
    }
    TV c = condition(*n.kids[0]);
    if (c.error) return;
    const Node* elsePart = n.kids.size() > 2 ? n.kids[2].get() : nullptr;
    b_.loc = n.loc;
    branch(
        c.v,
        [&] {
            pushScope();
            if (n.kids[1]) statement(*n.kids[1]);
            popScope();
        },
        elsePart ? std::function<void()>([&] {
            pushScope();
            statement(*elsePart);
            popScope();
        })
                 : std::function<void()>());
    b_.loc = n.loc;
}

// Runs both sides from the same state, each under its condition, and merges
// every variable they leave different with a select on c.
void Lowerer::branch(const Value& c, const std::function<void()>& thenPart, const std::function<void()>& elsePart) {
    auto before = snapshot();
    Value savedEffect = effect_;
    effect_ = b_.logicalAnd(savedEffect, c);
    SourceLoc loc = b_.loc;
    thenPart();
    auto thenState = snapshot();
    restore(before);
    if (elsePart) {
        effect_ = b_.logicalAnd(savedEffect, b_.logicalNot(c));
        elsePart();
    }
    effect_ = savedEffect;
    b_.loc = loc;
    for (const Saved& t : thenState) {
        Var* v = t.var;
        const Value& thenShadow = t.shadow.empty() ? t.value : t.shadow;
        const Value& elseShadow = v->shadow.empty() ? v->value : v->shadow;
        Value shadow = thenShadow == elseShadow ? thenShadow : b_.select(c, thenShadow, elseShadow);
        if (v->value != t.value) v->value = b_.select(c, t.value, v->value);
        for (const Var* f : t.divergedBy)
            if (std::find(v->divergedBy.begin(), v->divergedBy.end(), f) == v->divergedBy.end())
                v->divergedBy.push_back(f);
        v->shadow = shadow == v->value ? Value() : shadow;
        if (v->shadow.empty()) v->divergedBy.clear();
    }
}

// A switch runs its cases in order, each under "an earlier case was entered
// or this label matches" (default: no label matches), so that control falls
// through; break leaves it as it leaves a loop.
void Lowerer::switchStatement(const Node& n) {
    for (size_t i = 0; i < n.attributes.size(); ++i) {
        const std::string& a = n.attributes[i];
        if (a == "branch" || a == "forcecase" || a == "call") {
            diag_.error(n.loc, 3524, "[" + a + "] needs flow control, which this target does not have");
            return;
        }
        if (a != "flatten")
            diag_.warning(n.loc, 3554, "unknown attribute '" + a + "', or attribute invalid for this statement");
    }
    TV sel = expr(*n.kids[0]);
    if (sel.error) return;
    Value s = convert(sel, Type::scalar(Base::Int));
    // The labels: integer constants, each once (their types are checked).
    std::vector<float> labels(n.kids.size(), 0.0f);
    std::vector<bool> isDefault(n.kids.size(), false);
    for (size_t i = 1; i < n.kids.size(); ++i) {
        const Node& c = *n.kids[i];
        if (!c.kids[0]) {
            isDefault[i] = true;
            continue;
        }
        TV l = expr(*c.kids[0]);
        if (l.error || l.v.empty()) return;
        if (!l.v[0].isLit || std::trunc(l.v[0].lit) != l.v[0].lit) {
            diag_.error(c.kids[0]->loc, 3020, "case labels must be integer literals");
            return;
        }
        labels[i] = l.v[0].lit;
        for (size_t j = 1; j < i; ++j)
            if (!isDefault[j] && labels[j] == labels[i]) {
                diag_.error(c.kids[0]->loc, 3539, "duplicate case value " + std::to_string(int(labels[i])));
                return;
            }
    }
    Value anyLabel{Comp::literal(0.0f)};
    for (size_t i = 1; i < n.kids.size(); ++i)
        if (!isDefault[i]) anyLabel = b_.logicalOr(anyLabel, b_.equal(s, {Comp::literal(labels[i])}));
    // break leaves the switch; continue belongs to the loop around it.
    LoopState state{newFlag("broken"), loops_.empty() ? nullptr : loops_.back().continued};
    loops_.push_back(state);
    guardFlags_.push_back(state.broken);
    mutableVars_.push_back(state.broken);
    pushScope();
    Value entered{Comp::literal(0.0f)};
    for (size_t i = 1; i < n.kids.size() && !aborted_; ++i) {
        const Node& c = *n.kids[i];
        Value matches = isDefault[i] ? b_.logicalNot(anyLabel) : b_.equal(s, {Comp::literal(labels[i])});
        entered = b_.logicalOr(entered, matches);
        if (c.kids.size() < 2) continue;
        b_.loc = c.loc;
        branch(entered, [&] {
            for (size_t k = 1; k < c.kids.size(); ++k)
                if (c.kids[k]) statement(*c.kids[k]);
        }, std::function<void()>());
    }
    popScope();
    settleShadows(state.broken);
    guardFlags_.pop_back();
    mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), state.broken));
    loops_.pop_back();
    b_.loc = n.loc;
}

void Lowerer::loop(const Node& n) {
    for (size_t i = 0; i < n.attributes.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (n.attributes[i] == n.attributes[j]) {
                diag_.error(n.loc, 3524, "duplicate attribute [" + n.attributes[i] + "]");
                return;
            }
    // Without flow control every loop is unrolled: [loop] and [fastopt],
    // which keep it rolled, are honoured only by a loop vs_2_0 can keep as
    // rep over a uniform count; [unroll(n)] bounds the iterations.
    int unrollLimit = -1;
    for (size_t i = 0; i < n.attributes.size(); ++i) {
        const std::string& a = n.attributes[i];
        const std::string arg = i < n.attributeArgs.size() ? n.attributeArgs[i] : std::string();
        if (a == "loop" || a == "fastopt" || a == "allow_uav_condition") {
            if (a != "allow_uav_condition" && rolledLoop(n)) return;
            diag_.error(n.loc, 3531, "can't unroll loops marked with the " + a +
                                         " attribute: this target has no flow control to keep the loop");
            return;
        }
        if (a == "unroll" && !arg.empty()) {
            char* end = nullptr;
            long count = std::strtol(arg.c_str(), &end, 10);
            if (arg == " " || !end || *end != '\0' || count < 0 || count > kMaxUnroll) {
                diag_.error(n.loc, 3084, "[unroll(" + arg + ")]: the unroll count must be an integer literal from 0 to " +
                                             std::to_string(kMaxUnroll));
                return;
            }
            // unroll(0) leaves the count to the compiler.
            if (count > 0) unrollLimit = int(count);
        } else if (a != "unroll" && a != "loop" && a != "fastopt") {
            diag_.warning(n.loc, 3554, "unknown attribute '" + a + "', or attribute invalid for this statement");
        }
    }
    bool unrollAsked = std::find(n.attributes.begin(), n.attributes.end(), "unroll") != n.attributes.end();
    if (!unrollAsked && rolledLoop(n)) return;
    pushScope();
    const Node* init = n.kind == NK::For ? n.kids[0].get() : nullptr;
    const Node* cond = n.kind == NK::For ? n.kids[1].get() : n.kind == NK::While ? n.kids[0].get() : n.kids[1].get();
    const Node* step = n.kind == NK::For ? n.kids[2].get() : nullptr;
    const Node* body = n.kind == NK::For ? n.kids[3].get() : n.kind == NK::While ? n.kids[1].get() : n.kids[0].get();
    if (init) statement(*init);
    LoopState state{newFlag("broken"), newFlag("continued")};
    loops_.push_back(state);
    guardFlags_.push_back(state.broken);
    guardFlags_.push_back(state.continued);
    mutableVars_.push_back(state.broken);
    mutableVars_.push_back(state.continued);
    int iterations = 0;
    bool first = true;
    while (!aborted_ && !diag_.failed()) {
        if (cond && !(first && n.kind == NK::DoWhile)) {
            b_.loc = cond->loc;
            TV c = condition(*cond);
            if (c.error) break;
            Value g = guard();
            if (g[0].isLiteral(0.0f)) break;
            if (!c.v[0].isLit) {
                diag_.error(cond->loc, 3511, "unable to unroll loop, loop does not appear to terminate in a timely manner");
                break;
            }
            if (c.v[0].lit == 0.0f) break;
        } else if (guard()[0].isLiteral(0.0f)) {
            break;
        }
        first = false;
        // Nested loops multiply: the whole program has a budget as well.
        if (++unrolled_ > kMaxUnrolledTotal) {
            diag_.error(n.loc, 3511, "unable to unroll loops: more than " + std::to_string(kMaxUnrolledTotal) +
                                         " iterations in the program");
            aborted_ = true;
            break;
        }
        if (unrollLimit >= 0 && iterations >= unrollLimit) {
            diag_.error(n.loc, 3511, "unable to unroll loop: it runs more than the " + std::to_string(unrollLimit) +
                                         " iterations [unroll(" + std::to_string(unrollLimit) +
                                         ")] allows, and this target has no flow control for the rest");
            break;
        }
        if (++iterations > kMaxUnroll) {
            diag_.error(n.loc, 3511, "unable to unroll loop, loop does not appear to terminate in a timely manner (" +
                                         std::to_string(kMaxUnroll) + " iterations)");
            break;
        }
        if (body) {
            pushScope();
            statement(*body);
            popScope();
        }
        settleShadows(state.continued);
        state.continued->value = {Comp::literal(0.0f)};
        if (step) {
            b_.loc = step->loc;
            expr(*step);
        }
    }
    settleShadows(state.broken);
    guardFlags_.pop_back();
    guardFlags_.pop_back();
    mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), state.broken));
    mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), state.continued));
    loops_.pop_back();
    popScope();
}

void Lowerer::returnStatement(const Node& n) {
    if (!n.kids.empty()) {
        TV v = expr(*n.kids[0]);
        // The expression may have inlined calls, which grow frames_.
        const Frame f = frames_.back();
        if (v.error) return;
        if (f.result) {
            Value r = convert(v, f.result->type);
            std::vector<int> all;
            for (int k = 0; k < int(r.size()); ++k) all.push_back(k);
            store(f.result, all, r);
        }
    }
    setFlag(frames_.back().done);
}

TV Lowerer::inlineCall(const Function& f, std::vector<TV>& args, const Node& n) {
    for (const Frame& fr : frames_)
        if (fr.function == &f) {
            diag_.error(n.loc, 3500, "'" + f.name + "': recursive functions are not allowed");
            aborted_ = true;
            return errorValue();
        }
    if (int(frames_.size()) > kMaxInlineDepth) {
        diag_.error(n.loc, 3500, "'" + f.name + "': calls nested too deeply");
        aborted_ = true;
        return errorValue();
    }
    // The callee sees the globals and its parameters only.
    std::vector<std::map<std::string, std::shared_ptr<Var>>> callerScopes(scopes_.begin() + 1, scopes_.end());
    scopes_.resize(1);
    pushScope();
    std::vector<Var*> params;
    bool ok = true;
    for (size_t i = 0; i < f.params.size(); ++i) {
        const auto& p = f.params[i];
        Var* v = declare(p->name, p->type, p->loc);
        params.push_back(v);
        bool isOut = (p->qualifiers & Q_OUT) != 0;
        bool isIn = (p->qualifiers & Q_IN) != 0 || !isOut;
        if (i < args.size()) {
            if (isIn) v->value = convert(args[i], p->type);
        } else if (p->init) {
            Type pt = p->type;
            v->value = initializerValue(*p->init, pt, &ok);
        }
    }
    Frame frame{&f, nullptr, newFlag("returned")};
    if (!f.returnType.isVoid()) {
        frame.result = newFlag("result");
        frame.result->type = f.returnType;
        frame.result->value = zeros(f.returnType);
        mutableVars_.push_back(frame.result);
    }
    frames_.push_back(frame);
    guardFlags_.push_back(frame.done);
    mutableVars_.push_back(frame.done);
    // Loops of the caller do not extend into the callee.
    std::vector<LoopState> callerLoops;
    callerLoops.swap(loops_);
    if (ok) block(*f.body, true);
    if (ok && frame.result && frame.done->value[0].isLiteral(0.0f) && !diag_.failed()) {
        diag_.error(f.loc, 3080, "'" + f.name + "': function must return a value");
        ok = false;
    }
    loops_.swap(callerLoops);
    settleShadows(frame.done);
    guardFlags_.pop_back();
    frames_.pop_back();
    mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), frame.done));
    if (frame.result) mutableVars_.erase(std::find(mutableVars_.begin(), mutableVars_.end(), frame.result));
    // Out parameters are copied back into the caller's storage.
    std::vector<std::pair<size_t, Value>> outs;
    for (size_t i = 0; i < f.params.size() && i < args.size(); ++i)
        if (f.params[i]->qualifiers & Q_OUT) outs.emplace_back(i, params[i]->value);
    popScope();
    for (auto& s : callerScopes) scopes_.push_back(std::move(s));
    b_.loc = n.loc;
    for (auto& o : outs) {
        TV value;
        value.type = f.params[o.first]->type;
        value.v = o.second;
        assignTo(args[o.first], value, n.loc);
    }
    TV r;
    if (frame.result) {
        r.type = f.returnType;
        r.v = frame.result->value;
    } else {
        r.type = Type();
    }
    r.error = !ok;
    return r;
}

}  // namespace detail

bool lower(const Program& prog, const LowerOptions& options, Module& m, Diagnostics& diag) {
    detail::Lowerer l(prog, options, m, diag);
    return l.run();
}

}  // namespace hlsl

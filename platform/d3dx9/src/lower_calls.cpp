// Lowering of calls: a user function is inlined (its parameters bound to
// the arguments' values, its body lowered in a frame of its own, out
// parameters copied back); texture objects' Sample methods. Built-in
// functions expand in intrinsics.cpp.
#include <algorithm>
#include <map>

#include "lower.h"

namespace hlsl {
namespace detail {

namespace {

constexpr int kMaxInlineDepth = 64;

}  // namespace

// ---- Calls ---------------------------------------------------------------------

TV Lowerer::call(const Node& n) {
    std::vector<TV> args;
    for (const auto& k : n.kids) args.push_back(expr(*k));
    b_.loc = n.loc;
    for (const TV& a : args)
        if (a.error) return errorValue();
    if (n.callee) return inlineCall(*n.callee, args, n);
    TV r;
    if (intrinsic(n, args, &r)) return r;
    // The checker resolved the call to a function that has no body.
    diag_.error(n.loc, 3080, "'" + n.text + "': function is declared but never defined");
    return errorValue();
}

// A texture object sampled with a sampler object: one sampler register per
// pair (and per element of a texture array), as the platform combines them.
Value Lowerer::combinedSampler(const Comp& texture, const Comp& sampler, int dim) {
    for (size_t i = 0; i < m_.samplers.size(); ++i) {
        const SamplerVar& s = m_.samplers[i];
        if (s.combined && s.textureId == texture.reg.id && s.samplerId == sampler.reg.id &&
            s.samplerElement == sampler.reg.offset)
            return {Comp::of(Reg{File::Sampler, uint32_t(i), texture.reg.offset}, 0)};
    }
    SamplerVar c;
    c.combined = true;
    c.textureId = texture.reg.id;
    c.samplerId = sampler.reg.id;
    c.samplerElement = sampler.reg.offset;
    const SamplerVar& base = m_.samplers[sampler.reg.id];
    if (texture.reg.id == kNoTexture) {
        c.invalid = true;
        c.name = base.name;
    } else {
        const TextureVar& t = m_.textures[texture.reg.id];
        c.name = t.name + "+" + base.name;
        c.count = t.count;
        c.textureOrder = t.order;
    }
    c.order = base.order;
    c.dim = dim;
    c.used.assign(size_t(c.count), false);
    m_.samplers.push_back(c);
    return {Comp::of(Reg{File::Sampler, uint32_t(m_.samplers.size() - 1), texture.reg.offset}, 0)};
}

TV Lowerer::methodCall(const Node& n) {
    TV object = expr(*n.kids[0]);
    std::vector<TV> args;
    for (size_t i = 1; i < n.kids.size(); ++i) args.push_back(expr(*n.kids[i]));
    b_.loc = n.loc;
    if (object.error) return object;
    for (const TV& a : args)
        if (a.error) return errorValue();
    if (!m_.pixel) {
        diag_.error(n.loc, 4532, "cannot map expression to the vertex shader instruction set ('" + n.text + "')");
        return errorValue();
    }
    if (args.size() < 2 || args[0].v.empty() || object.v.empty()) return errorValue();
    if (args[0].v[0].isLit || args[0].v[0].reg.file != File::Sampler) {
        diag_.error(n.kids[1]->loc, 4121, "a static sampler holds no sampler state and cannot be sampled");
        return errorValue();
    }
    if (object.v[0].isLit || object.v[0].reg.file != File::Texture) {
        diag_.error(n.kids[0]->loc, 4121, "this texture holds no resource and cannot be sampled");
        return errorValue();
    }
    // Texture3D and TextureCube take three coordinates; the others two.
    const int dim = object.type.samplerDim == 3 || object.type.samplerDim == 4 ? object.type.samplerDim : 2;
    Value coords = convert(args[1], Type::vector(Base::Float, dim == 2 ? 2 : 3));
    Op op = Op::Tex;
    if (n.text == "SampleBias" && args.size() > 2) {
        Value bias = convert(args[2], Type::scalar(Base::Float));
        coords = {coords[0], coords[1], dim == 2 ? Comp::literal(0.0f) : coords[2], bias[0]};
        op = Op::TexBias;
    }
    TV r;
    r.type = Type::vector(Base::Float, 4);
    r.v = b_.texture(op, dim, coords, combinedSampler(object.v[0], args[0].v[0], dim));
    return r;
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
}  // namespace hlsl

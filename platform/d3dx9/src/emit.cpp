// The token stream: version, declarations, def constants, instructions and
// the end token, with the instruction limits of the target checked.
#include <cstring>

#include "passes.h"
#include "shadercode/tokens.h"

namespace hlsl {

namespace {

uint32_t opcode(Op op) {
    switch (op) {
    case Op::Mov: return sm::OP_MOV;
    case Op::Add: return sm::OP_ADD;
    case Op::Mul: return sm::OP_MUL;
    case Op::Mad: return sm::OP_MAD;
    case Op::Dp3: return sm::OP_DP3;
    case Op::Dp4: return sm::OP_DP4;
    case Op::Dp2Add: return sm::OP_DP2ADD;
    case Op::Rcp: return sm::OP_RCP;
    case Op::Rsq: return sm::OP_RSQ;
    case Op::Exp: return sm::OP_EXP;
    case Op::Log: return sm::OP_LOG;
    case Op::ExpP: return sm::OP_EXPP;
    case Op::LogP: return sm::OP_LOGP;
    case Op::Min: return sm::OP_MIN;
    case Op::Max: return sm::OP_MAX;
    case Op::Slt: return sm::OP_SLT;
    case Op::Sge: return sm::OP_SGE;
    case Op::Frc: return sm::OP_FRC;
    case Op::Cmp: return sm::OP_CMP;
    case Op::Lrp: return sm::OP_LRP;
    case Op::Abs: return sm::OP_ABS;
    case Op::Pow: return sm::OP_POW;
    case Op::Nrm: return sm::OP_NRM;
    case Op::SinCos: return sm::OP_SINCOS;
    case Op::Crs: return sm::OP_CRS;
    case Op::Tex:
    case Op::TexProj:
    case Op::TexBias: return sm::OP_TEX;
    case Op::TexKill: return sm::OP_TEXKILL;
    case Op::Dsx: return sm::OP_DSX;
    case Op::Dsy: return sm::OP_DSY;
    case Op::TexGrad: return sm::OP_TEXLDD;
    case Op::MovA: return sm::OP_MOVA;
    case Op::Rep: return sm::OP_REP;
    case Op::EndRep: return sm::OP_ENDREP;
    case Op::If: return sm::OP_IF;
    case Op::Else: return sm::OP_ELSE;
    case Op::EndIf: return sm::OP_ENDIF;
    }
    return sm::OP_NOP;
}

// Instruction slots an operation takes (pixel: arithmetic or texture).
int slots(Op op, bool pixel) {
    switch (op) {
    case Op::Pow: return 3;
    case Op::Nrm: return 3;
    case Op::SinCos: return 8;
    case Op::Crs: return 2;
    case Op::Lrp: return 2;
    case Op::Frc: return pixel ? 1 : 3;
    case Op::Rep: return 3;
    case Op::EndRep: return 2;
    case Op::If: return 3;
    default: return 1;
    }
}

bool isTexture(Op op) { return isTextureRead(op) || op == Op::TexKill; }

class Emitter {
public:
    Emitter(const Module& m, std::vector<uint32_t>& out) : m_(m), out_(out) {}

    void instruction(uint32_t op, uint32_t controls, const std::vector<uint32_t>& params) {
        uint32_t length = m_.major >= 2 ? uint32_t(params.size()) : 0;
        out_.push_back(sm::instructionToken(op, controls, length));
        out_.insert(out_.end(), params.begin(), params.end());
    }

    uint32_t registerOf(const Reg& r, uint32_t* type) const {
        switch (r.file) {
        case File::Temp: *type = sm::REG_TEMP; return r.id;
        case File::Const: *type = sm::REG_CONST; return r.id;
        case File::Sampler:
            *type = sm::REG_SAMPLER;
            return uint32_t(m_.samplers[r.id].assigned) + r.offset;
        case File::Input: {
            const InputSlot& s = m_.inputs[r.id];
            *type = m_.pixel && s.pixelTexcoord ? uint32_t(sm::REG_TEXTURE) : uint32_t(sm::REG_INPUT);
            return uint32_t(s.reg);
        }
        case File::Output: {
            const OutputSlot& o = m_.outputs[r.id];
            *type = uint32_t(o.type);
            return uint32_t(o.number);
        }
        case File::Address: *type = sm::REG_ADDR; return 0;
        default:
            *type = sm::REG_TEMP;
            return 0;
        }
    }

    uint32_t dst(const Inst& in) const {
        uint32_t type;
        uint32_t num = registerOf(in.dst, &type);
        uint32_t mask = in.mask;
        // Colour and depth outputs are written whole; oFog and oPts are scalars.
        if (type == sm::REG_COLOROUT || type == sm::REG_DEPTHOUT) mask = 0xF;
        uint32_t modifiers = in.sat ? uint32_t(sm::RESMOD_SATURATE) : 0u;
        // D3DXSHADER_PARTIALPRECISION (1 << 5): pixel results may be computed at partial precision.
        if (m_.pixel && (m_.flags & (1u << 5))) modifiers |= sm::RESMOD_PARTIAL_PRECISION;
        return sm::destinationToken(type, num, mask, modifiers);
    }

    // Fills the positions an instruction does not read so that the swizzle
    // reads as the platform writes it: a replicate when one lane is read,
    // otherwise the identity where it agrees.
    static uint32_t swizzleBits(const Src& s, uint8_t positions, bool scalar) {
        uint8_t sw[4];
        if (scalar) {
            for (uint8_t& x : sw) x = s.swz[0];
        } else {
            bool replicate = false;
            const uint8_t* fill = ps20Swizzle(s, positions, &replicate);
            int lane = 0;
            for (int p = 3; p >= 0; --p)
                if (positions & (1 << p)) lane = s.swz[p];
            for (int p = 0; p < 4; ++p) {
                if (positions & (1 << p)) sw[p] = s.swz[p];
                else if (replicate) sw[p] = uint8_t(lane);
                else if (fill) sw[p] = fill[p];
                else sw[p] = s.swz[p] & 3;
            }
            // A run of the last read lane, as in ".xyzz" for three lanes.
            if (!replicate && !fill) {
                int lastRead = -1;
                for (int p = 0; p < 4; ++p)
                    if (positions & (1 << p)) lastRead = p;
                for (int p = lastRead + 1; p < 4; ++p) sw[p] = sw[lastRead];
            }
        }
        return sm::swizzle(sw[0] & 3u, sw[1] & 3u, sw[2] & 3u, sw[3] & 3u);
    }

    uint32_t src(const Inst& in, int s) const {
        const Src& x = in.src[s];
        uint32_t type;
        uint32_t num = registerOf(x.reg, &type);
        if (x.reg.file == File::Sampler) return sm::sourceToken(type, num);
        bool scalar = !isComponentwise(in.op) && in.op != Op::Dp3 && in.op != Op::Dp4 && in.op != Op::Dp2Add &&
                      !isTexture(in.op) && in.op != Op::Nrm && in.op != Op::Crs;
        if (in.op == Op::Dp2Add && s == 2) scalar = true;
        if (in.op == Op::SinCos && s > 0) scalar = false;
        uint32_t sw = swizzleBits(x, readPositions(in, s), scalar);
        uint32_t token = sm::sourceToken(type, num, sw, x.neg ? sm::SRCMOD_NEG : sm::SRCMOD_NONE);
        if (x.reg.rel >= 0) token |= 1u << 13;  // relative to a0.x
        return token;
    }

    // From 2.0 on a relative operand is followed by the address token.
    static bool relative(const Src& x) { return x.reg.rel >= 0; }
    static uint32_t addressToken() { return sm::sourceToken(sm::REG_ADDR, 0, sm::swizzle(0, 0, 0, 0)); }

    void declarations() {
        for (const InputSlot& s : m_.inputs) {
            if (!s.used) continue;
            uint32_t type = m_.pixel && s.pixelTexcoord ? sm::REG_TEXTURE : sm::REG_INPUT;
            uint32_t usage = m_.pixel ? 0x80000000u : sm::dclUsageToken(uint32_t(s.usage), uint32_t(s.usageIndex));
            instruction(sm::OP_DCL, 0, {usage, sm::destinationToken(type, uint32_t(s.reg), 0xF)});
        }
        for (const SamplerVar& s : m_.samplers) {
            if (s.assigned < 0) continue;
            static const uint32_t types[] = {sm::TEXTURE_2D, sm::TEXTURE_2D, sm::TEXTURE_2D, sm::TEXTURE_VOLUME,
                                             sm::TEXTURE_CUBE};
            uint32_t tt = types[s.dim >= 0 && s.dim <= 4 ? s.dim : 2];
            // Every element up to the highest one read is declared.
            size_t count = 0;
            for (size_t k = 0; k < s.used.size(); ++k)
                if (s.used[k]) count = k + 1;
            for (size_t k = 0; k < count; ++k)
                instruction(sm::OP_DCL, 0,
                            {sm::dclSamplerToken(tt),
                             sm::destinationToken(sm::REG_SAMPLER, uint32_t(s.assigned) + uint32_t(k), 0xF)});
        }
        for (const DefConst& d : m_.defs) {
            std::vector<uint32_t> p{sm::destinationToken(sm::REG_CONST, uint32_t(d.reg), 0xF)};
            for (float f : d.value) {
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                p.push_back(bits);
            }
            instruction(sm::OP_DEF, 0, p);
        }
        for (const DefIntConst& d : m_.intDefs)
            instruction(sm::OP_DEFI, 0,
                        {sm::destinationToken(sm::REG_CONSTINT, uint32_t(d.reg), 0xF), uint32_t(d.value[0]),
                         uint32_t(d.value[1]), uint32_t(d.value[2]), uint32_t(d.value[3])});
    }

    void code() {
        for (const Inst& in : m_.code) {
            std::vector<uint32_t> p;
            if (in.op == Op::Rep) {
                instruction(sm::OP_REP, 0, {sm::sourceToken(sm::REG_CONSTINT, in.src[0].reg.id)});
                continue;
            }
            if (in.op == Op::If) {
                instruction(sm::OP_IF, 0, {sm::sourceToken(sm::REG_CONSTBOOL, in.src[0].reg.id)});
                continue;
            }
            if (in.op == Op::EndRep || in.op == Op::Else || in.op == Op::EndIf) {
                instruction(opcode(in.op), 0, {});
                continue;
            }
            uint32_t controls = in.op == Op::TexProj ? sm::TEXLD_PROJECT : in.op == Op::TexBias ? sm::TEXLD_BIAS : 0;
            if (in.op == Op::TexKill) {
                // texkill names its register as a destination.
                uint32_t type;
                uint32_t num = registerOf(in.src[0].reg, &type);
                p.push_back(sm::destinationToken(type, num, 0xF));
            } else {
                p.push_back(dst(in));
                for (int s = 0; s < in.nsrc; ++s) {
                    p.push_back(src(in, s));
                    if (relative(in.src[s]) && m_.major >= 2) p.push_back(addressToken());
                }
            }
            // vs_1_1 loads a0 with mov.
            uint32_t op = in.op == Op::MovA && m_.major < 2 ? uint32_t(sm::OP_MOV) : opcode(in.op);
            instruction(op, controls, p);
        }
    }

private:
    const Module& m_;
    std::vector<uint32_t>& out_;
};

}  // namespace

bool emitTokens(const Module& m, const SourceLoc& where, Diagnostics& diag, std::vector<uint32_t>& out) {
    int arithmetic = 0, texture = 0, flow = 0;
    for (const Inst& in : m.code) {
        if (m.pixel && isTexture(in.op)) texture += 1;
        else arithmetic += slots(in.op, m.pixel);
        if (in.op == Op::Rep || in.op == Op::If || in.op == Op::Else) ++flow;
    }
    // vs_2_0 runs at most 16 rep, if and else instructions.
    if (flow > 16) {
        diag.error(where, 5608, "Compiled shader code uses too many flow control instructions (" + std::to_string(flow) +
                                    "). Max. allowed by the target is 16.");
        return false;
    }
    const std::string& target = m.profile;
    if (m.extended) {
        // ps_2_x counts arithmetic and texture instructions together.
        if (arithmetic + texture > 512) {
            diag.error(where, 5608, "Compiled shader code uses too many instruction slots (" +
                                        std::to_string(arithmetic + texture) + "). Max. allowed by the target (" + target +
                                        ") is 512.");
            return false;
        }
    } else if (m.pixel) {
        if (arithmetic > 64) {
            diag.error(where, 5608, "Compiled shader code uses too many arithmetic instruction slots (" +
                                        std::to_string(arithmetic) + "). Max. allowed by the target (" + target + ") is 64.");
            return false;
        }
        if (texture > 32) {
            diag.error(where, 5609, "Compiled shader code uses too many texture instruction slots (" +
                                        std::to_string(texture) + "). Max. allowed by the target (" + target + ") is 32.");
            return false;
        }
    } else {
        int limit = m.major >= 2 ? 256 : 128;
        if (arithmetic > limit) {
            diag.error(where, 5608, "Compiled shader code uses too many instruction slots (" + std::to_string(arithmetic) +
                                        "). Max. allowed by the target (" + target + ") is " + std::to_string(limit) + ".");
            return false;
        }
    }
    out.clear();
    out.push_back(sm::versionToken(m.pixel, uint32_t(m.major), uint32_t(m.minor)));
    Emitter e(m, out);
    e.declarations();
    e.code();
    out.push_back(sm::END_TOKEN);
    return true;
}

}  // namespace hlsl

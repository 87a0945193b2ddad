// The disassembler: assembly text of a token stream, one instruction per
// line, in the platform's notation ("dp4 oPos.x, v0, c0").
#include <cstdio>
#include <cstring>

#include "passes.h"
#include "shadercode/tokens.h"

namespace hlsl {

namespace {

struct OpInfo {
    uint32_t op;
    const char* name;
    int params;  // destination and sources, for 1.x streams
};

const OpInfo kOps[] = {
    {sm::OP_NOP, "nop", 0},       {sm::OP_MOV, "mov", 2},       {sm::OP_ADD, "add", 3},
    {sm::OP_SUB, "sub", 3},       {sm::OP_MAD, "mad", 4},       {sm::OP_MUL, "mul", 3},
    {sm::OP_RCP, "rcp", 2},       {sm::OP_RSQ, "rsq", 2},       {sm::OP_DP3, "dp3", 3},
    {sm::OP_DP4, "dp4", 3},       {sm::OP_MIN, "min", 3},       {sm::OP_MAX, "max", 3},
    {sm::OP_SLT, "slt", 3},       {sm::OP_SGE, "sge", 3},       {sm::OP_EXP, "exp", 2},
    {sm::OP_LOG, "log", 2},       {sm::OP_LIT, "lit", 2},       {sm::OP_DST, "dst", 3},
    {sm::OP_LRP, "lrp", 4},       {sm::OP_FRC, "frc", 2},       {sm::OP_M4x4, "m4x4", 3},
    {sm::OP_M4x3, "m4x3", 3},     {sm::OP_M3x4, "m3x4", 3},     {sm::OP_M3x3, "m3x3", 3},
    {sm::OP_M3x2, "m3x2", 3},     {sm::OP_POW, "pow", 3},       {sm::OP_CRS, "crs", 3},
    {sm::OP_SGN, "sgn", 4},       {sm::OP_ABS, "abs", 2},       {sm::OP_NRM, "nrm", 2},
    {sm::OP_SINCOS, "sincos", 4}, {sm::OP_MOVA, "mova", 2},     {sm::OP_TEXKILL, "texkill", 1},
    {sm::OP_TEX, "texld", 3},     {sm::OP_EXPP, "expp", 2},     {sm::OP_LOGP, "logp", 2},
    {sm::OP_CND, "cnd", 4},       {sm::OP_CMP, "cmp", 4},       {sm::OP_DP2ADD, "dp2add", 4},
    {sm::OP_DSX, "dsx", 2},       {sm::OP_DSY, "dsy", 2},       {sm::OP_TEXLDD, "texldd", 5},
    // Flow control (2.0 on): its parameters are all sources.
    {sm::OP_REP, "rep", 1},       {sm::OP_ENDREP, "endrep", 0}, {sm::OP_LOOP, "loop", 2},
    {sm::OP_ENDLOOP, "endloop", 0}, {sm::OP_IF, "if", 1},       {sm::OP_ELSE, "else", 0},
    {sm::OP_ENDIF, "endif", 0},   {sm::OP_CALL, "call", 1},     {sm::OP_CALLNZ, "callnz", 2},
    {sm::OP_RET, "ret", 0},       {sm::OP_LABEL, "label", 1},
};

bool sourcesOnly(uint32_t op) {
    switch (op) {
    case sm::OP_REP: case sm::OP_LOOP: case sm::OP_IF: case sm::OP_CALL: case sm::OP_CALLNZ: case sm::OP_LABEL:
        return true;
    default:
        return false;
    }
}

const OpInfo* find(uint32_t op) {
    for (const OpInfo& o : kOps)
        if (o.op == op) return &o;
    return nullptr;
}

std::string number(float f) {
    char buf[32];
    // Whole numbers as integers, others with the fewest digits that read back.
    if (f == float(long(f)) && f > -1e7f && f < 1e7f) {
        std::snprintf(buf, sizeof buf, "%ld", long(f));
        return buf;
    }
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, double(f));
        float back = 0;
        std::sscanf(buf, "%f", &back);
        if (back == f) break;
    }
    return buf;
}

std::string registerName(uint32_t param, bool pixel) {
    uint32_t type = sm::registerTypeOf(param);
    uint32_t n = sm::registerNumberOf(param);
    std::string num = std::to_string(n);
    switch (type) {
    case sm::REG_TEMP: return "r" + num;
    case sm::REG_INPUT: return "v" + num;
    case sm::REG_CONST: return "c" + num;
    case sm::REG_ADDR: return pixel ? "t" + num : "a" + num;
    case sm::REG_RASTOUT: return n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts";
    case sm::REG_ATTROUT: return "oD" + num;
    case sm::REG_TEXCRDOUT: return "oT" + num;
    case sm::REG_CONSTINT: return "i" + num;
    case sm::REG_COLOROUT: return "oC" + num;
    case sm::REG_DEPTHOUT: return "oDepth";
    case sm::REG_SAMPLER: return "s" + num;
    case sm::REG_CONSTBOOL: return "b" + num;
    case sm::REG_LOOP: return "aL";
    case sm::REG_PREDICATE: return "p" + num;
    default: return "?" + num;
    }
}

std::string maskText(uint32_t mask) {
    if (mask == 0xF || mask == 0) return "";
    std::string s = ".";
    for (int i = 0; i < 4; ++i)
        if (mask & (1 << i)) s += "xyzw"[i];
    return s;
}

std::string destination(uint32_t p, bool pixel) { return registerName(p, pixel) + maskText(sm::writeMaskOf(p)); }

std::string source(uint32_t p, bool pixel) {
    std::string s = registerName(p, pixel);
    if (sm::isRelative(p)) s = "c[a0.x + " + std::to_string(sm::registerNumberOf(p)) + "]";
    uint32_t sw = sm::swizzleOf(p);
    if (sw != sm::SWIZZLE_IDENTITY) {
        s += ".";
        uint32_t c0 = sw & 3;
        bool replicate = sw == sm::swizzle(c0, c0, c0, c0);
        for (int i = 0; i < (replicate ? 1 : 4); ++i) s += "xyzw"[(sw >> (2 * i)) & 3];
    }
    switch (sm::sourceModifierOf(p)) {
    case sm::SRCMOD_NEG: return "-" + s;
    case sm::SRCMOD_ABS: return s + "_abs";
    case sm::SRCMOD_ABSNEG: return "-" + s + "_abs";
    case sm::SRCMOD_BIAS: return s + "_bias";
    case sm::SRCMOD_X2: return s + "_x2";
    case sm::SRCMOD_COMP: return "1-" + s;
    default: return s;
    }
}

std::string usageName(uint32_t usage) {
    static const char* const names[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                        "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                                        "color", "fog", "depth", "sample"};
    return usage < 14 ? names[usage] : "usage" + std::to_string(usage);
}

}  // namespace

std::string disassemble(const uint32_t* t, size_t maxTokens, bool* ok) {
    *ok = false;
    if (!t || maxTokens < 2) return "";
    uint32_t version = t[0];
    bool pixel = (version & 0xFFFF0000u) == sm::VERSION_PIXEL;
    if (!pixel && (version & 0xFFFF0000u) != sm::VERSION_VERTEX) return "";
    uint32_t major = (version >> 8) & 0xFF, minor = version & 0xFF;
    // Version 2.1 is shader model 2.x, written ps_2_x and vs_2_x.
    const std::string minorName = major == 2 && minor == 1 ? "x" : std::to_string(minor);
    std::string text = std::string(pixel ? "ps_" : "vs_") + std::to_string(major) + "_" + minorName + "\n";
    size_t i = 1;
    while (i < maxTokens) {
        uint32_t tok = t[i++];
        if (tok == sm::END_TOKEN) {
            *ok = true;
            return text;
        }
        uint32_t op = sm::opcodeOf(tok);
        if (op == sm::OP_COMMENT) {
            i += sm::commentLengthOf(tok);
            continue;
        }
        size_t length;
        const OpInfo* info = find(op);
        if (major >= 2) length = sm::lengthOf(tok);
        else if (op == sm::OP_DCL) length = 2;
        else if (op == sm::OP_DEF) length = 5;
        else if (info) length = size_t(info->params);
        else return "";
        if (i + length > maxTokens) return "";
        const uint32_t* p = t + i;
        // Parameter tokens have bit 31 set (def's raw floats aside); checking
        // each before the next keeps a broken stream from being read past
        // its end token.
        bool raw = op == sm::OP_DEF || op == sm::OP_DEFI || op == sm::OP_DEFB;
        for (size_t k = 0; k < length; ++k)
            if (!(p[k] & 0x80000000u) && !(raw && k > 0)) return "";
        i += length;
        std::string line;
        if (op == sm::OP_DCL && length == 2) {
            uint32_t type = sm::registerTypeOf(p[1]);
            if (type == sm::REG_SAMPLER) {
                uint32_t tt = sm::dclTextureTypeOf(p[0]);
                line = std::string("dcl_") + (tt == sm::TEXTURE_CUBE ? "cube" : tt == sm::TEXTURE_VOLUME ? "volume" : "2d");
            } else if (!pixel) {
                uint32_t index = sm::dclUsageIndexOf(p[0]);
                line = "dcl_" + usageName(sm::dclUsageOf(p[0])) + (index ? std::to_string(index) : "");
            } else {
                line = "dcl";
            }
            line += " " + destination(p[1], pixel);
        } else if (op == sm::OP_DEF && length == 5) {
            line = "def " + destination(p[0], pixel);
            for (int k = 1; k < 5; ++k) {
                float f;
                std::memcpy(&f, &p[k], 4);
                line += ", " + number(f);
            }
        } else if ((op == sm::OP_DEFI && length == 5) || (op == sm::OP_DEFB && length == 2)) {
            line = std::string(op == sm::OP_DEFI ? "defi " : "defb ") + destination(p[0], pixel);
            for (size_t k = 1; k < length; ++k)
                line += ", " + (op == sm::OP_DEFB ? std::string(p[k] ? "true" : "false") : std::to_string(int32_t(p[k])));
        } else if (sourcesOnly(op)) {
            line = info->name;
            for (size_t k = 0; k < length; ++k) line += (k == 0 ? " " : ", ") + source(p[k], pixel);
        } else {
            if (!info) return "";
            line = info->name;
            if (op == sm::OP_TEX) {
                uint32_t c = sm::controlsOf(tok);
                if (c == sm::TEXLD_PROJECT) line += "p";
                else if (c == sm::TEXLD_BIAS) line += "b";
            }
            if (length > 0 && op != sm::OP_TEXKILL && (sm::resultModifiersOf(p[0]) & sm::RESMOD_SATURATE)) line += "_sat";
            if (length > 0 && op != sm::OP_TEXKILL && (sm::resultModifiersOf(p[0]) & sm::RESMOD_PARTIAL_PRECISION))
                line += "_pp";
            for (size_t k = 0; k < length; ++k) {
                // The address token after a relative operand (2.0 on) is part of it.
                if (k > 0 && major >= 2 && sm::isRelative(p[k - 1]) && sm::registerTypeOf(p[k]) == sm::REG_ADDR) continue;
                line += k == 0 ? " " : ", ";
                line += k == 0 ? destination(p[k], pixel) : source(p[k], pixel);
            }
        }
        text += line + "\n";
    }
    return "";
}

}  // namespace hlsl

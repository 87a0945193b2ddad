// The Direct3D 9 shader token stream: the compiled form of vs_1_1, vs_2_0 and
// ps_2_0 programs, as the platform documents it. The compiler (platform/d3dx9)
// writes it and the device (platform/d3d9) reads it; this header is all the
// two share.
//
// A program is a sequence of 32-bit tokens:
//   version token   0xFFFE0000 | major << 8 | minor (vertex), 0xFFFF.... (pixel)
//   instructions    an instruction token followed by its parameter tokens
//   end token       0x0000FFFF
//
// Instruction token: bits 0-15 opcode, bits 16-23 opcode-specific controls
// (the comparison of ifc/breakc/setp, the texld variants), bits 24-27 the
// number of parameter tokens that follow (only from shader model 2.0 on; a
// 1.x stream leaves it 0 and the reader counts parameters by opcode),
// bit 28 predicated, bit 31 zero.
// A comment is the token 0xFFFE with its length in DWORDs in bits 16-30,
// followed by that many DWORDs of free data.
//
// Parameter tokens always have bit 31 set. Register type: bits 28-30 hold its
// low three bits, bits 11-12 its high two; register number: bits 0-10; bit 13
// marks relative addressing (followed, from 2.0 on, by an address token).
//   destination: bits 16-19 write mask (x, y, z, w), bits 20-23 result
//                modifier (saturate, partial precision, centroid),
//                bits 24-27 result shift (signed 4-bit scale by a power of 2).
//   source:      bits 16-23 swizzle, two bits per component starting with x,
//                bits 24-27 source modifier.
//
// dcl: the instruction token, one token describing the declaration, then the
// destination parameter. For vertex inputs and outputs (and ps_3_0) the
// description holds the usage in bits 0-4 and the usage index in bits 16-19;
// for a sampler it holds the texture type in bits 27-30; bit 31 is set.
// def: the instruction token, a destination c#, then four raw 32-bit floats.
#ifndef VELMORA_PLATFORM_SHADERCODE_TOKENS_H
#define VELMORA_PLATFORM_SHADERCODE_TOKENS_H

#include <stdint.h>

namespace sm {

enum Opcode : uint32_t {
    OP_NOP = 0,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SLT = 12,
    OP_SGE = 13,
    OP_EXP = 14,
    OP_LOG = 15,
    OP_LIT = 16,
    OP_DST = 17,
    OP_LRP = 18,
    OP_FRC = 19,
    OP_M4x4 = 20,
    OP_M4x3 = 21,
    OP_M3x4 = 22,
    OP_M3x3 = 23,
    OP_M3x2 = 24,
    OP_CALL = 25,
    OP_CALLNZ = 26,
    OP_LOOP = 27,
    OP_RET = 28,
    OP_ENDLOOP = 29,
    OP_LABEL = 30,
    OP_DCL = 31,
    OP_POW = 32,
    OP_CRS = 33,
    OP_SGN = 34,
    OP_ABS = 35,
    OP_NRM = 36,
    OP_SINCOS = 37,
    OP_REP = 38,
    OP_ENDREP = 39,
    OP_IF = 40,
    OP_IFC = 41,
    OP_ELSE = 42,
    OP_ENDIF = 43,
    OP_BREAK = 44,
    OP_BREAKC = 45,
    OP_MOVA = 46,
    OP_DEFB = 47,
    OP_DEFI = 48,
    OP_TEXCOORD = 64,
    OP_TEXKILL = 65,
    OP_TEX = 66,  // texld in ps_2_0: dst, texture coordinates, sampler
    OP_TEXBEM = 67,
    OP_TEXBEML = 68,
    OP_EXPP = 78,
    OP_LOGP = 79,
    OP_CND = 80,
    OP_DEF = 81,
    OP_CMP = 88,
    OP_BEM = 89,
    OP_DP2ADD = 90,
    OP_DSX = 91,
    OP_DSY = 92,
    OP_TEXLDD = 93,
    OP_SETP = 94,
    OP_TEXLDL = 95,
    OP_BREAKP = 96,
    OP_PHASE = 0xFFFD,
    OP_COMMENT = 0xFFFE,
    OP_END = 0xFFFF,
};

// Controls of the texld instruction (bits 16-23 of its token).
constexpr uint32_t TEXLD_PROJECT = 1;  // texldp: divide the coordinates by w
constexpr uint32_t TEXLD_BIAS = 2;     // texldb: add w to the level of detail

enum RegisterType : uint32_t {
    REG_TEMP = 0,       // r#
    REG_INPUT = 1,      // v#
    REG_CONST = 2,      // c#
    REG_ADDR = 3,       // a0 in vertex programs
    REG_TEXTURE = 3,    // t# in pixel programs
    REG_RASTOUT = 4,    // oPos (0), oFog (1), oPts (2)
    REG_ATTROUT = 5,    // oD#
    REG_TEXCRDOUT = 6,  // oT# (vertex programs up to 2.x)
    REG_OUTPUT = 6,     // o# (vertex programs 3.0)
    REG_CONSTINT = 7,   // i#
    REG_COLOROUT = 8,   // oC#
    REG_DEPTHOUT = 9,   // oDepth
    REG_SAMPLER = 10,   // s#
    REG_CONSTBOOL = 14, // b#
    REG_LOOP = 15,      // aL
    REG_MISCTYPE = 17,  // vPos, vFace
    REG_LABEL = 18,
    REG_PREDICATE = 19, // p0
};

enum RastOut : uint32_t {
    RASTOUT_POSITION = 0,
    RASTOUT_FOG = 1,
    RASTOUT_POINT_SIZE = 2,
};

enum SourceModifier : uint32_t {
    SRCMOD_NONE = 0,
    SRCMOD_NEG = 1,
    SRCMOD_BIAS = 2,
    SRCMOD_BIASNEG = 3,
    SRCMOD_SIGN = 4,
    SRCMOD_SIGNNEG = 5,
    SRCMOD_COMP = 6,
    SRCMOD_X2 = 7,
    SRCMOD_X2NEG = 8,
    SRCMOD_DZ = 9,
    SRCMOD_DW = 10,
    SRCMOD_ABS = 11,
    SRCMOD_ABSNEG = 12,
    SRCMOD_NOT = 13,
};

enum ResultModifier : uint32_t {
    RESMOD_SATURATE = 1,
    RESMOD_PARTIAL_PRECISION = 2,
    RESMOD_CENTROID = 4,
};

// Comparisons of ifc, breakc and setp.
enum Comparison : uint32_t {
    CMP_GT = 1,
    CMP_EQ = 2,
    CMP_GE = 3,
    CMP_LT = 4,
    CMP_NE = 5,
    CMP_LE = 6,
};

// Usages of dcl, with the same values as D3DDECLUSAGE.
enum Usage : uint32_t {
    USAGE_POSITION = 0,
    USAGE_BLENDWEIGHT = 1,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL = 3,
    USAGE_PSIZE = 4,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_TESSFACTOR = 8,
    USAGE_POSITIONT = 9,
    USAGE_COLOR = 10,
    USAGE_FOG = 11,
    USAGE_DEPTH = 12,
    USAGE_SAMPLE = 13,
};

enum TextureType : uint32_t {
    TEXTURE_UNKNOWN = 0,
    TEXTURE_2D = 2,
    TEXTURE_CUBE = 3,
    TEXTURE_VOLUME = 4,
};

constexpr uint32_t VERSION_VERTEX = 0xFFFE0000u;
constexpr uint32_t VERSION_PIXEL = 0xFFFF0000u;
constexpr uint32_t END_TOKEN = 0x0000FFFFu;

constexpr uint32_t versionToken(bool pixel, uint32_t major, uint32_t minor) {
    return (pixel ? VERSION_PIXEL : VERSION_VERTEX) | (major << 8) | minor;
}

// Swizzles: two bits per output component; identity is xyzw.
constexpr uint32_t swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return x | (y << 2) | (z << 4) | (w << 6);
}
constexpr uint32_t SWIZZLE_IDENTITY = swizzle(0, 1, 2, 3);

constexpr uint32_t WRITEMASK_ALL = 0xF;

// ---- Token fields -----------------------------------------------------------

constexpr uint32_t instructionToken(uint32_t opcode, uint32_t controls, uint32_t length) {
    return (opcode & 0xFFFF) | ((controls & 0xFF) << 16) | ((length & 0xF) << 24);
}
constexpr uint32_t opcodeOf(uint32_t token) { return token & 0xFFFF; }
constexpr uint32_t controlsOf(uint32_t token) { return (token >> 16) & 0xFF; }
constexpr uint32_t lengthOf(uint32_t token) { return (token >> 24) & 0xF; }
constexpr uint32_t commentLengthOf(uint32_t token) { return (token >> 16) & 0x7FFF; }

constexpr uint32_t registerBits(uint32_t type, uint32_t number) {
    return 0x80000000u | ((type & 7) << 28) | (((type >> 3) & 3) << 11) | (number & 0x7FF);
}
constexpr uint32_t registerTypeOf(uint32_t param) {
    return ((param >> 28) & 7) | (((param >> 11) & 3) << 3);
}
constexpr uint32_t registerNumberOf(uint32_t param) { return param & 0x7FF; }
constexpr bool isRelative(uint32_t param) { return (param >> 13) & 1; }

constexpr uint32_t destinationToken(uint32_t type, uint32_t number, uint32_t writeMask,
                                    uint32_t resultModifiers = 0, int shift = 0) {
    return registerBits(type, number) | ((writeMask & 0xF) << 16) |
           ((resultModifiers & 0xF) << 20) | ((uint32_t(shift) & 0xF) << 24);
}
constexpr uint32_t writeMaskOf(uint32_t param) { return (param >> 16) & 0xF; }
constexpr uint32_t resultModifiersOf(uint32_t param) { return (param >> 20) & 0xF; }
constexpr int resultShiftOf(uint32_t param) {
    return int((param >> 24) & 0xF) >= 8 ? int((param >> 24) & 0xF) - 16 : int((param >> 24) & 0xF);
}

constexpr uint32_t sourceToken(uint32_t type, uint32_t number,
                               uint32_t swizzleBits = SWIZZLE_IDENTITY,
                               uint32_t modifier = SRCMOD_NONE) {
    return registerBits(type, number) | ((swizzleBits & 0xFF) << 16) | ((modifier & 0xF) << 24);
}
constexpr uint32_t swizzleOf(uint32_t param) { return (param >> 16) & 0xFF; }
constexpr uint32_t swizzleComponent(uint32_t param, int component) {
    return (param >> (16 + 2 * component)) & 3;
}
constexpr uint32_t sourceModifierOf(uint32_t param) { return (param >> 24) & 0xF; }

// The description token of dcl.
constexpr uint32_t dclUsageToken(uint32_t usage, uint32_t usageIndex) {
    return 0x80000000u | (usage & 0x1F) | ((usageIndex & 0xF) << 16);
}
constexpr uint32_t dclSamplerToken(uint32_t textureType) {
    return 0x80000000u | ((textureType & 0xF) << 27);
}
constexpr uint32_t dclUsageOf(uint32_t token) { return token & 0x1F; }
constexpr uint32_t dclUsageIndexOf(uint32_t token) { return (token >> 16) & 0xF; }
constexpr uint32_t dclTextureTypeOf(uint32_t token) { return (token >> 27) & 0xF; }

}  // namespace sm

#endif  // VELMORA_PLATFORM_SHADERCODE_TOKENS_H

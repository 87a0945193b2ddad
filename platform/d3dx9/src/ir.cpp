#include "ir.h"

namespace hlsl {

bool isComponentwise(Op op) {
    switch (op) {
    case Op::Mov: case Op::Add: case Op::Mul: case Op::Mad: case Op::Min: case Op::Max:
    case Op::Slt: case Op::Sge: case Op::Frc: case Op::Cmp: case Op::Lrp: case Op::Abs:
    case Op::Dsx: case Op::Dsy:
        return true;
    default:
        return false;
    }
}

int sourceCount(Op op) {
    switch (op) {
    case Op::TexGrad:
        return 4;
    case Op::Mad: case Op::Cmp: case Op::Lrp: case Op::Dp2Add:
        return 3;
    case Op::Add: case Op::Mul: case Op::Dp3: case Op::Dp4: case Op::Min: case Op::Max:
    case Op::Slt: case Op::Sge: case Op::Pow: case Op::Crs: case Op::Tex: case Op::TexProj:
    case Op::TexBias:
        return 2;
    case Op::TexKill:
    case Op::Rep:
    case Op::If:
        return 1;
    case Op::EndRep:
    case Op::Else:
    case Op::EndIf:
        return 0;
    default:
        return 1;
    }
}

uint8_t readPositions(const Inst& inst, int s) {
    if (isComponentwise(inst.op)) return inst.mask;
    switch (inst.op) {
    case Op::Dp3: case Op::Nrm: case Op::Crs:
        return 0x7;
    case Op::Tex: case Op::TexGrad:
        return inst.texDim == 1 ? 0x1 : inst.texDim == 2 ? 0x3 : 0x7;
    case Op::TexKill:
        return 0x7;  // texkill tests x, y and z
    case Op::MovA:
        return 0x1;
    case Op::Dp4: case Op::TexProj: case Op::TexBias:
        return 0xF;
    case Op::Dp2Add:
        return s < 2 ? 0x3 : 0x1;
    case Op::SinCos:
        return s == 0 ? 0x1 : 0xF;
    default:
        // Scalar operations read position 0 (emitted as a replicate swizzle).
        return 0x1;
    }
}

const uint8_t* ps20Swizzle(const Src& s, uint8_t positions, bool* replicate) {
    static const uint8_t allowed[][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {3, 2, 1, 0}};
    int lane = -1;
    *replicate = true;
    for (int p = 0; p < 4; ++p)
        if (positions & (1 << p)) {
            if (lane < 0) lane = s.swz[p];
            else if (s.swz[p] != lane) *replicate = false;
        }
    if (*replicate) return nullptr;
    for (const auto& a : allowed) {
        bool match = true;
        for (int p = 0; p < 4; ++p)
            if ((positions & (1 << p)) && s.swz[p] != a[p]) match = false;
        if (match) return a;
    }
    return nullptr;
}

bool ps20SwizzleAllowed(const Src& s, uint8_t positions) {
    bool replicate = false;
    return ps20Swizzle(s, positions, &replicate) || replicate;
}

}  // namespace hlsl

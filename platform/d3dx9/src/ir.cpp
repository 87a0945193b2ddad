#include "ir.h"

namespace hlsl {

bool isComponentwise(Op op) {
    switch (op) {
    case Op::Mov: case Op::Add: case Op::Mul: case Op::Mad: case Op::Min: case Op::Max:
    case Op::Slt: case Op::Sge: case Op::Frc: case Op::Cmp: case Op::Lrp: case Op::Abs:
        return true;
    default:
        return false;
    }
}

int sourceCount(Op op) {
    switch (op) {
    case Op::Mad: case Op::Cmp: case Op::Lrp: case Op::Dp2Add:
        return 3;
    case Op::Add: case Op::Mul: case Op::Dp3: case Op::Dp4: case Op::Min: case Op::Max:
    case Op::Slt: case Op::Sge: case Op::Pow: case Op::Crs: case Op::Tex: case Op::TexProj:
    case Op::TexBias:
        return 2;
    case Op::TexKill:
        return 1;
    default:
        return 1;
    }
}

uint8_t readPositions(const Inst& inst, int s) {
    if (isComponentwise(inst.op)) return inst.mask;
    switch (inst.op) {
    case Op::Dp3: case Op::Nrm: case Op::Crs:
        return 0x7;
    case Op::Tex:
        return inst.texDim == 1 ? 0x1 : inst.texDim == 2 ? 0x3 : 0x7;
    case Op::TexKill:
        return 0x7;  // texkill tests x, y and z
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

}  // namespace hlsl

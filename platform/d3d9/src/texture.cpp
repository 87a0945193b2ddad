#include "d3d9/src/device.h"
#include "d3d9/src/resources.h"

namespace swd3d {

bool Texture::isSupportedFormat(D3DFORMAT format) { return bytesPerTexel(format) != 0; }

int Texture::bytesPerTexel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R32F: return 4;
        case D3DFMT_V8U8: return 2;
        case D3DFMT_G32R32F: return 8;
        case D3DFMT_A32B32G32R32F: return 16;
        default: return 0;
    }
}

int Texture::fullChainLength(int width, int height) {
    int largest = width > height ? width : height;
    int levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

Texture::Texture(Device* device, int width, int height, int levels, D3DFORMAT format, DWORD usage,
                 D3DPOOL pool)
    : DeviceChild(device), format_(format), usage_(usage), pool_(pool) {
    int texel = bytesPerTexel(format);
    size_t offsets[kMaxTextureLevels];
    size_t total = 0;
    int w = width, h = height;
    for (int level = 0; level < levels; ++level) {
        // Rows start on 16-byte boundaries so the sampler may read them whole.
        int pitch = (w * texel + 15) & ~15;
        offsets[level] = total;
        view_.levels[level].width = w;
        view_.levels[level].height = h;
        view_.levels[level].pitch = pitch;
        total += size_t(pitch) * size_t(h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    storage_.assign(total, 0);
    for (int level = 0; level < levels; ++level) view_.levels[level].data = storage_.data() + offsets[level];
    view_.format = uint32_t(format);
    view_.levelCount = levels;
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return getDevice(device); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (desc == nullptr || level >= UINT(view_.levelCount)) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = UINT(view_.levels[level].width);
    desc->Height = UINT(view_.levels[level].height);
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (lockedRect == nullptr || level >= UINT(view_.levelCount) || (lockedLevels_ >> level) & 1)
        return D3DERR_INVALIDCALL;
    const TextureLevel& l = view_.levels[level];
    RECT whole = {0, 0, l.width, l.height};
    const RECT& r = rect != nullptr ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.right > l.width || r.bottom > l.height || r.left >= r.right ||
        r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    // Recorded draws may sample this texture: let them finish before it changes.
    device()->flush();
    lockedRect->Pitch = l.pitch;
    lockedRect->pBits = const_cast<uint8_t*>(l.data) + size_t(r.top) * size_t(l.pitch) +
                        size_t(r.left) * size_t(bytesPerTexel(format_));
    lockedLevels_ |= 1u << level;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= UINT(view_.levelCount) || !((lockedLevels_ >> level) & 1)) return D3DERR_INVALIDCALL;
    lockedLevels_ &= ~(1u << level);
    return D3D_OK;
}

}  // namespace swd3d

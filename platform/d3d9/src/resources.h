// The objects a device creates: surfaces, textures, buffers, vertex
// declarations and programs. Each keeps its device alive (as a child, not
// as an application reference) so it can flush pending work before its
// contents change or are read.
#ifndef VELMORA_PLATFORM_D3D9_RESOURCES_H
#define VELMORA_PLATFORM_D3D9_RESOURCES_H

#include <stdint.h>

#include <vector>

#include "d3d9.h"
#include "d3d9/src/com_object.h"
#include "d3d9/src/limits.h"
#include "d3d9/src/shader_flow.h"
#include "d3d9/src/shader_vm.h"

namespace swd3d {

class Device;

class DeviceChild {
public:
    explicit DeviceChild(Device* device);
    ~DeviceChild();
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;

    Device* device() const { return device_; }
    HRESULT getDevice(IDirect3DDevice9** device) const;

private:
    Device* device_;
};

// ---- Surfaces -----------------------------------------------------------------

enum class SurfaceKind { Color8, ColorFloat, Depth };

// Bounds of the depths stored in one 8 x 8 block of a depth surface: every
// depth of the block lies in [low, high]. Whatever writes depth keeps them
// (see depth_bounds.h), so tests can settle whole blocks at once.
struct DepthBlockBounds {
    uint32_t low, high;
};

// A 2D image: the back buffer, a render target or a depth-stencil surface.
// Colour is stored in the platform's layout (bytes B, G, R, A for the 8-bit
// formats; four floats R, G, B, A for D3DFMT_A32B32G32R32F). Depth surfaces
// hold one 32-bit element per pixel, depth in the upper 24 bits and stencil
// in the lower 8, whatever their format.
class Surface final : public ComObject<IDirect3DSurface9>, public DeviceChild {
public:
    // A surface that is not lockable refuses LockRect (a render target made
    // without Lockable, a back buffer without D3DPRESENTFLAG_LOCKABLE_BACKBUFFER).
    Surface(Device* device, int width, int height, D3DFORMAT format, DWORD usage,
            D3DPOOL pool = D3DPOOL_DEFAULT, bool lockable = true);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    D3DFORMAT format() const { return format_; }
    SurfaceKind kind() const { return kind_; }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }
    // Bits of depth precision (24 or 16) of a depth surface.
    int depthBits() const { return format_ == D3DFMT_D16 ? 16 : 24; }
    uint8_t* row(int y) { return storage_.data() + size_t(y) * size_t(pitch_); }
    uint8_t* pixels() { return storage_.data(); }
    // A depth surface's block bounds, row after row of blocks.
    DepthBlockBounds* depthBounds() { return depthBounds_.data(); }
    int depthBoundsPitch() const { return (width_ + 7) / 8; }

    static bool isColorFormat(D3DFORMAT format);
    static bool isDepthFormat(D3DFORMAT format);

private:
    int width_;
    int height_;
    int pitch_;
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    bool lockable_;
    SurfaceKind kind_;
    bool locked_ = false;
    std::vector<uint8_t> storage_;
    std::vector<DepthBlockBounds> depthBounds_;
};

// ---- Textures -----------------------------------------------------------------

class Texture final : public ComObject<IDirect3DTexture9>, public DeviceChild {
public:
    Texture(Device* device, int width, int height, int levels, D3DFORMAT format, DWORD usage,
            D3DPOOL pool);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return DWORD(view_.levelCount); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;

    const TextureView& view() const { return view_; }

    static bool isSupportedFormat(D3DFORMAT format);
    static int bytesPerTexel(D3DFORMAT format);
    // The number of levels of a full chain down to 1 x 1 (x 1).
    static int fullChainLength(int width, int height, int depth = 1);

private:
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    uint32_t lockedLevels_ = 0;
    std::vector<uint8_t> storage_;
    TextureView view_;
};

// Texels of all six faces of every level, level after level; one lock per
// face and level.
class CubeTexture final : public ComObject<IDirect3DCubeTexture9>, public DeviceChild {
public:
    CubeTexture(Device* device, int edge, int levels, D3DFORMAT format, DWORD usage, D3DPOOL pool);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return DWORD(view_.levelCount); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect,
                                       const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    const TextureView& view() const { return view_; }

private:
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    uint32_t lockedLevels_[kCubeFaces] = {};
    std::vector<uint8_t> storage_;
    TextureView view_;
};

// One face and level of a cube texture as a surface: it holds its cube
// alive and locks through it. The device renders into no such surface.
class CubeFaceSurface final : public ComObject<IDirect3DSurface9> {
public:
    CubeFaceSurface(CubeTexture* cube, D3DCUBEMAP_FACES face, UINT level);
    ~CubeFaceSurface() override;

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

private:
    CubeTexture* cube_;
    D3DCUBEMAP_FACES face_;
    UINT level_;
};

// Volume levels halve each of width, height and depth down to 1; a level's
// slices follow one another.
class VolumeTexture final : public ComObject<IDirect3DVolumeTexture9>, public DeviceChild {
public:
    VolumeTexture(Device* device, int width, int height, int depth, int levels, D3DFORMAT format, DWORD usage,
                  D3DPOOL pool);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return DWORD(view_.levelCount); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box,
                                      DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox(UINT level) override;

    const TextureView& view() const { return view_; }

private:
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    uint32_t lockedLevels_ = 0;
    std::vector<uint8_t> storage_;
    TextureView view_;
};

// The view and device of any texture this device creates, told apart by
// its resource type; false for any other type.
bool textureParts(IDirect3DBaseTexture9* texture, const TextureView** view, Device** device);

// ---- Buffers ------------------------------------------------------------------

// The storage shared by vertex and index buffers.
class BufferStorage {
public:
    BufferStorage(UINT length, DWORD usage, D3DPOOL pool) : data_(length), usage_(usage), pool_(pool) {}
    HRESULT lock(UINT offset, UINT size, void** data);
    HRESULT unlock();
    const uint8_t* data() const { return data_.data(); }
    size_t size() const { return data_.size(); }
    // Whether the contents may be changing now: a lock is held.
    bool locked() const { return locks_ > 0; }
    // Counts the locks ever taken: while it stays the same and no lock is
    // held, the contents are the same.
    uint64_t lockCount() const { return lockCount_; }

private:
    std::vector<uint8_t> data_;
    DWORD usage_;
    D3DPOOL pool_;
    int locks_ = 0;
    uint64_t lockCount_ = 0;
};

class VertexBuffer final : public ComObject<IDirect3DVertexBuffer9>, public DeviceChild {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, D3DPOOL pool)
        : DeviceChild(device), storage_(length, usage, pool) {}

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override { return storage_.unlock(); }

    const BufferStorage& storage() const { return storage_; }

private:
    BufferStorage storage_;
};

class IndexBuffer final : public ComObject<IDirect3DIndexBuffer9>, public DeviceChild {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : DeviceChild(device), storage_(length, usage, pool), format_(format) {}

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override { return storage_.unlock(); }

    const BufferStorage& storage() const { return storage_; }
    int indexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }

    // The smallest and largest of the count indices from start, as the last
    // draw that scanned them found them: draws repeat the same ranges frame
    // after frame, and the scan runs on the application's thread. False
    // when they may have changed since, or another range was scanned.
    bool knownRange(UINT start, UINT count, uint32_t* smallest, uint32_t* largest) const {
        if (!known_.valid || storage_.locked() || known_.lockCount != storage_.lockCount() ||
            known_.start != start || known_.count != count)
            return false;
        *smallest = known_.smallest;
        *largest = known_.largest;
        return true;
    }
    void setKnownRange(UINT start, UINT count, uint32_t smallest, uint32_t largest) {
        if (storage_.locked()) return;
        known_ = {true, storage_.lockCount(), start, count, smallest, largest};
    }

private:
    struct KnownRange {
        bool valid;
        uint64_t lockCount;
        UINT start, count;
        uint32_t smallest, largest;
    };
    BufferStorage storage_;
    D3DFORMAT format_;
    KnownRange known_ = {};
};

// ---- Vertex declarations -----------------------------------------------------

class VertexDeclaration final : public ComObject<IDirect3DVertexDeclaration9>, public DeviceChild {
public:
    // elements must already have passed validate; the end marker is not kept.
    VertexDeclaration(Device* device, const D3DVERTEXELEMENT9* elements, int count);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }

    // Checks an application's element list; on success *count is the number
    // of elements before D3DDECL_END().
    static bool validate(const D3DVERTEXELEMENT9* elements, int* count);
    // Bytes an element of this type occupies in its stream (0 when unknown).
    static int typeSize(BYTE type);

private:
    std::vector<D3DVERTEXELEMENT9> elements_;
};

// ---- Programs -------------------------------------------------------------------

class VertexProgram final : public ComObject<IDirect3DVertexShader9>, public DeviceChild {
public:
    VertexProgram(Device* device, ShaderProgramPtr program)
        : DeviceChild(device), program_(std::move(program)) {}
    // A program with static flow control: `program` is its every-path
    // expansion (which GetFunction answers with the tokens as given), and
    // each draw runs the expansion its constants select.
    VertexProgram(Device* device, ShaderProgramPtr program, FlowProgram flow)
        : DeviceChild(device), program_(std::move(program)), flow_(std::move(flow)) {}

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override;

    const ShaderProgram& program() const { return *program_; }

    // The program a draw with these integer and boolean constants runs, or
    // null if its expansion does not translate.
    const ShaderProgram* programFor(const int (*ints)[4], const BOOL* bools);
    // Whether a draw with these constants needs an expansion that would
    // take the place of one kept: the caller runs the recorded draws and
    // calls dropExpansions first.
    bool expansionsFull(const int (*ints)[4], const BOOL* bools) const;
    void dropExpansions() { expansions_.clear(); }

private:
    std::vector<int> keyOf(const int (*ints)[4], const BOOL* bools) const;

    ShaderProgramPtr program_;
    FlowProgram flow_;
    struct Expansion {
        std::vector<int> key;
        ShaderProgramPtr program;
    };
    std::vector<Expansion> expansions_;
};

class PixelProgram final : public ComObject<IDirect3DPixelShader9>, public DeviceChild {
public:
    PixelProgram(Device* device, ShaderProgramPtr program)
        : DeviceChild(device), program_(std::move(program)) {}

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override;

    const ShaderProgram& program() const { return *program_; }

private:
    ShaderProgramPtr program_;
};

// Copies a program's token stream out for GetFunction.
HRESULT copyProgramFunction(const ShaderProgram& program, void* data, UINT* size);

}  // namespace swd3d

#endif  // VELMORA_PLATFORM_D3D9_RESOURCES_H

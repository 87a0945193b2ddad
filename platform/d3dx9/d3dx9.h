// The part of the D3DX9 utility library that velmora uses: compiling
// high-level shading language programs into Direct3D 9 shader code.
//
// The compiler behind these declarations lives in platform/d3dx9. It accepts
// the profiles "vs_1_1" and "ps_2_0" (and the 2.0 vertex profile "vs_2_0"
// where a program needs no more than vs_1_1 offers) and emits the
// platform's documented shader token stream.
#ifndef VELMORA_PLATFORM_D3DX9_H
#define VELMORA_PLATFORM_D3DX9_H

#include "d3d9.h"

// A block of memory handed out by D3DX: compiled code or diagnostics text.
struct ID3DXBuffer : public IUnknown {
    virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

typedef enum _D3DXINCLUDE_TYPE {
    D3DXINC_LOCAL = 0,
    D3DXINC_SYSTEM = 1,
    D3DXINC_FORCE_DWORD = 0x7fffffff
} D3DXINCLUDE_TYPE;

// Opens and closes the files named by #include directives.
struct ID3DXInclude {
    virtual HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE includeType, LPCSTR fileName,
                                           LPCVOID parentData, LPCVOID* data, UINT* bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close(LPCVOID data) = 0;

protected:
    ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

typedef struct _D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
} D3DXMACRO;

// Not provided: the compiler hands out no constant table.
struct ID3DXConstantTable;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)
#define D3DXSHADER_NO_PRESHADER (1 << 8)
#define D3DXSHADER_AVOID_FLOW_CONTROL (1 << 9)
#define D3DXSHADER_PREFER_FLOW_CONTROL (1 << 10)
#define D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY (1 << 12)
#define D3DXSHADER_IEEE_STRICTNESS (1 << 13)

#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)

HRESULT WINAPI D3DXCompileShaderFromFileA(LPCSTR srcFile, const D3DXMACRO* defines,
                                          LPD3DXINCLUDE include, LPCSTR functionName,
                                          LPCSTR profile, DWORD flags, LPD3DXBUFFER* shader,
                                          LPD3DXBUFFER* errorMsgs,
                                          LPD3DXCONSTANTTABLE* constantTable);

HRESULT WINAPI D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                 LPD3DXINCLUDE include, LPCSTR functionName, LPCSTR profile,
                                 DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                                 LPD3DXCONSTANTTABLE* constantTable);

// Writes the assembly text of compiled code into a new buffer.
HRESULT WINAPI D3DXDisassembleShader(const DWORD* shader, BOOL enableColorCode, LPCSTR comments,
                                     LPD3DXBUFFER* disassembly);

#endif  // VELMORA_PLATFORM_D3DX9_H

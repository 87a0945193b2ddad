// velmora-shadercc: compiles a shader program file for a profile and prints
// the assembly of the result, so that users can check what their program
// becomes. Diagnostics appear on standard error; the exit status is 0 when
// the program compiled.
#include <d3dx9.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE PROFILE [ENTRY]\n  PROFILE: vs_1_1, vs_2_0 or ps_2_0\n", argv[0]);
        return 2;
    }
    const char* entry = argc == 4 ? argv[3] : "main";
    LPD3DXBUFFER code = nullptr;
    HRESULT hr = D3DXCompileShaderFromFileA(argv[1], nullptr, nullptr, entry, argv[2], 0, &code, nullptr, nullptr);
    if (FAILED(hr) || !code) return 1;
    LPD3DXBUFFER text = nullptr;
    hr = D3DXDisassembleShader(static_cast<const DWORD*>(code->GetBufferPointer()), FALSE, nullptr, &text);
    code->Release();
    if (FAILED(hr) || !text) {
        std::fprintf(stderr, "%s: the compiled code could not be disassembled\n", argv[0]);
        return 1;
    }
    std::fputs(static_cast<const char*>(text->GetBufferPointer()), stdout);
    text->Release();
    return 0;
}

// velmora-shadercc: compiles a shader program file for a profile and prints
// the assembly of the result, so that users can check what their program
// becomes. Diagnostics appear on standard error; the exit status is 0 when
// the program compiled.
//
//   velmora-shadercc [--repeat N] FILE PROFILE [ENTRY]
//
// With --repeat the file is compiled N times and the time per compile is
// printed (minimum, quartiles, maximum) instead of the assembly.
#include <d3dx9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--repeat N] FILE PROFILE [ENTRY]\n  PROFILE: vs_1_1, vs_2_0 or ps_2_0\n", self);
}

LPD3DXBUFFER compile(const char* file, const char* profile, const char* entry) {
    LPD3DXBUFFER code = nullptr;
    HRESULT hr = D3DXCompileShaderFromFileA(file, nullptr, nullptr, entry, profile, 0, &code, nullptr, nullptr);
    if (FAILED(hr)) return nullptr;
    return code;
}

int timeCompiles(int repeat, const char* file, const char* profile, const char* entry) {
    std::vector<double> micros;
    for (int i = 0; i < repeat; ++i) {
        auto start = std::chrono::steady_clock::now();
        LPD3DXBUFFER code = compile(file, profile, entry);
        auto end = std::chrono::steady_clock::now();
        if (!code) return 1;
        code->Release();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    std::printf("%s: %d compiles, microseconds per compile: min %.1f  25%% %.1f  median %.1f  75%% %.1f  max %.1f\n",
                file, repeat, at(0), at(0.25), at(0.5), at(0.75), at(1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 0;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--repeat") == 0) {
        repeat = std::atoi(argv[2]);
        first = 3;
        if (repeat < 1) {
            usage(argv[0]);
            return 2;
        }
    }
    int rest = argc - first;
    if (rest < 2 || rest > 3) {
        usage(argv[0]);
        return 2;
    }
    const char* file = argv[first];
    const char* profile = argv[first + 1];
    const char* entry = rest == 3 ? argv[first + 2] : "main";
    if (repeat > 0) return timeCompiles(repeat, file, profile, entry);

    LPD3DXBUFFER code = compile(file, profile, entry);
    if (!code) return 1;
    LPD3DXBUFFER text = nullptr;
    HRESULT hr = D3DXDisassembleShader(static_cast<const DWORD*>(code->GetBufferPointer()), FALSE, nullptr, &text);
    code->Release();
    if (FAILED(hr) || !text) {
        std::fprintf(stderr, "%s: the compiled code could not be disassembled\n", argv[0]);
        return 1;
    }
    std::fputs(static_cast<const char*>(text->GetBufferPointer()), stdout);
    text->Release();
    return 0;
}

// The shader compiler on arbitrary source text, for both profiles the
// program uses, with and without an error buffer. Whatever it accepts must
// be a complete token stream of the right version that the device's shader
// machine accepts and runs.
#include <d3dx9.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "inputs.h"

namespace {

const char* const kProfiles[] = {"vs_1_1", "ps_2_0"};

void fail(const char* what, const char* profile, const std::string& detail = "") {
    fprintf(stderr, "%s (%s) %s\n", what, profile, detail.c_str());
    abort();
}

// Compiled code: whole tokens, the profile's version token first, the end
// token last, accepted by the device.
void checkCode(ID3DXBuffer* code, const char* profile) {
    const DWORD bytes = code->GetBufferSize();
    if (bytes < 8 || bytes % 4 != 0) fail("compiled code of a broken size", profile);
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    const size_t count = bytes / 4;
    const DWORD version = profile[0] == 'v' ? 0xFFFE0101u : 0xFFFF0200u;
    if (tokens[0] != version) fail("compiled code of the wrong version", profile);
    if (tokens[count - 1] != 0x0000FFFFu) fail("compiled code without its end token", profile);
    std::string error;
    if (!runShaderCode(tokens, count, &error)) fail("compiled code the device refuses:", profile, error);
}

// Diagnostics: a text of GetBufferSize bytes, ending in its terminator.
void checkMessages(ID3DXBuffer* messages, const char* profile) {
    const DWORD bytes = messages->GetBufferSize();
    const char* text = static_cast<const char*>(messages->GetBufferPointer());
    if (bytes == 0 || text == nullptr || memchr(text, '\0', bytes) == nullptr)
        fail("error messages without a terminator", profile);
}

void compile(const uint8_t* data, size_t size, const char* profile, bool withMessages) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT result = D3DXCompileShader(reinterpret_cast<const char*>(data), UINT(size), nullptr,
                                       nullptr, "main", profile, 0, &code,
                                       withMessages ? &messages : nullptr, nullptr);
    if (result == D3D_OK) {
        if (!code) fail("success without code", profile);
        checkCode(code, profile);
    } else if (code) {
        fail("failure with code", profile);
    }
    if (messages) checkMessages(messages, profile);
    if (code) code->Release();
    if (messages) messages->Release();
}

}  // namespace

void runHlslInput(const uint8_t* data, size_t size) {
    for (const char* profile : kProfiles) {
        compile(data, size, profile, false);
        compile(data, size, profile, true);
    }
}

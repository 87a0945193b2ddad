// The shader compiler on arbitrary source text, for every profile it
// compiles, with and without an error buffer. Whatever it accepts must
// be a complete token stream of the right version that the device's shader
// machine accepts and runs.
#include <d3dx9.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "inputs.h"

namespace {

const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "ps_2_0", "ps_2_a", "ps_2_b"};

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
    // ps_2_a and ps_2_b are ps_2_x, version 2.1.
    const DWORD version = profile[0] == 'p' ? (profile[5] == '0' ? 0xFFFF0200u : 0xFFFF0201u)
                          : profile[3] == '2' ? 0xFFFE0200u
                                              : 0xFFFE0101u;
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

// The constant table handed out: every constant described, and the same
// table read back from the code.
void checkTable(ID3DXConstantTable* table, ID3DXBuffer* code, const char* profile) {
    D3DXCONSTANTTABLE_DESC desc;
    if (table->GetDesc(&desc) != D3D_OK || !desc.Creator) fail("a constant table without its description", profile);
    for (UINT k = 0; k < desc.Constants; ++k) {
        D3DXHANDLE h = table->GetConstant(nullptr, k);
        D3DXCONSTANT_DESC d[4];
        UINT count = 4;
        if (!h || table->GetConstantDesc(h, d, &count) != D3D_OK || count == 0 || !d[0].Name)
            fail("a constant without its description", profile);
        if (table->GetConstantByName(nullptr, d[0].Name) != h) fail("a constant not found by its name", profile);
        for (UINT e = 0; e < d[0].Elements && e < 64; ++e)
            if (!table->GetConstantElement(h, e)) fail("an element not found", profile);
        for (UINT m = 0; m < d[0].StructMembers; ++m)
            if (d[0].Elements == 1 && !table->GetConstant(h, m)) fail("a member not found", profile);
    }
    ID3DXConstantTable* again = nullptr;
    if (D3DXGetShaderConstantTable(static_cast<const DWORD*>(code->GetBufferPointer()), &again) != D3D_OK ||
        again->GetBufferSize() != table->GetBufferSize() ||
        memcmp(again->GetBufferPointer(), table->GetBufferPointer(), table->GetBufferSize()) != 0)
        fail("the code's constant table differs from the one handed out", profile);
    again->Release();
}

void compile(const uint8_t* data, size_t size, const char* profile, bool withMessages) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    ID3DXConstantTable* table = nullptr;
    HRESULT result = D3DXCompileShader(reinterpret_cast<const char*>(data), UINT(size), nullptr,
                                       nullptr, "main", profile, 0, &code,
                                       withMessages ? &messages : nullptr, withMessages ? &table : nullptr);
    if (result == D3D_OK) {
        if (!code) fail("success without code", profile);
        checkCode(code, profile);
        if (withMessages && !table) fail("success without a constant table", profile);
        if (table) checkTable(table, code, profile);
    } else if (code) {
        fail("failure with code", profile);
    }
    if (messages) checkMessages(messages, profile);
    if (table) table->Release();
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

// The D3DX entry points: compiling from a file or from memory, and
// disassembling compiled code.
#include <d3dx9.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <system_error>

#include "buffer.h"
#include "constant_table.h"
#include "lower.h"
#include "numbers.h"
#include "parser.h"
#include "passes.h"
#include "preprocessor.h"
#include "typecheck.h"

namespace hlsl {

namespace {

constexpr size_t kMaxSourceBytes = 4u << 20;

struct Profile {
    bool pixel = false;
    int major = 0, minor = 0;
    std::string name;
    int temporaries = 12;
    bool extended = false, anySwizzle = false;
};

// ps_2_a and ps_2_b are ps_2_x programs (version 2.1) with 22 and 32
// temporaries, 512 instruction slots and dependent reads without limit;
// ps_2_a reads any swizzle too. (The device runs ps_2_x without flow
// control, predicates or gradient instructions, and the compiler emits
// none of them.)
bool parseProfile(const char* name, Profile* p) {
    if (!name) return false;
    std::string s = name;
    if (s == "vs_1_1") *p = {false, 1, 1, s};
    else if (s == "vs_2_0") *p = {false, 2, 0, s};
    else if (s == "ps_2_0") *p = {true, 2, 0, s};
    else if (s == "ps_2_a") *p = {true, 2, 1, s, 22, true, true};
    else if (s == "ps_2_b") *p = {true, 2, 1, s, 32, true, false};
    else return false;
    return true;
}

std::string normalisePath(const std::string& path) {
    std::string s = path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

enum class ReadResult { Ok, Unreadable, TooLarge };

// Reads a program or include file whole. Only regular files are read: the
// file is opened without blocking (a FIFO would otherwise wait for a writer
// for ever) and checked before a byte is read. Anything else is refused
// with the reason in *why ("is a directory", the system's word for a
// missing file, ...).
ReadResult readFile(const std::string& path, std::string* text, std::string* why) {
    const std::string name = normalisePath(path);
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::error_code(errno, std::generic_category()).message();
        return ReadResult::Unreadable;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *why = std::error_code(errno, std::generic_category()).message();
        return ReadResult::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode)    ? "it is a directory"
               : S_ISFIFO(st.st_mode) ? "it is a FIFO, not a regular file"
               : S_ISSOCK(st.st_mode) ? "it is a socket, not a regular file"
                                      : "it is a device, not a regular file";
        return ReadResult::Unreadable;
    }
    if (uint64_t(st.st_size) > kMaxSourceBytes) return ReadResult::TooLarge;
    // The file may change while it is read: read to its end, but never past
    // the limit.
    text->clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *why = std::error_code(errno, std::generic_category()).message();
            return ReadResult::Unreadable;
        }
        if (got == 0) break;
        text->append(chunk, size_t(got));
        if (text->size() > kMaxSourceBytes) return ReadResult::TooLarge;
    }
    return ReadResult::Ok;
}

// Editors on the platform often begin files with a UTF-8 byte order mark.
void dropByteOrderMark(std::string& text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
}

std::string directoryOf(const std::string& path) {
    std::string s = normalisePath(path);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

LPD3DXBUFFER makeBuffer(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    return new Buffer(std::vector<unsigned char>(p, p + size));
}

void giveText(const std::string& text, LPD3DXBUFFER* out) {
    if (!out) return;
    *out = text.empty() ? nullptr : makeBuffer(text.c_str(), text.size() + 1);
}

// The compile flags the platform documents. Those that tune what the
// platform's own optimiser does are accepted with no effect here.
constexpr DWORD kKnownFlags =
    D3DXSHADER_DEBUG | D3DXSHADER_SKIPVALIDATION | D3DXSHADER_SKIPOPTIMIZATION | D3DXSHADER_PACKMATRIX_ROWMAJOR |
    D3DXSHADER_PACKMATRIX_COLUMNMAJOR | D3DXSHADER_PARTIALPRECISION | D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT |
    D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT | D3DXSHADER_NO_PRESHADER | D3DXSHADER_AVOID_FLOW_CONTROL |
    D3DXSHADER_PREFER_FLOW_CONTROL | D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY | D3DXSHADER_IEEE_STRICTNESS |
    D3DXSHADER_OPTIMIZATION_LEVEL0 | D3DXSHADER_OPTIMIZATION_LEVEL2 | D3DXSHADER_OPTIMIZATION_LEVEL3 |
    D3DXSHADER_USE_LEGACY_D3DX9_31_DLL;

bool checkFlags(DWORD flags, Diagnostics& diag) {
    char hex[16];
    if (flags & ~kKnownFlags) {
        std::snprintf(hex, sizeof hex, "0x%08x", unsigned(flags & ~kKnownFlags));
        diag.error(3000, std::string("unknown compile flags ") + hex);
        return false;
    }
    if ((flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) && (flags & D3DXSHADER_PACKMATRIX_COLUMNMAJOR)) {
        diag.error(3000, "D3DXSHADER_PACKMATRIX_ROWMAJOR and D3DXSHADER_PACKMATRIX_COLUMNMAJOR cannot both be given");
        return false;
    }
    if ((flags & D3DXSHADER_AVOID_FLOW_CONTROL) && (flags & D3DXSHADER_PREFER_FLOW_CONTROL)) {
        diag.error(3000, "D3DXSHADER_AVOID_FLOW_CONTROL and D3DXSHADER_PREFER_FLOW_CONTROL cannot both be given");
        return false;
    }
    return true;
}

// The whole pipeline, from source text to tokens.
bool compileStages(const std::string& text, const std::string& fileName, const D3DXMACRO* defines,
                 LPD3DXINCLUDE include, const char* entry, const Profile& profile, DWORD flags,
                 Diagnostics& diag, std::vector<uint32_t>& tokens) {
    if (!checkFlags(flags, diag)) return false;
    if (text.size() > kMaxSourceBytes) {
        diag.error(SourceLoc{0, 1, 1}, 1503, "source too large: more than 4 MiB");
        return false;
    }
    std::vector<std::pair<std::string, std::string>> macros;
    for (const D3DXMACRO* d = defines; d && d->Name; ++d) macros.emplace_back(d->Name, d->Definition ? d->Definition : "");
    IncludeLoader loader = [&](const std::string& name, bool system, int parent, std::string* out,
                               std::string* resolved, std::string* why) -> bool {
        if (include) {
            LPCVOID data = nullptr;
            UINT bytes = 0;
            if (FAILED(include->Open(system ? D3DXINC_SYSTEM : D3DXINC_LOCAL, name.c_str(), nullptr, &data, &bytes)) ||
                !data)
                return false;
            out->assign(static_cast<const char*>(data), bytes);
            include->Close(data);
            *resolved = name;
            return true;
        }
        std::string base = parent >= 0 && parent < int(diag.files.size()) ? directoryOf(diag.files[size_t(parent)]) : "";
        std::string path = normalisePath(name);
        if (path.empty() || path[0] != '/') path = base + path;
        switch (readFile(path, out, why)) {
        case ReadResult::Ok:
            break;
        case ReadResult::TooLarge:
            *why = "source too large: more than 4 MiB";
            return false;
        case ReadResult::Unreadable:
            return false;
        }
        dropByteOrderMark(*out);
        *resolved = path;
        return true;
    };
    std::vector<Token> toks = preprocess(text, macros, loader, diag);
    if (diag.failed()) return false;
    Program prog;
    parse(toks, prog, diag);
    if (diag.failed()) return false;
    CheckOptions checks;
    checks.entry = entry ? entry : "main";
    checks.pixel = profile.pixel;
    checks.major = profile.major;
    if (!typecheck(prog, checks, diag)) return false;

    auto makeModule = [&]() {
        Module m;
        m.pixel = profile.pixel;
        m.major = profile.major;
        m.minor = profile.minor;
        m.profile = profile.name;
        m.temporaries = profile.temporaries;
        m.extended = profile.extended;
        m.anySwizzle = profile.anySwizzle;
        m.flags = flags;
        m.defaultMajority =
            (flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) ? Majority::RowMajor : Majority::ColumnMajor;
        return m;
    };
    LowerOptions options;
    options.entry = entry ? entry : "main";
    options.defaultMajority =
        (flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) ? Majority::RowMajor : Majority::ColumnMajor;
    SourceLoc where{0, 1, 1};
    for (const auto& f : prog.functions)
        if (f->name == options.entry && f->body) where = f->loc;
    auto backEnd = [&](Module& m, Diagnostics& d, std::vector<uint32_t>& out) {
        optimize(m, (flags & D3DXSHADER_SKIPOPTIMIZATION) != 0);
        if (!allocateConstants(m, where, d) || !legalize(m, where, d) || !allocateRegisters(m, where, d) ||
            !emitTokens(m, where, d, out))
            return false;
        std::vector<uint32_t> table;
        if (!constantTableComment(m, where, d, table)) return false;
        out.insert(out.begin() + 1, table.begin(), table.end());
        return true;
    };
    const Diagnostics beforeLowering = diag;
    Module m = makeModule();
    if (!lower(prog, options, m, diag)) {
        if (!diag.failed()) diag.error(SourceLoc{0, 1, 1}, 3000, "compilation failed");
        return false;
    }
    bool kept = false;
    for (const Inst& in : m.code) kept = kept || in.op == Op::If;
    if (kept) {
        // Branches kept as static flow carry their variables in registers of
        // their own: where that is more than the target has (temporaries,
        // slots), the program is compiled again with every branch flattened.
        Diagnostics quiet = diag;
        quiet.echo = false;
        if (backEnd(m, quiet, tokens)) {
            const bool echo = diag.echo;
            diag = quiet;
            diag.echo = echo;
            return true;
        }
        tokens.clear();
        diag = beforeLowering;
        m = makeModule();
        options.staticBranches = false;
        if (!lower(prog, options, m, diag)) {
            if (!diag.failed()) diag.error(SourceLoc{0, 1, 1}, 3000, "compilation failed");
            return false;
        }
    }
    return backEnd(m, diag, tokens);
}

// The pipeline with its last line of defence: a fault that escapes a pass
// (an exhausted allocator, a broken invariant) becomes an internal error
// diagnostic rather than leaving the caller's frame.
bool compileText(const std::string& text, const std::string& fileName, const D3DXMACRO* defines,
                 LPD3DXINCLUDE include, const char* entry, const Profile& profile, DWORD flags,
                 Diagnostics& diag, std::vector<uint32_t>& tokens) {
    try {
        return compileStages(text, fileName, defines, include, entry, profile, flags, diag, tokens);
    } catch (const std::bad_alloc&) {
        diag.error(SourceLoc{0, 1, 1}, 1, "internal error: out of memory");
    } catch (const std::exception& e) {
        diag.error(SourceLoc{0, 1, 1}, 1, std::string("internal error: ") + e.what());
    } catch (...) {
        diag.error(SourceLoc{0, 1, 1}, 1, "internal error");
    }
    tokens.clear();
    return false;
}

HRESULT finish(bool ok, Diagnostics& diag, const std::vector<uint32_t>& tokens, LPD3DXBUFFER* shader,
               LPD3DXBUFFER* errors, LPD3DXCONSTANTTABLE* constantTable) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (constantTable) *constantTable = nullptr;
    try {
        giveText(diag.text(), errors);
        if (!ok || diag.failed()) return E_FAIL;
        if (shader) *shader = makeBuffer(tokens.data(), tokens.size() * sizeof(uint32_t));
        // The table handed out is the one the code carries.
        if (constantTable) *constantTable = readConstantTable(tokens.data(), tokens.size());
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

}  // namespace

}  // namespace hlsl

using hlsl::Diagnostics;

HRESULT WINAPI D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                 LPD3DXINCLUDE include, LPCSTR functionName, LPCSTR profile,
                                 DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                                 LPD3DXCONSTANTTABLE* constantTable) {
    if (constantTable) *constantTable = nullptr;
    Diagnostics diag;
    diag.files.push_back("memory");
    std::vector<uint32_t> tokens;
    hlsl::Profile p;
    if (!srcData && srcDataLen > 0) {
        diag.error(3000, "no source given");
        return hlsl::finish(false, diag, tokens, shader, errorMsgs, constantTable) == D3D_OK ? E_FAIL : E_FAIL;
    }
    if (!hlsl::parseProfile(profile, &p)) {
        diag.error(3000, std::string("invalid or unsupported target profile '") + (profile ? profile : "(null)") + "'");
        return hlsl::finish(false, diag, tokens, shader, errorMsgs, constantTable);
    }
    std::string text(srcData ? srcData : "", srcData ? srcDataLen : 0);
    // A length that counts the string's terminating zero is common.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    bool ok = hlsl::compileText(text, "memory", defines, include, functionName, p, flags, diag, tokens);
    return hlsl::finish(ok, diag, tokens, shader, errorMsgs, constantTable);
}

HRESULT WINAPI D3DXCompileShaderFromFileA(LPCSTR srcFile, const D3DXMACRO* defines,
                                          LPD3DXINCLUDE include, LPCSTR functionName,
                                          LPCSTR profile, DWORD flags, LPD3DXBUFFER* shader,
                                          LPD3DXBUFFER* errorMsgs,
                                          LPD3DXCONSTANTTABLE* constantTable) {
    if (constantTable) *constantTable = nullptr;
    Diagnostics diag;
    std::string name = srcFile ? srcFile : "";
    diag.files.push_back(name);
    std::vector<uint32_t> tokens;
    hlsl::Profile p;
    if (!hlsl::parseProfile(profile, &p)) {
        diag.error(3000, std::string("invalid or unsupported target profile '") + (profile ? profile : "(null)") + "'");
        return hlsl::finish(false, diag, tokens, shader, errorMsgs, constantTable);
    }
    std::string text;
    std::string why;
    hlsl::ReadResult read = srcFile ? hlsl::readFile(name, &text, &why) : hlsl::ReadResult::Unreadable;
    if (!srcFile) why = "no file name given";
    if (read != hlsl::ReadResult::Ok) {
        // The file itself is the place of the error, as for any other.
        const hlsl::SourceLoc start{0, 1, 1};
        if (read == hlsl::ReadResult::TooLarge)
            diag.error(start, 1503, "source too large: more than 4 MiB");
        else
            diag.error(start, 1507, "failed to open source file: '" + hlsl::quoteToken(name) + "': " + why);
        return hlsl::finish(false, diag, tokens, shader, errorMsgs, constantTable);
    }
    hlsl::dropByteOrderMark(text);
    bool ok = hlsl::compileText(text, name, defines, include, functionName, p, flags, diag, tokens);
    return hlsl::finish(ok, diag, tokens, shader, errorMsgs, constantTable);
}

HRESULT WINAPI D3DXDisassembleShader(const DWORD* shader, BOOL enableColorCode, LPCSTR comments,
                                     LPD3DXBUFFER* disassembly) {
    if (!disassembly) return E_INVALIDARG;
    *disassembly = nullptr;
    if (!shader) return E_INVALIDARG;
    // The stream is read up to its end token; a generous bound stops a
    // stream that has none.
    bool ok = false;
    std::string text = hlsl::disassemble(reinterpret_cast<const uint32_t*>(shader), 1u << 20, &ok);
    if (!ok) return D3DXERR_INVALIDDATA;
    if (comments) text = std::string("// ") + comments + "\n" + text;
    *disassembly = hlsl::makeBuffer(text.c_str(), text.size() + 1);
    return D3D_OK;
}

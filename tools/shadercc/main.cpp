// velmora-shadercc: compiles a shader program for a profile, in the manner
// of the platform's own command-line compiler (-T profile, -E entry,
// -D macros, -o object file). Without -o it prints the assembly of the
// result; with it, it writes the compiled token stream. Diagnostics go to
// standard error; the exit status is 0 when the program compiled, 1 when it
// did not and 2 for a bad command line.
//
// With --repeat the program is compiled N times and the time per compile is
// printed (minimum, quartiles, maximum) instead.
#include <d3dx9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli/CommandLine.h"

namespace {

const char* const tool = "velmora-shadercc";

struct Options {
    std::string file;
    std::string profile;
    std::string entry = "main";
    std::vector<std::string> defines;
    std::string out;
    int repeat = 0;
};

// The program's text and the name its diagnostics give it.
struct Source {
    std::string name;
    std::string text;
    bool fromStdin = false;
};

bool readStdin(std::string* text) {
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0) text->append(buffer, count);
    return !std::ferror(stdin);
}

// -D NAME=VALUE, or -D NAME for NAME defined as 1; the list ends in a null
// entry, as the compiler expects.
class Macros {
public:
    explicit Macros(const std::vector<std::string>& defines) {
        for (const std::string& define : defines) {
            size_t equals = define.find('=');
            names_.push_back(define.substr(0, equals));
            values_.push_back(equals == std::string::npos ? "1" : define.substr(equals + 1));
        }
        for (size_t i = 0; i < names_.size(); ++i)
            macros_.push_back({names_[i].c_str(), values_[i].c_str()});
        macros_.push_back({nullptr, nullptr});
    }
    const D3DXMACRO* get() const { return macros_.data(); }

private:
    std::vector<std::string> names_;
    std::vector<std::string> values_;
    std::vector<D3DXMACRO> macros_;
};

LPD3DXBUFFER compile(const Source& source, const Options& options, const Macros& macros) {
    LPD3DXBUFFER code = nullptr;
    HRESULT hr;
    if (source.fromStdin)
        hr = D3DXCompileShader(source.text.data(), static_cast<UINT>(source.text.size()),
                               macros.get(), nullptr, options.entry.c_str(),
                               options.profile.c_str(), 0, &code, nullptr, nullptr);
    else
        hr = D3DXCompileShaderFromFileA(source.name.c_str(), macros.get(), nullptr,
                                        options.entry.c_str(), options.profile.c_str(), 0,
                                        &code, nullptr, nullptr);
    if (FAILED(hr)) return nullptr;
    return code;
}

int timeCompiles(const Source& source, const Options& options, const Macros& macros) {
    std::vector<double> micros;
    for (int i = 0; i < options.repeat; ++i) {
        auto start = std::chrono::steady_clock::now();
        LPD3DXBUFFER code = compile(source, options, macros);
        auto end = std::chrono::steady_clock::now();
        if (!code) return 1;
        code->Release();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    std::printf("%s: %d compiles, microseconds per compile: min %.1f  25%% %.1f  median %.1f  "
                "75%% %.1f  max %.1f\n",
                source.name.c_str(), options.repeat, at(0), at(0.25), at(0.5), at(0.75), at(1));
    return 0;
}

bool writeAll(const std::string& path, const void* data, size_t bytes) {
    bool toStdout = path == "-";
    FILE* file = toStdout ? stdout : std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(data, 1, bytes, file) == bytes;
    bool closed = toStdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"", tool};
    cli::setUp(app,
               "Compiles an HLSL shader program for a profile with velmora's compiler and prints "
               "the assembly of the result, or writes its token stream with -o. Diagnostics go "
               "to standard error. Exit status: 0 compiled, 1 not compiled, 2 bad arguments.");
    app.add_option("FILE", options.file, "The program's source file; - reads standard input")
        ->type_name("")
        ->required();
    app.add_option("-T,--profile", options.profile, "Target profile: vs_1_1, vs_2_0, ps_2_0, ps_2_a or ps_2_b")
        ->type_name("PROFILE")
        ->required()
        ->check(CLI::IsMember({"vs_1_1", "vs_2_0", "ps_2_0", "ps_2_a", "ps_2_b"}).description(""));
    app.add_option("-E,--entry", options.entry, "Entry point function (default main)")
        ->type_name("ENTRY");
    app.add_option("-D,--define", options.defines,
                   "Defines macro NAME as VALUE (as 1 without =VALUE); may be repeated")
        ->type_name("NAME[=VALUE]")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& define) -> std::string {
                std::string name = define.substr(0, define.find('='));
                bool good = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
                for (char c : name)
                    good &= c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                            (c >= 'A' && c <= 'Z');
                return good ? "" : "bad macro '" + define + "', not NAME or NAME=VALUE";
            },
            ""));
    app.add_option("-o,--out", options.out,
                   "Writes the compiled token stream (binary DWORDs) to FILE instead of printing "
                   "the assembly; - is standard output")
        ->type_name("FILE");
    app.add_option("--repeat", options.repeat,
                   "Compiles N times and prints the time per compile instead")
        ->type_name("N")
        ->check(cli::wholeNumber(1, 1000000));
    app.footer("Examples:\n"
               "  velmora-shadercc -T ps_2_0 phong.psh\n"
               "  velmora-shadercc -T vs_1_1 -E vmain -D LIGHTS=2 -o light.vso light.hlsl\n"
               "  echo 'float4 main() : COLOR { return 1; }' | velmora-shadercc -T ps_2_0 -");
    int status = cli::parse(app, argc, argv);
    if (status >= 0) return status;

    Source source;
    source.fromStdin = options.file == "-";
    source.name = source.fromStdin ? "<stdin>" : options.file;
    if (source.fromStdin && !readStdin(&source.text)) {
        std::fprintf(stderr, "%s: cannot read standard input\n", tool);
        return 1;
    }
    Macros macros(options.defines);
    if (options.repeat > 0) return timeCompiles(source, options, macros);

    LPD3DXBUFFER code = compile(source, options, macros);
    if (!code) return 1;
    if (!options.out.empty()) {
        bool written = writeAll(options.out, code->GetBufferPointer(), code->GetBufferSize());
        code->Release();
        if (!written) {
            std::fprintf(stderr, "%s: cannot write %s\n", tool, options.out.c_str());
            return 1;
        }
        return 0;
    }
    LPD3DXBUFFER text = nullptr;
    HRESULT hr = D3DXDisassembleShader(static_cast<const DWORD*>(code->GetBufferPointer()), FALSE,
                                       nullptr, &text);
    code->Release();
    if (FAILED(hr) || !text) {
        std::fprintf(stderr, "%s: the compiled code could not be disassembled\n", tool);
        return 1;
    }
    std::fputs(static_cast<const char*>(text->GetBufferPointer()), stdout);
    text->Release();
    return 0;
}

// Every seed of the fuzz targets and every crashing input they ever found,
// run through the same code as the fuzz targets, in the ordinary build and
// in the sanitizer build (which sees what the fuzzer's sanitizers saw).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <d3dx9.h>

#include "inputs.h"

namespace fs = std::filesystem;

namespace {

struct Target {
    const char* name;
    void (*run)(const uint8_t* data, size_t size);
    std::vector<std::string> folders;
};

const Target kTargets[] = {
    {"tga", runTgaInput, {VELMORA_FUZZ_DIR "/corpus/tga", VELMORA_CRASHERS_DIR "/tga"}},
    {"hlsl", runHlslInput,
     {VELMORA_FUZZ_DIR "/corpus/hlsl", VELMORA_ASSETS_DIR "/shaders", VELMORA_CRASHERS_DIR "/hlsl"}},
    {"shadercode", runShaderCodeInput, {VELMORA_FUZZ_DIR "/corpus/shadercode", VELMORA_CRASHERS_DIR "/shadercode"}},
};

std::vector<unsigned char> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(FuzzReplay, SeedsAndCrashersRunCleanly) {
    for (const Target& target : kTargets) {
        int inputs = 0;
        for (const std::string& folder : target.folders) {
            std::error_code error;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
                if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
                SCOPED_TRACE(entry.path().string());
                std::vector<unsigned char> bytes = readFile(entry.path());
                target.run(bytes.data(), bytes.size());
                ++inputs;
            }
        }
        EXPECT_GT(inputs, 0) << "no seeds for " << target.name;
    }
}

// A macro whose argument names the macro that produced it stops there, as
// in C: `one` becomes A(one) and then the plain name one. (The compiler
// once expanded it again without end and overflowed the stack.)
TEST(FuzzReplay, SelfReferenceThroughAMacroArgumentStopsExpanding) {
    const char source[] =
        "#define A(x) x\n"
        "#define one A(one)\n"
        "float4 main() : COLOR { float one = 1; return one; }\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXCompileShader(source, sizeof source - 1, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr,
                                nullptr),
              D3D_OK);
    code->Release();
}

}  // namespace

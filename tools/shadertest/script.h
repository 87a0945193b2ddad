// The parsed form of one .shader_test file: its sections in file order, each
// with what the runner needs from it. Parsing checks the whole file up front,
// so a malformed file is reported before anything of it runs.
#ifndef VELMORA_TOOLS_SHADERTEST_SCRIPT_H
#define VELMORA_TOOLS_SHADERTEST_SCRIPT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "condition.h"

namespace shadertest {

// ---- [require] -------------------------------------------------------------

// Compile options a [require] block may set.
enum CompileOption : uint32_t {
    OptionRowMajor = 1u << 0,
    OptionColumnMajor = 1u << 1,
    OptionBackCompat = 1u << 2,
    OptionUnboundedDescriptorArrays = 1u << 3,
};

struct RequireSection {
    // The lowest model allowed, 0 for no limit, and the model that every
    // allowed model lies below, 0 for no limit.
    ShaderModel atLeast = 0;
    ShaderModel below = 0;
    uint32_t options = 0;
    // Capabilities the runner must have ("float64", "format r32-float uav-load").
    std::vector<std::string> capabilities;
};

// ---- Shader sections ---------------------------------------------------------

enum class Stage { Vertex, Pixel, Compute, Hull, Domain, Geometry, Effect };

struct Qualifier {
    enum Kind { Fail, NotImpl, Todo, HexD3dbc, HexTpf, HexDxil };
    Kind kind;
    Condition condition;
};

struct ShaderSection {
    Stage stage = Stage::Pixel;
    std::vector<Qualifier> qualifiers;
    std::string source;

    // True when a qualifier of this kind holds at `model`.
    bool has(Qualifier::Kind kind, ShaderModel model) const;
    // True when the body is bytecode rather than source.
    bool isHex() const;
};

// [preproc] and [preproc fail]: only preprocessed.
struct PreprocSection {
    bool mustFail = false;
    std::string source;
};

// ---- Resources -----------------------------------------------------------------

enum class Format {
    Rgba32Float,
    Rgba32Sint,
    Rgba32Uint,
    Rgb32Float,
    Rg32Float,
    Rg32Sint,
    Rg32Uint,
    R32Float,
    R32FloatShadow,
    R32Sint,
    R32Uint,
    R32Typeless,
    Unknown,
};

// The 32-bit components of one element of the format.
int componentCount(Format format);

enum class Dimension { Tex2D, Tex3D, Cube, Tex2DArray, Tex2DMs, Buffer, RawBuffer };

struct ResourceSection {
    enum Kind { Srv, Rtv, Uav, Vb, Dsv };
    Kind kind = Srv;
    int slot = 0;
    Dimension dimension = Dimension::Tex2D;
    // Width, height and depth (or layers, or faces' size for a cube).
    int width = 1, height = 1, depth = 1;
    int samples = 1;
    int levels = 1;
    Format format = Format::Rgba32Float;
    // The data as raw 32-bit words, texel after texel, level after level.
    std::vector<uint32_t> data;
};

enum class Filter { Point, Linear };
enum class Address { Wrap, Mirror, Clamp, Border, MirrorOnce };

// The order of the platform's comparison functions, NEVER first.
enum class CompareFunc {
    Never = 1,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

struct SamplerSection {
    int slot = 0;
    Filter minFilter = Filter::Point, magFilter = Filter::Point, mipFilter = Filter::Point;
    Address address[3] = {Address::Clamp, Address::Clamp, Address::Clamp};
    std::optional<CompareFunc> comparison;
};

struct InputElement {
    int slot = 0;
    Format format = Format::Rgba32Float;
    // Lower case as written ("position", "texcoord"); the device decides
    // which names it knows.
    std::string semantic;
    int index = 0;
};

struct InputLayoutSection {
    std::vector<InputElement> elements;
};

// ---- [test] ----------------------------------------------------------------------

struct UniformCommand {
    int offset = 0;  // in 32-bit words
    std::vector<uint32_t> words;
};

struct DrawQuadCommand {};

enum class Topology { TriangleList, TriangleStrip, PointList, PatchList };

struct DrawCommand {
    Topology topology = Topology::TriangleList;
    int controlPoints = 0;
    int vertexCount = 0;
    int instances = 1;
};

struct Region {
    // Right and bottom are exclusive.
    int left = 0, top = 0, right = 1, bottom = 1;
    int layer = 0;
    bool whole = false;  // "probe all"
};

struct Expectation {
    enum Kind { Float, Uint, Int, Double, Uint64, Int64 };
    Kind kind = Float;
    // The components checked, 1 to 4 (or 1 to 2 of the 64-bit kinds), as
    // they would be stored: float and integer bits as 32-bit words, 64-bit
    // values as pairs of words, low word first.
    std::vector<uint32_t> words;
    int components = 4;
    uint32_t ulps = 0;
};

struct ProbeCommand {
    enum Resource { Rtv, Uav, Dsv };
    Resource resource = Rtv;
    int slot = 0;
    Region region;
    Expectation expect;
};

struct AlphaTestCommand {
    CompareFunc func = CompareFunc::Always;
    float reference = 0.0f;
};

struct ShadeModeCommand {
    bool flat = false;
};

// A directive this runner knows but does not carry out ("clear", "fog", ...).
struct UnsupportedCommand {
    std::string name;
};

using Command = std::variant<UniformCommand, DrawQuadCommand, DrawCommand, ProbeCommand,
                             AlphaTestCommand, ShadeModeCommand, UnsupportedCommand>;

struct TestLine {
    int line = 0;
    // Every if() prefix must hold for the line to run; todo and bug only
    // change how a failure is reported.
    std::vector<Condition> ifConditions;
    std::optional<Condition> todo, bug;
    Command command;
};

struct TestSection {
    std::vector<TestLine> lines;
};

// ---- The file ----------------------------------------------------------------------

struct Section {
    int line = 0;  // of the header
    std::variant<RequireSection, ShaderSection, PreprocSection, ResourceSection, SamplerSection,
                 InputLayoutSection, TestSection>
        body;
};

struct Script {
    std::vector<Section> sections;
};

struct ParseError {
    int line = 0;
    std::string message;
};

// Parses a whole file. On failure fills `error` with the first problem.
bool parseScript(std::string_view text, Script* script, ParseError* error);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_SCRIPT_H

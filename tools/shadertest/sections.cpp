// Parsing of the state sections: [require], resources, samplers and the
// input layout.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "script_parts.h"
#include "text.h"

namespace shadertest {

namespace {

// Joins the words from index `from` on with one blank each, which evens out uneven spacing before
// a name is looked up. It returns an empty string when nothing is left.
std::string joinWords(const std::vector<std::string_view>& words, size_t from) {
    std::string joined;
    for (size_t i = from; i < words.size(); ++i) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(words[i]);
    }
    return joined;
}

// The compile options in the order the reference parser tries them. Only
// names given in this order are recognised: a name out of order is dropped
// without a word, so "column-major row-major" means column-major alone.
struct OptionName {
    std::string_view name;
    uint32_t flag;
};
constexpr OptionName kOptions[] = {
    {"none", 0},
    {"row-major", OptionRowMajor},
    {"column-major", OptionColumnMajor},
    {"backcompat", OptionBackCompat},
    {"unbounded-descriptor-arrays", OptionUnboundedDescriptorArrays},
};

// Walks the table once and moves to the next name only on a match. "row-major backcompat" matches
// both and gives 1 | 4 = 5, while an unknown or repeated name is never passed, so it and the names
// after it add nothing.
uint32_t parseOptions(const std::vector<std::string_view>& names) {
    uint32_t flags = 0;
    size_t next = 0;
    for (const OptionName& option : kOptions) {
        if (next < names.size() && names[next] == option.name) {
            flags |= option.flag;
            ++next;
        }
    }
    return flags;
}

// The most texels a resource may have: 256 MB of four-component floats.
constexpr int64_t kMaxTexels = 1 << 24;

// The accepted spellings of plain requirements. parseRequire rejects a capability that is not
// listed here, apart from the "format ... uav-load" form, which it handles separately.
constexpr std::string_view kCapabilities[] = {
    "float64",
    "int64",
    "rov",
    "wave-ops",
    "native-16-bit",
    "geometry-shader",
    "tessellation-shader",
    "depth-bounds",
    "rt-vp-array-index",
    "clip-planes",
    "fog",
    "point-size",
};

// Reads "(2d, 4, 4)" and the other size forms into the resource.
bool parseSize(std::string_view text, ResourceSection* resource) {
    text = trim(text);
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    // "(2d, 4, 4)" splits into three parts, a shape name and two numbers, while "(4, 4)" has no
    // shape name, so its numbers start at part 0.
    std::vector<std::string_view> parts = splitAt(text.substr(1, text.size() - 2), ',');
    struct Shape {
        std::string_view name;
        Dimension dimension;
        size_t numbers;
    };
    static constexpr Shape kShapes[] = {
        {"2d", Dimension::Tex2D, 2},
        {"3d", Dimension::Tex3D, 3},
        {"cube", Dimension::Cube, 1},
        {"2darray", Dimension::Tex2DArray, 3},
        {"2dms", Dimension::Tex2DMs, 3},
        {"buffer", Dimension::Buffer, 1},
        {"raw_buffer", Dimension::RawBuffer, 1},
    };
    // The oldest files give just "(w, h)" for a 2D resource.
    size_t first = 1;
    Dimension dimension = Dimension::Tex2D;
    size_t numbers = 2;
    auto shape = std::find_if(std::begin(kShapes), std::end(kShapes),
                              [&](const Shape& s) { return s.name == parts[0]; });
    if (shape != std::end(kShapes)) {
        dimension = shape->dimension;
        numbers = shape->numbers;
    } else {
        first = 0;
    }
    // The count must fit exactly. An unknown shape name is treated as the first number, so it
    // fails either here or when it is parsed as an integer.
    if (parts.size() != first + numbers) return false;
    // Dimensions the shape does not give stay 1, which keeps the product below right and gives a
    // buffer of 64 a height and depth of 1.
    int values[3] = {1, 1, 1};
    for (size_t i = 0; i < numbers; ++i) {
        int32_t value = 0;
        // Each number is limited to 1 to 16384, but three of them can still multiply to 2^42,
        // which is why the product is taken in 64 bits. A 4096x4096 texture is exactly 2^24 texels
        // and still allowed.
        if (!parseInt32(parts[first + i], &value) || value < 1 || value > 16384) return false;
        values[i] = value;
    }
    // Refuse sizes no test needs before they reach the device's memory.
    if (static_cast<int64_t>(values[0]) * values[1] * values[2] > kMaxTexels) return false;
    // The resource is written only from here on, so a rejected size leaves it unchanged.
    resource->dimension = dimension;
    switch (dimension) {
        case Dimension::Cube:
            // A cube gives one edge length for square faces, and depth holds the six faces that
            // expectedElements multiplies by.
            resource->width = resource->height = values[0];
            resource->depth = 6;
            break;
        case Dimension::Tex2DMs:
            // The sample count comes first: "(2dms, 4, 64, 32)" means 4 samples of a 64x32 target.
            resource->samples = values[0];
            resource->width = values[1];
            resource->height = values[2];
            break;
        default:
            resource->width = values[0];
            resource->height = values[1];
            resource->depth = values[2];
            break;
    }
    return true;
}

// One number of resource data: a float when a '.' follows its integer part,
// otherwise a raw 32-bit integer.
bool parseDataWord(std::string_view word, uint32_t* bits) {
    // Skips a sign, then the digits, to see what follows the integer part. "1.0" and ".5" reach a
    // '.' and are stored as float bits, so "1.0" becomes 0x3f800000, while "1" is stored as the
    // integer 1.
    size_t digits = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits]))) ++digits;
    if (digits < word.size() && word[digits] == '.') {
        float value = 0.0f;
        if (!parseFloat(word, &value)) return false;
        *bits = floatBits(value);
        return true;
    }
    // A number with an exponent but no '.' after its integer part, such as "1e5", also comes here
    // rather than to the float parser.
    return parseUint32(word, bits);
}

// The elements the size and levels call for, each level half the last.
size_t expectedElements(const ResourceSection& r) {
    // Counts elements, not 32-bit numbers; the caller multiplies by the component count. A 4x4 2D
    // texture with 3 levels needs 16 + 4 + 1 = 21.
    size_t total = 0;
    for (int level = 0; level < r.levels; ++level) {
        // Sides stop at 1 instead of reaching 0, so a 4x1 texture has levels of 4, 2 and 1
        // elements.
        size_t w = std::max(1, r.width >> level);
        size_t h = std::max(1, r.height >> level);
        // Only a 3D texture loses depth from level to level: 2x2x2 with 2 levels gives 8 + 1 = 9.
        size_t d = r.dimension == Dimension::Tex3D ? std::max(1, r.depth >> level) : 1;
        total += w * h * d;
    }
    // Faces and layers do not shrink with the level, so the sum for one of them is multiplied at
    // the end. A 4x4 cube with one level needs 16 * 6 = 96.
    if (r.dimension == Dimension::Cube || r.dimension == Dimension::Tex2DArray) total *= r.depth;
    return total;
}

}  // namespace

bool parseFormat(std::string_view text, Format* format) {
    struct FormatName {
        std::string_view name;
        Format format;
    };
    static constexpr FormatName kFormats[] = {
        {"r32g32b32a32-float", Format::Rgba32Float},
        {"r32g32b32a32-sint", Format::Rgba32Sint},
        {"r32g32b32a32-uint", Format::Rgba32Uint},
        {"r32g32b32-float", Format::Rgb32Float},
        {"r32g32-float", Format::Rg32Float},
        {"r32g32-sint", Format::Rg32Sint},
        {"r32g32-uint", Format::Rg32Uint},
        {"r32-float", Format::R32Float},
        {"r32-float-shadow", Format::R32FloatShadow},
        {"r32-sint", Format::R32Sint},
        {"r32-uint", Format::R32Uint},
        {"r32-typeless", Format::R32Typeless},
        {"unknown", Format::Unknown},
    };
    // The older spelling separates the words by blanks.
    std::string name(trim(text));
    // Turns "r32g32 float" into "r32g32-float", so one table serves both spellings. Each blank
    // becomes one hyphen, so callers that accept several words join them with single blanks first.
    std::replace(name.begin(), name.end(), ' ', '-');
    for (const FormatName& known : kFormats) {
        if (known.name == name) {
            *format = known.format;
            return true;
        }
    }
    return false;
}

// The match is exact, with lower case names and one blank between words. On failure func is left
// unset, so callers must check the result before using it.
bool parseCompareFunc(std::string_view text, CompareFunc* func) {
    struct FuncName {
        std::string_view name;
        CompareFunc func;
    };
    static constexpr FuncName kFuncs[] = {
        {"never", CompareFunc::Never},
        {"less", CompareFunc::Less},
        {"equal", CompareFunc::Equal},
        {"less equal", CompareFunc::LessEqual},
        {"greater", CompareFunc::Greater},
        {"not equal", CompareFunc::NotEqual},
        {"greater equal", CompareFunc::GreaterEqual},
        {"always", CompareFunc::Always},
    };
    for (const FuncName& known : kFuncs) {
        if (known.name == text) {
            *func = known.func;
            return true;
        }
    }
    return false;
}

// Each line is a shader model limit, an options list, a format capability or a plain capability,
// tried in that order. Repeated model limits narrow the range: ">= 4.0" and ">= 5.0" leave 5.0 as
// the lower bound.
bool parseRequire(const std::vector<SourceLine>& lines, RequireSection* section,
                  ParseError* error) {
    for (const SourceLine& line : lines) {
        std::vector<std::string_view> words = splitWords(line.text);
        std::string_view rest = line.text;
        if (consumePrefix(&rest, "shader model")) {
            rest = trim(rest);
            bool atLeast = consumePrefix(&rest, ">=");
            if (!atLeast && !consumePrefix(&rest, "<")) {
                *error = {line.number, "expected '>=' or '<' after 'shader model'"};
                return false;
            }
            ShaderModel model = 0;
            if (!parseShaderModel(trim(rest), &model)) {
                *error = {line.number, "unknown shader model '" + std::string(trim(rest)) + "'"};
                return false;
            }
            // Zero means no limit. That works directly with max for the lower bound, but min would
            // keep the 0, so the first upper bound has to be stored as it is.
            if (atLeast)
                section->atLeast = std::max(section->atLeast, model);
            else
                section->below = section->below == 0 ? model : std::min(section->below, model);
            continue;
        }
        if (words[0] == "options:") {
            // A later options line replaces the flags of an earlier one instead of adding to them.
            section->options = parseOptions({words.begin() + 1, words.end()});
            continue;
        }
        // The words between "format" and "uav-load" form the name, so both "r32-float" and "r32
        // float" fit. A format line without the final "uav-load" falls through and is rejected as
        // an unknown requirement.
        if (words[0] == "format" && words.size() >= 3 && words.back() == "uav-load") {
            Format format;
            std::string name = joinWords({words.begin(), words.end() - 1}, 1);
            if (!parseFormat(name, &format)) {
                *error = {line.number, "unknown format '" + name + "'"};
                return false;
            }
            // The name is only checked here; the capability is stored as the line was written,
            // including its spelling and spacing.
            section->capabilities.push_back(std::string(line.text));
            continue;
        }
        std::string capability = joinWords(words, 0);
        if (capability == "wave ops") capability = "wave-ops";
        if (std::find(std::begin(kCapabilities), std::end(kCapabilities), capability) ==
            std::end(kCapabilities)) {
            *error = {line.number, "unknown requirement '" + capability + "'"};
            return false;
        }
        section->capabilities.push_back(capability);
    }
    return true;
}

bool parseResource(const std::vector<SourceLine>& lines, ResourceSection* section,
                   ParseError* error) {
    // Remembers the first line of data, which is where a wrong total is reported.
    int dataLine = 0;
    for (const SourceLine& line : lines) {
        std::vector<std::string_view> words = splitWords(line.text);
        std::string_view rest = line.text;
        if (consumePrefix(&rest, "size")) {
            if (!parseSize(rest, section)) {
                *error = {line.number, "bad size '" + std::string(trim(rest)) + "'"};
                return false;
            }
            continue;
        }
        if (words[0] == "levels") {
            int32_t levels = 0;
            // Fifteen levels is the full chain for the largest side, since 16384 >> 14 is 1.
            if (words.size() != 2 || !parseInt32(words[1], &levels) || levels < 1 || levels > 15) {
                *error = {line.number, "bad mip level count"};
                return false;
            }
            section->levels = levels;
            continue;
        }
        if (words[0] == "format") {
            std::string name = joinWords(words, 1);
            if (!parseFormat(name, &section->format)) {
                *error = {line.number, "unknown format '" + name + "'"};
                return false;
            }
            continue;
        }
        // A line that is not size, levels or format is taken as data, so a misspelled keyword is
        // reported as a bad number.
        if (dataLine == 0) dataLine = line.number;
        for (std::string_view word : words) {
            uint32_t bits = 0;
            if (!parseDataWord(word, &bits)) {
                *error = {line.number, "bad number '" + std::string(word) + "' in the data"};
                return false;
            }
            section->data.push_back(bits);
        }
    }

    // The count is checked after the loop because size, levels and format may follow the data.
    // Vertex buffers and both buffer kinds may hold any amount of data.
    bool sized = section->kind != ResourceSection::Vb && section->dimension != Dimension::Buffer &&
                 section->dimension != Dimension::RawBuffer;
    // Leaving the data out is allowed. When present it must be complete: a 2x2 texture with one
    // level and four components needs 4 * 4 = 16 numbers.
    if (sized && !section->data.empty()) {
        size_t expected = expectedElements(*section) * componentCount(section->format);
        if (section->data.size() != expected) {
            *error = {dataLine, "the data holds " + std::to_string(section->data.size()) +
                                    " numbers where the size, levels and format call for " +
                                    std::to_string(expected)};
            return false;
        }
    }
    return true;
}

// Settings not mentioned keep their defaults, and a repeated line overwrites the earlier one. A
// filter or address line without exactly three values falls through to the unknown line error.
bool parseSampler(const std::vector<SourceLine>& lines, SamplerSection* section,
                  ParseError* error) {
    for (const SourceLine& line : lines) {
        std::vector<std::string_view> words = splitWords(line.text);
        if (words[0] == "filter" && words.size() == 4) {
            // The order of these pointers fixes the order of the words on the line: minification,
            // magnification, then mip.
            Filter* filters[3] = {&section->minFilter, &section->magFilter, &section->mipFilter};
            for (int i = 0; i < 3; ++i) {
                if (words[i + 1] != "point" && words[i + 1] != "linear") {
                    *error = {line.number, "unknown filter '" + std::string(words[i + 1]) + "'"};
                    return false;
                }
                *filters[i] = words[i + 1] == "point" ? Filter::Point : Filter::Linear;
            }
            continue;
        }
        if (words[0] == "address" && words.size() == 4) {
            struct AddressName {
                std::string_view name;
                Address address;
            };
            static constexpr AddressName kModes[] = {
                {"wrap", Address::Wrap},
                {"mirror", Address::Mirror},
                {"clamp", Address::Clamp},
                {"border", Address::Border},
                {"mirror_once", Address::MirrorOnce},
            };
            for (int i = 0; i < 3; ++i) {
                auto mode =
                    std::find_if(std::begin(kModes), std::end(kModes),
                                 [&](const AddressName& m) { return m.name == words[i + 1]; });
                if (mode == std::end(kModes)) {
                    *error = {line.number,
                              "unknown address mode '" + std::string(words[i + 1]) + "'"};
                    return false;
                }
                section->address[i] = mode->address;
            }
            continue;
        }
        if (words[0] == "comparison") {
            CompareFunc func;
            // Joining the words lets two-word names such as "less equal" match. A bare
            // "comparison" gives an empty name and is rejected.
            if (!parseCompareFunc(joinWords(words, 1), &func)) {
                *error = {line.number, "unknown comparison '" + joinWords(words, 1) + "'"};
                return false;
            }
            section->comparison = func;
            continue;
        }
        *error = {line.number, "unknown sampler line '" + std::string(line.text) + "'"};
        return false;
    }
    return true;
}

// Each line adds one element, in file order. "0 r32g32-float TEXCOORD 1" becomes slot 0, two
// floats, semantic "texcoord" and index 1; without the last word the index stays 0.
bool parseInputLayout(const std::vector<SourceLine>& lines, InputLayoutSection* section,
                      ParseError* error) {
    for (const SourceLine& line : lines) {
        std::vector<std::string_view> words = splitWords(line.text);
        InputElement element;
        int32_t number = 0;
        // The word count is tested first so that words[0] exists, and number is used again below
        // for the semantic index.
        if (words.size() < 3 || words.size() > 4 || !parseInt32(words[0], &number) || number < 0 ||
            number > 15) {
            *error = {line.number, "expected 'SLOT FORMAT SEMANTIC [index]'"};
            return false;
        }
        element.slot = number;
        // The format is a single word here, so it needs the hyphenated spelling; a blank inside it
        // would shift the words after it.
        if (!parseFormat(words[1], &element.format)) {
            *error = {line.number, "unknown format '" + std::string(words[1]) + "'"};
            return false;
        }
        element.semantic = std::string(words[2]);
        // Taking the character as unsigned char matters because std::tolower is undefined for
        // negative values other than EOF. Digits stay in the name, so "TEXCOORD1" becomes
        // "texcoord1" with index 0.
        std::transform(element.semantic.begin(), element.semantic.end(), element.semantic.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (words.size() == 4) {
            if (!parseInt32(words[3], &number) || number < 0 || number > 15) {
                *error = {line.number, "bad semantic index '" + std::string(words[3]) + "'"};
                return false;
            }
            element.index = number;
        }
        section->elements.push_back(std::move(element));
    }
    return true;
}

}  // namespace shadertest

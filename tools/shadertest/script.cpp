/*
 * Splits the text of a test file into bracketed sections and turns each into a typed Section.
 * parseScript gathers the lines under a header, and the next header or the end of the text makes
 * it pass them to parseSection, which picks the parser from the header's words. Shader and
 * preprocessor bodies are kept as source text, while the other bodies lose their inline comments
 * and go to the parser for their kind. Headers and lines are views into the input, so the text
 * must stay alive during the call. The first error stops the parse, and sections finished before
 * it remain in the script.
 */
#include <algorithm>
#include <iterator>
#include <utility>

#include "script.h"
#include "script_parts.h"
#include "text.h"

namespace shadertest {

namespace {

struct StageName {
    std::string_view name;
    Stage stage;
};

constexpr StageName kStages[] = {
    {"vertex shader", Stage::Vertex},   {"pixel shader", Stage::Pixel},
    {"compute shader", Stage::Compute}, {"hull shader", Stage::Hull},
    {"domain shader", Stage::Domain},   {"geometry shader", Stage::Geometry},
    {"effect", Stage::Effect},
};

struct QualifierName {
    std::string_view name;
    Qualifier::Kind kind;
};

constexpr QualifierName kQualifiers[] = {
    {"fail", Qualifier::Fail},           {"notimpl", Qualifier::NotImpl},
    {"todo", Qualifier::Todo},           {"d3dbc-hex", Qualifier::HexD3dbc},
    {"dxbc-tpf-hex", Qualifier::HexTpf}, {"dxbc-dxil-hex", Qualifier::HexDxil},
};

// Reads "fail(sm<4 | sm>=6) todo" into qualifiers; conditions may contain
// blanks, so words are split outside parentheses only.
bool parseQualifiers(std::string_view text, std::vector<Qualifier>* qualifiers,
                     std::string* error) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] != '(' && text[i] != ' ' && text[i] != '\t') ++i;
        std::string_view name = text.substr(start, i - start);
        auto known = std::find_if(std::begin(kQualifiers), std::end(kQualifiers),
                                  [name](const QualifierName& q) { return q.name == name; });
        // A stray '(' gives an empty name, which is rejected here too, so the loop cannot stall
        // without moving i.
        if (known == std::end(kQualifiers)) {
            *error = "unknown shader qualifier '" + std::string(name) + "'";
            return false;
        }
        // A qualifier without parentheses keeps a default-constructed condition.
        Qualifier qualifier{known->kind, {}};
        if (i < text.size() && text[i] == '(') {
            size_t close = text.find(')', i);
            if (close == std::string_view::npos) {
                *error = "unclosed condition after '" + std::string(name) + "'";
                return false;
            }
            if (!parseCondition(text.substr(i + 1, close - i - 1), &qualifier.condition, error))
                return false;
            i = close + 1;
        }
        qualifiers->push_back(std::move(qualifier));
    }
    return true;
}

// Reads the slot number after a resource or sampler keyword.
bool parseSlot(std::string_view text, int* slot) {
    // Slots run from 0 to 255, and the caller's slot is left alone on failure.
    int32_t value = 0;
    if (!parseInt32(trim(text), &value) || value < 0 || value > 255) return false;
    *slot = value;
    return true;
}

// Drops an inline "% ..." comment from a line that is not shader source.
std::string_view withoutComment(std::string_view text) {
    size_t percent = text.find('%');
    return trim(percent == std::string_view::npos ? text : text.substr(0, percent));
}

// Ends each line with a newline, the last one included. Blank lines and lines starting with '%'
// were already dropped by parseScript, so line numbers in the joined source can be lower than
// those in the file.
std::string joinSource(const std::vector<SourceLine>& lines) {
    std::string source;
    for (const SourceLine& line : lines) {
        source.append(line.text);
        source.push_back('\n');
    }
    return source;
}

// Builds one section from its header text (without the brackets) and the
// lines that follow it.
bool parseSection(std::string_view header, int headerLine, const std::vector<SourceLine>& lines,
                  Section* section, ParseError* error) {
    section->line = headerLine;
    std::string message;
    header = trim(header);

    // Shader headers are tried first because their bodies must keep '%', which is an operator in
    // shader source.
    for (const StageName& stage : kStages) {
        std::string_view rest = header;
        if (!consumePrefix(&rest, stage.name)) continue;
        // The stage name must end at a blank or at the end of the header, so "effects" is not
        // taken for "effect" followed by qualifiers.
        if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t') continue;
        ShaderSection shader;
        shader.stage = stage.stage;
        if (!parseQualifiers(rest, &shader.qualifiers, &message)) {
            *error = {headerLine, message};
            return false;
        }
        shader.source = joinSource(lines);
        section->body = std::move(shader);
        return true;
    }

    // Everything below is not shader source: inline comments are dropped.
    std::vector<SourceLine> stripped;
    for (const SourceLine& line : lines) {
        std::string_view text = withoutComment(line.text);
        // Lines emptied by comment removal are dropped, which lets the section parsers read
        // words[0] without a check. The rest keep their file line numbers for error messages.
        if (!text.empty()) stripped.push_back({line.number, text});
    }

    std::vector<std::string_view> words = splitWords(header);
    std::string_view keyword = words.empty() ? std::string_view() : words[0];
    if (header == "require") {
        RequireSection require;
        if (!parseRequire(stripped, &require, error)) return false;
        section->body = std::move(require);
        return true;
    }
    if (header == "test") {
        TestSection test;
        if (!parseTest(stripped, &test, error)) return false;
        section->body = std::move(test);
        return true;
    }
    // The body comes from the untouched lines rather than the stripped ones, so a '%' inside a
    // line survives.
    if (header == "preproc" || header == "preproc fail") {
        section->body = PreprocSection{header == "preproc fail", joinSource(lines)};
        return true;
    }
    if (header == "input layout") {
        InputLayoutSection layout;
        if (!parseInputLayout(stripped, &layout, error)) return false;
        section->body = std::move(layout);
        return true;
    }
    // A sampler header with any other number of words falls through to the unknown section error
    // at the end.
    if (keyword == "sampler" && words.size() == 2) {
        SamplerSection sampler;
        if (!parseSlot(words[1], &sampler.slot)) {
            *error = {headerLine, "bad sampler slot in [" + std::string(header) + "]"};
            return false;
        }
        if (!parseSampler(stripped, &sampler, error)) return false;
        section->body = sampler;
        return true;
    }

    // Resources: "[srv 0]", "[rtv 0]", "[uav 1]", "[vb 0]", "[dsv]", and the
    // older "[texture 0]" for a shader resource.
    struct ResourceName {
        std::string_view name;
        ResourceSection::Kind kind;
    };
    static constexpr ResourceName kResources[] = {
        {"srv", ResourceSection::Srv}, {"texture", ResourceSection::Srv},
        {"rtv", ResourceSection::Rtv}, {"uav", ResourceSection::Uav},
        {"vb", ResourceSection::Vb},   {"dsv", ResourceSection::Dsv},
    };
    for (const ResourceName& name : kResources) {
        if (keyword != name.name) continue;
        ResourceSection resource;
        resource.kind = name.kind;
        bool slotted = name.kind != ResourceSection::Dsv;
        // A dsv header is one word and the others need a slot as well. The size test comes first,
        // so words[1] is read only when it exists.
        if (words.size() != (slotted ? 2u : 1u) ||
            (slotted && !parseSlot(words[1], &resource.slot))) {
            *error = {headerLine, "bad resource slot in [" + std::string(header) + "]"};
            return false;
        }
        if (!parseResource(stripped, &resource, error)) return false;
        section->body = std::move(resource);
        return true;
    }

    *error = {headerLine, "unknown section [" + std::string(header) + "]"};
    return false;
}

}  // namespace

bool ShaderSection::has(Qualifier::Kind kind, ShaderModel model) const {
    // One qualifier must match both the kind and the model; the same kind may appear several times
    // with different conditions.
    return std::any_of(qualifiers.begin(), qualifiers.end(), [&](const Qualifier& q) {
        return q.kind == kind && q.condition.holds(model);
    });
}

// Looks at the kind alone, so a hex qualifier counts whatever its condition says.
bool ShaderSection::isHex() const {
    return std::any_of(qualifiers.begin(), qualifiers.end(), [](const Qualifier& q) {
        return q.kind == Qualifier::HexD3dbc || q.kind == Qualifier::HexTpf ||
               q.kind == Qualifier::HexDxil;
    });
}

// The single-component R32 formats and Unknown share the default of 1. The runner uses this as its
// stride through texels, and parseResource uses it to work out how many numbers the data needs.
int componentCount(Format format) {
    switch (format) {
        case Format::Rgba32Float:
        case Format::Rgba32Sint:
        case Format::Rgba32Uint: return 4;
        case Format::Rgb32Float: return 3;
        case Format::Rg32Float:
        case Format::Rg32Sint:
        case Format::Rg32Uint: return 2;
        default: return 1;
    }
}

bool parseScript(std::string_view text, Script* script, ParseError* error) {
    script->sections.clear();
    std::string_view header;
    int headerLine = 0;
    std::vector<SourceLine> lines;

    auto finish = [&]() {
        // Line numbers start at 1, so 0 means no header has been seen and there is nothing to
        // finish. Text without any section therefore parses successfully to an empty script.
        if (headerLine == 0) return true;
        Section section;
        if (!parseSection(header, headerLine, lines, &section, error)) return false;
        script->sections.push_back(std::move(section));
        return true;
    };

    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before any line is skipped, so reported numbers match the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.find('\0') != std::string_view::npos) {
            *error = {number, "the line holds a NUL byte; this is not a text file"};
            return false;
        }
        // This applies inside shader bodies as well: a source line with '%' in its first column is
        // dropped.
        if (line.empty() || line[0] == '%' || trim(line).empty()) continue;
        // Only a bracket in the first column opens a header, so a shader attribute such as
        // "[loop]" has to be indented to stay part of the source.
        if (line[0] == '[') {
            std::string_view closed = trim(line);
            // The line starts with '[', so the trimmed text is not empty. A lone "[" fails this
            // test, which leaves at least two characters for the substr below.
            if (closed.back() != ']') {
                *error = {number, "a section header must be the whole line, ending in ']'"};
                return false;
            }
            // The previous section must be parsed before header, headerLine and lines are
            // overwritten.
            if (!finish()) return false;
            header = closed.substr(1, closed.size() - 2);
            headerLine = number;
            lines.clear();
            continue;
        }
        if (headerLine == 0) {
            *error = {number, "text before the first section header"};
            return false;
        }
        lines.push_back({number, line});
    }
    // No header follows the last section, so it is finished here.
    return finish();
}

}  // namespace shadertest

// Parsing of [test] lines: their todo/bug/if prefixes and the directives.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "script_parts.h"
#include "text.h"

namespace shadertest {

namespace {

// Takes "(cond)" off the front of `text`, if there is one.
bool takeCondition(std::string_view* text, std::optional<Condition>* condition,
                   std::string* error) {
    if (text->empty() || (*text)[0] != '(') {
        *condition = Condition{};
        return true;
    }
    // The first ')' ends the condition, so a condition cannot hold parentheses of its own. For
    // "(a) draw quad" close is 2, substr(1, 1) passes on "a", and dropping close + 1 characters
    // leaves " draw quad".
    size_t close = text->find(')');
    if (close == std::string_view::npos) {
        *error = "unclosed condition";
        return false;
    }
    // Parsing into a local means that a failed parse changes neither the caller's condition nor
    // the text.
    Condition parsed;
    if (!parseCondition(text->substr(1, close - 1), &parsed, error)) return false;
    *condition = std::move(parsed);
    text->remove_prefix(close + 1);
    return true;
}

// True when `word` ends where `text` ends or is followed by a blank or '('.
bool startsWithWord(std::string_view text, std::string_view word) {
    // substr clamps to the length of the text, so a text shorter than the word compares unequal
    // instead of being read past its end.
    if (text.substr(0, word.size()) != word) return false;
    return text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\t' ||
           text[word.size()] == '(';
}

// Reads the values from words[3] onwards and stores them as raw 32-bit words, one for each value
// of a 32-bit type and two for each 64-bit one. Some words may already have been appended when it
// fails, so the caller has to discard the whole object then.
bool parseUniform(const std::vector<std::string_view>& words, UniformCommand* uniform,
                  std::string* error) {
    int32_t offset = 0;
    // Asking for four words ensures at least one value and keeps words.size() - 3 below from
    // wrapping around.
    if (words.size() < 4 || !parseInt32(words[1], &offset) || offset < 0 || offset > 65536) {
        *error = "expected 'uniform OFFSET TYPE values'";
        return false;
    }
    uniform->offset = offset;
    std::string_view type = words[2];
    struct TypeInfo {
        std::string_view name;
        size_t count;
        char kind;  // f float, i signed, u unsigned, d double, l int64, q uint64
    };
    static constexpr TypeInfo kTypes[] = {
        {"float4", 4, 'f'},  {"float", 1, 'f'},    {"int4", 4, 'i'},
        {"uint4", 4, 'u'},   {"int", 1, 'i'},      {"uint", 1, 'u'},
        {"double2", 2, 'd'}, {"int64_t2", 2, 'l'}, {"uint64_t2", 2, 'q'},
    };
    auto info = std::find_if(std::begin(kTypes), std::end(kTypes),
                             [type](const TypeInfo& t) { return t.name == type; });
    if (info == std::end(kTypes)) {
        *error = "unknown uniform type '" + std::string(type) + "'";
        return false;
    }
    // A vector type may be given fewer values than it holds.
    if (words.size() - 3 > info->count) {
        *error = "a " + std::string(type) + " uniform takes at most " +
                 std::to_string(info->count) + " values";
        return false;
    }
    for (size_t i = 3; i < words.size(); ++i) {
        bool ok = false;
        switch (info->kind) {
            case 'f': {
                float value = 0.0f;
                ok = parseFloat(words[i], &value);
                uniform->words.push_back(floatBits(value));
                break;
            }
            // Signed and unsigned values share a reader because only the bit pattern is kept: -1
            // and 0xffffffff both store 0xffffffff.
            case 'i':
            case 'u': {
                uint32_t value = 0;
                ok = parseUint32(words[i], &value);
                uniform->words.push_back(value);
                break;
            }
            default: {
                uint64_t bits = 0;
                if (info->kind == 'd') {
                    double value = 0.0;
                    ok = parseDouble(words[i], &value);
                    std::memcpy(&bits, &value, sizeof bits);
                } else {
                    // Both 64-bit integer types are read here, since the cast to uint64_t keeps
                    // the bits; -1 becomes two words of 0xffffffff.
                    int64_t value = 0;
                    ok = parseInt64(words[i], &value);
                    bits = static_cast<uint64_t>(value);
                }
                // The low half goes first. The double 1.0 has the bits 0x3ff0000000000000, so it
                // is stored as 0x00000000 and then 0x3ff00000.
                uniform->words.push_back(static_cast<uint32_t>(bits));
                uniform->words.push_back(static_cast<uint32_t>(bits >> 32));
                break;
            }
        }
        if (!ok) {
            *error = "bad value '" + std::string(words[i]) + "' for a " + std::string(type);
            return false;
        }
    }
    return true;
}

// Matches the words that name the primitive, then reads the counts from where those words end.
// `command` is assigned only on success.
bool parseDraw(const std::vector<std::string_view>& words, Command* command, std::string* error) {
    if (words.size() == 2 && words[1] == "quad") {
        *command = DrawQuadCommand{};
        return true;
    }
    DrawCommand draw;
    // Index of the vertex count, just after the primitive's words: 3 for "draw triangle list 6"
    // and 6 for "draw 3 control point patch list 6".
    size_t next = 0;
    if (words.size() >= 4 && words[1] == "triangle" && words[2] == "list") {
        draw.topology = Topology::TriangleList;
        next = 3;
    } else if (words.size() >= 4 && words[1] == "triangle" && words[2] == "strip") {
        draw.topology = Topology::TriangleStrip;
        next = 3;
    } else if (words.size() >= 4 && words[1] == "point" && words[2] == "list") {
        draw.topology = Topology::PointList;
        next = 3;
    } else if (words.size() >= 7 && words[2] == "control" && words[3] == "point" &&
               words[4] == "patch" && words[5] == "list") {
        int32_t points = 0;
        if (!parseInt32(words[1], &points) || points < 1 || points > 32) {
            *error = "bad control point count";
            return false;
        }
        draw.topology = Topology::PatchList;
        draw.controlPoints = points;
        next = 6;
    } else {
        *error = "unknown draw '" + std::string(words.size() > 1 ? words[1] : "") + "'";
        return false;
    }
    int32_t count = 0, instances = 1;
    // Only one or two words may remain. "draw triangle list 6 2" has 5 words, which is next + 2,
    // and gives 6 vertices and 2 instances; without the last word `instances` stays 1. Zero
    // vertices are accepted, zero instances are not.
    if (words.size() < next + 1 || words.size() > next + 2 || !parseInt32(words[next], &count) ||
        count < 0 || count > 65536 ||
        (words.size() == next + 2 && (!parseInt32(words[next + 1], &instances) || instances < 1))) {
        *error = "expected a vertex count and an optional instance count";
        return false;
    }
    draw.vertexCount = count;
    draw.instances = instances;
    *command = draw;
    return true;
}

// Reads "(x, y)", "(l, t, r, b)", "(x)", "(x, y, layer)" or "all".
bool parseRegion(std::string_view* text, Region* region, std::string* error) {
    *text = trim(*text);
    // The coordinates keep their earlier values in this case, so `whole` has to be checked before
    // they are used.
    if (consumePrefix(text, "all")) {
        region->whole = true;
        return true;
    }
    size_t close = text->find(')');
    if (text->empty() || (*text)[0] != '(' || close == std::string_view::npos) {
        *error = "expected a probe region";
        return false;
    }
    // The text is known to start with '(' here, so close is at least 1 and close - 1 cannot wrap
    // around.
    std::vector<std::string_view> parts = splitAt(text->substr(1, close - 1), ',');
    // Leaves the rest of the text for parseExpectation. The views in `parts` stay valid, because
    // only the start of `text` moves and not the characters.
    text->remove_prefix(close + 1);
    int values[4] = {0, 0, 0, 0};
    // splitAt returns at least one piece, so "()" arrives as a single empty piece and is rejected
    // below as a bad coordinate, not by this count.
    if (parts.empty() || parts.size() > 4) {
        *error = "a region has one to four numbers";
        return false;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        int32_t value = 0;
        if (!parseInt32(parts[i], &value) || value < 0 || value > 16384) {
            *error = "bad region coordinate '" + std::string(parts[i]) + "'";
            return false;
        }
        values[i] = value;
    }
    // The right and bottom edges are exclusive, so a single pixel is one wide and one high: "(3,
    // 5)" becomes {3, 5, 4, 6}. A third number is stored as the layer, while four numbers are
    // taken as the edges themselves.
    switch (parts.size()) {
        case 1: *region = {values[0], 0, values[0] + 1, 1, 0, false}; break;
        case 2: *region = {values[0], values[1], values[0] + 1, values[1] + 1, 0, false}; break;
        case 3:
            *region = {values[0], values[1], values[0] + 1, values[1] + 1, values[2], false};
            break;
        default:
            // With exclusive edges, equal ones enclose no pixels, so "(4, 0, 4, 8)" is rejected.
            if (values[2] <= values[0] || values[3] <= values[1]) {
                *error = "an empty probe rectangle";
                return false;
            }
            *region = {values[0], values[1], values[2], values[3], 0, false};
            break;
    }
    return true;
}

// Reads "rgba (r, g, b, a) [ulps]", "f32(x, y) [ulps]", "u32(...)" and the
// other expectations of both generations.
bool parseExpectation(std::string_view text, Expectation* expect, std::string* error) {
    text = trim(text);
    // The first '(' and the first ')' enclose the values; the kind stands before them and an
    // optional ulps count after. In "rgba (1, 0, 0, 1) 2" the kind is "rgba", there are four
    // values and the tail is "2".
    size_t open = text.find('(');
    size_t close = text.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        *error = "expected a probe value such as 'rgba (r, g, b, a)'";
        return false;
    }
    std::string_view name = trim(text.substr(0, open));
    std::vector<std::string_view> values = splitAt(text.substr(open + 1, close - open - 1), ',');
    // Some files end a probe with a stray ';', which the format tolerates.
    std::string_view tail = trim(text.substr(close + 1));
    // Removes one ';' and trims again, so that "2 ;" still reads as the number 2.
    if (!tail.empty() && tail.back() == ';') tail = trim(tail.substr(0, tail.size() - 1));

    struct KindInfo {
        std::string_view name;
        Expectation::Kind kind;
        size_t counts[3];  // the allowed numbers of values; 0 ends the list
        bool ulps;
    };
    static constexpr KindInfo kKinds[] = {
        {"rgba", Expectation::Float, {4, 0, 0}, true},
        {"f32", Expectation::Float, {1, 2, 4}, true},
        {"r", Expectation::Float, {1, 0, 0}, true},
        {"u32", Expectation::Uint, {1, 2, 4}, false},
        {"rgbaui", Expectation::Uint, {4, 0, 0}, false},
        {"rui", Expectation::Uint, {1, 0, 0}, false},
        {"i32", Expectation::Int, {1, 2, 4}, false},
        {"rgbai", Expectation::Int, {4, 0, 0}, false},
        {"ri", Expectation::Int, {1, 0, 0}, false},
        {"f64", Expectation::Double, {1, 2, 0}, true},
        {"rd", Expectation::Double, {1, 0, 0}, true},
        {"u64", Expectation::Uint64, {1, 2, 0}, false},
        {"i64", Expectation::Int64, {1, 2, 0}, false},
    };
    auto info = std::find_if(std::begin(kKinds), std::end(kKinds),
                             [name](const KindInfo& k) { return k.name == name; });
    if (info == std::end(kKinds)) {
        *error = "unknown probe value kind '" + std::string(name) + "'";
        return false;
    }
    // The zero padding in `counts` cannot match, since splitAt yields at least one piece. A single
    // number fails for "rgba", whereas "f32" takes one, two or four.
    if (std::find(std::begin(info->counts), std::end(info->counts), values.size()) ==
        std::end(info->counts)) {
        *error = "wrong number of values for '" + std::string(name) + "'";
        return false;
    }
    expect->kind = info->kind;
    expect->components = static_cast<int>(values.size());
    // Starting empty keeps the words in step with `components`: one word per component, or two for
    // the 64-bit kinds.
    expect->words.clear();
    for (std::string_view value : values) {
        bool ok = false;
        switch (info->kind) {
            case Expectation::Float: {
                float f = 0.0f;
                ok = parseFloat(value, &f);
                // Floats are stored by their bits, so 0.5 becomes 0x3f000000.
                expect->words.push_back(floatBits(f));
                break;
            }
            case Expectation::Uint:
            case Expectation::Int: {
                uint32_t u = 0;
                ok = parseUint32(value, &u);
                expect->words.push_back(u);
                break;
            }
            default: {
                uint64_t bits = 0;
                if (info->kind == Expectation::Double) {
                    double d = 0.0;
                    ok = parseDouble(value, &d);
                    std::memcpy(&bits, &d, sizeof bits);
                } else {
                    int64_t i = 0;
                    ok = parseInt64(value, &i);
                    bits = static_cast<uint64_t>(i);
                }
                // Low half first, the same order that parseUniform uses.
                expect->words.push_back(static_cast<uint32_t>(bits));
                expect->words.push_back(static_cast<uint32_t>(bits >> 32));
                break;
            }
        }
        if (!ok) {
            *error = "bad probe value '" + std::string(value) + "'";
            return false;
        }
    }
    expect->ulps = 0;
    if (!tail.empty()) {
        // A tail is accepted only for the floating-point kinds, where all of it must be one
        // number. After an integer value any tail is an error.
        if (!info->ulps || !parseUint32(tail, &expect->ulps)) {
            *error = "unexpected '" + std::string(tail) + "' after the probe value";
            return false;
        }
    }
    return true;
}

// Takes the probe apart from the front: an optional "rtv N", "uav N" or "dsv", then the region,
// then the expected value. Each step shortens `text` for the next, so their order matters. When no
// resource is named, probe->resource keeps its initial value.
bool parseProbe(std::string_view text, ProbeCommand* probe, std::string* error) {
    text = trim(text);
    std::vector<std::string_view> words = splitWords(text);
    // Returns false without changing anything when the keyword or the slot does not fit, so the
    // next form can be tried. A slot outside 0 to 255 is therefore reported by parseRegion as a
    // missing region.
    auto takeSlot = [&](std::string_view keyword, ProbeCommand::Resource resource) {
        if (words.size() < 2 || words[0] != keyword) return false;
        int32_t slot = 0;
        if (!parseInt32(words[1], &slot) || slot < 0 || slot > 255) return false;
        probe->resource = resource;
        probe->slot = slot;
        // The words are views into the same characters as `text`, so the pointer difference is an
        // offset. For "rtv 1 (3, 5)" it is 5, which leaves " (3, 5)".
        text.remove_prefix(static_cast<size_t>(words[1].data() + words[1].size() - text.data()));
        return true;
    };
    if (!takeSlot("rtv", ProbeCommand::Rtv) && !takeSlot("uav", ProbeCommand::Uav) &&
        consumePrefix(&text, "dsv"))
        probe->resource = ProbeCommand::Dsv;
    if (!parseRegion(&text, &probe->region, error)) return false;
    return parseExpectation(text, &probe->expect, error);
}

bool parseAlphaTest(const std::vector<std::string_view>& words, AlphaTestCommand* alpha,
                    std::string* error) {
    if (words.size() < 4) {
        *error = "expected 'alpha test FUNC reference'";
        return false;
    }
    std::string func;
    // Everything between "alpha test" and the last word is the comparison, so a name of several
    // words is joined with single blanks. The minimum of four words leaves at least one for it.
    for (size_t i = 2; i + 1 < words.size(); ++i) {
        if (!func.empty()) func.push_back(' ');
        func.append(words[i]);
    }
    if (!parseCompareFunc(func, &alpha->func)) {
        *error = "unknown comparison '" + func + "'";
        return false;
    }
    if (!parseFloat(words.back(), &alpha->reference)) {
        *error = "bad alpha reference '" + std::string(words.back()) + "'";
        return false;
    }
    return true;
}

// Directives of the format that this runner recognises but does not carry
// out: the D3D10-class commands and the rest of the fixed-function state.
constexpr std::string_view kUnsupported[] = {
    "clear rtv",  "clear dsv",  "depth-bounds", "depth",      "sample mask", "copy",     "dispatch",
    "clip-plane", "point-size", "point-sprite", "fog-colour", "fog",         "viewport",
};

// Needs trimmed text that is not empty, which parseTest ensures, or words[0] would not exist. Each
// failing path must set `error`, because parseTest ignores the result and looks at the message
// alone.
bool parseDirective(std::string_view text, Command* command, std::string* error) {
    std::vector<std::string_view> words = splitWords(text);
    if (words[0] == "uniform") {
        UniformCommand uniform;
        if (!parseUniform(words, &uniform, error)) return false;
        *command = std::move(uniform);
        return true;
    }
    if (words[0] == "draw") return parseDraw(words, command, error);
    // Tests the text and not words[0], because "probe(1, 2)" has no blank after the keyword and
    // its first word is "probe(1,". The substr(5) skips "probe".
    if (startsWithWord(text, "probe")) {
        ProbeCommand probe;
        if (!parseProbe(text.substr(5), &probe, error)) return false;
        *command = std::move(probe);
        return true;
    }
    if (words.size() >= 2 && words[0] == "alpha" && words[1] == "test") {
        AlphaTestCommand alpha;
        if (!parseAlphaTest(words, &alpha, error)) return false;
        *command = alpha;
        return true;
    }
    if (words.size() == 3 && words[0] == "shade" && words[1] == "mode") {
        *command = ShadeModeCommand{words[2] == "flat"};
        return true;
    }
    for (std::string_view name : kUnsupported) {
        // Matching whole words keeps "depth" from claiming "depth-bounds" and "fog" from claiming
        // "fog-colour", so the order of the table does not matter.
        if (startsWithWord(text, name)) {
            *command = UnsupportedCommand{std::string(name)};
            // This counts as success, so a section with such a directive still parses, and the
            // command records which one it was.
            return true;
        }
    }
    *error = "unknown test directive '" + std::string(words[0]) + "'";
    return false;
}

}  // namespace

// Strips the prefixes from each line and hands the rest to parseDirective. It stops at the first
// bad line, and the lines parsed before it stay in `section`.
bool parseTest(const std::vector<SourceLine>& lines, TestSection* section, ParseError* error) {
    for (const SourceLine& source : lines) {
        TestLine line;
        line.line = source.number;
        std::string_view text = source.text;
        // Serves as both error text and failure flag: the line is good as long as this stays
        // empty.
        std::string message;
        // The prefixes come in any order, each at most once in practice.
        for (;;) {
            text = trim(text);
            if (startsWithWord(text, "todo")) {
                text.remove_prefix(4);
                if (!takeCondition(&text, &line.todo, &message)) break;
            } else if (startsWithWord(text, "bug")) {
                text.remove_prefix(3);
                if (!takeCondition(&text, &line.bug, &message)) break;
            } else if (text.substr(0, 3) == "if(") {
                // Drops only "if" and leaves the '(' for takeCondition, which sets `condition`
                // whenever it succeeds, so the dereference below has a value.
                text.remove_prefix(2);
                std::optional<Condition> condition;
                if (!takeCondition(&text, &condition, &message)) break;
                line.ifConditions.push_back(std::move(*condition));
            } else {
                break;
            }
        }
        // Caught before parseDirective, which could not find a first word in an empty text.
        if (message.empty() && text.empty()) message = "a prefix without a directive";
        if (message.empty()) parseDirective(text, &line.command, &message);
        if (!message.empty()) {
            *error = {source.number, message};
            return false;
        }
        section->lines.push_back(std::move(line));
    }
    return true;
}

}  // namespace shadertest

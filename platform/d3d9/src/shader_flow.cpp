// Static flow control: checking a program's flow structure and expanding it
// into the straight line one draw's constants select.
#include "shader_flow.h"

#include <stdio.h>

#include <algorithm>

#include "d3d9/src/shader_program.h"
#include "shadercode/tokens.h"

namespace swd3d {

namespace {


// One instruction as the reader lists it. pos points into the token stream, while match and elseAt
// are indices into the instruction list. An else always follows its if, so index 0 is free to mean
// that there is none.
struct Ins {
    uint32_t op;
    size_t pos;     // the instruction token
    size_t length;  // parameter tokens
    size_t match = 0;      // rep/loop: its end; if: its endif; else: its endif
    size_t elseAt = 0;     // if: its else, or 0
};

// Tells which opcodes send a program through the flow reader. The dynamic ones (ifc, break and its
// variants) count too, so that Reader::nested gets to reject them with a message of their own.
bool isFlow(uint32_t op) {
    switch (op) {
    case sm::OP_REP: case sm::OP_ENDREP: case sm::OP_LOOP: case sm::OP_ENDLOOP: case sm::OP_IF:
    case sm::OP_ELSE: case sm::OP_ENDIF: case sm::OP_CALL: case sm::OP_CALLNZ: case sm::OP_RET:
    case sm::OP_LABEL: case sm::OP_DEFI: case sm::OP_DEFB: case sm::OP_IFC: case sm::OP_BREAK:
    case sm::OP_BREAKC: case sm::OP_BREAKP:
        return true;
    default:
        return false;
    }
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Checks the flow structure in one recursive pass. read lists the instructions, and nested then
// walks the list, linking each block to its closer and collecting the i# and b# registers that are
// used or defined.
class Reader {
public:
    Reader(FlowProgram& p, std::string* error) : p_(p), error_(error) {}

    // The format must take exactly one size_t, the token position. It returns false so that a
    // check can fail and leave in one statement, and a null error pointer drops the text.
    bool fail(const char* format, size_t at) {
        char text[160];
        snprintf(text, sizeof text, format, at);
        if (error_) *error_ = text;
        return false;
    }

    // Lists the instructions and matches the blocks.
    bool read(std::vector<Ins>& list, size_t* mainEnd, size_t labels[kLabels]) {
        // The stream must end with its end token, as readFlowProgram stores it. Token 0 is the
        // version, so the walk starts at 1.
        const std::vector<uint32_t>& t = p_.tokens;
        size_t pos = 1;
        while (pos < t.size() && t[pos] != sm::END_TOKEN) {
            uint32_t op = sm::opcodeOf(t[pos]);
            if (op == sm::OP_COMMENT) {
                pos += 1 + sm::commentLengthOf(t[pos]);
                continue;
            }
            Ins in{op, pos, sm::lengthOf(t[pos])};
            // The last parameter has to lie before the end token. With 10 tokens the end is at 9:
            // an instruction at 6 with two parameters reaches exactly 9 and passes, one with three
            // would take in the end token and fails.
            if (pos + 1 + in.length > t.size() - 1) return fail("instruction at token %zu is truncated", pos);
            list.push_back(in);
            pos += 1 + in.length;
        }
        // Zero marks a label that is not defined. A body's first index can't be zero, because its
        // label instruction comes before it.
        for (size_t k = 0; k < kLabels; ++k) labels[k] = 0;
        // The main program, then subroutines: label, body, ret.
        size_t at = 0;
        // Afterwards `at` is just past the main program's ret, or at the end of the list if there
        // was none, in which case no subroutines follow.
        if (!block(list, at, mainEnd, true)) return false;
        while (at < list.size()) {
            const Ins& label = list[at];
            if (label.op != sm::OP_LABEL) return fail("instruction at token %zu follows the program's ret", label.pos);
            // Reading this before the length check stays in bounds: even a label without
            // parameters is followed by at least the end token.
            uint32_t reg = t[label.pos + 1];
            uint32_t n = sm::registerNumberOf(reg);
            if (label.length != 1 || sm::registerTypeOf(reg) != sm::REG_LABEL || n >= kLabels)
                return fail("label at token %zu names no label register l0-l15", label.pos);
            if (labels[n]) return fail("label at token %zu is defined twice", label.pos);
            // The label maps to the instruction after it, so the expander can start on the body
            // directly.
            labels[n] = at + 1;
            ++at;
            size_t end;
            if (!block(list, at, &end, false)) return false;
            if (end >= list.size()) return fail("subroutine at token %zu has no ret", label.pos);
            at = end + 1;
        }
        // Calls are checked only once every label is known, because a subroutine stands after the
        // main program that calls it.
        for (const Ins& in : list) {
            if (in.op != sm::OP_CALL && in.op != sm::OP_CALLNZ) continue;
            uint32_t n = sm::registerNumberOf(t[in.pos + 1]);
            if (n >= kLabels || !labels[n]) return fail("call at token %zu names a label that is not defined", in.pos);
        }
        return true;
    }

    // Reads the instructions of a block from `at`; at the top level (main or
    // a subroutine) it ends at ret or, for main, the end; *end is the index
    // of what ended it.
    bool block(std::vector<Ins>& list, size_t& at, size_t* end, bool main) {
        return nested(list, at, end, main ? 1 : 2, 0);
    }

    // kind: 1 main, 2 subroutine, 3 rep, 4 loop, 5 if, 6 else.
    bool nested(std::vector<Ins>& list, size_t& at, size_t* end, int kind, size_t opener) {
        const std::vector<uint32_t>& t = p_.tokens;
        while (at < list.size()) {
            Ins& in = list[at];
            size_t here = at++;
            auto param = [&](size_t k) { return t[in.pos + 1 + k]; };
            // The length has to be checked before param is used, or param could read the tokens of
            // the next instruction.
            auto needs = [&](size_t n) { return in.length == n; };
            switch (in.op) {
            case sm::OP_RET:
                if (!needs(0)) return fail("ret at token %zu has parameters", in.pos);
                // A ret may only stand at the top level of main or a subroutine. The expander
                // depends on this when it takes the first ret after a label as the end of the
                // body.
                if (kind > 2) return fail("ret at token %zu is inside a block", in.pos);
                *end = here;
                return true;
            case sm::OP_LABEL:
                return fail("label at token %zu is not after a ret", in.pos);
            case sm::OP_REP:
            case sm::OP_LOOP: {
                bool loop = in.op == sm::OP_LOOP;
                if (!needs(loop ? 2 : 1)) return fail("rep or loop at token %zu has the wrong parameters", in.pos);
                uint32_t counter = param(loop ? 1 : 0);
                if (loop && sm::registerTypeOf(param(0)) != sm::REG_LOOP)
                    return fail("loop at token %zu does not name aL", in.pos);
                if (sm::registerTypeOf(counter) != sm::REG_CONSTINT || sm::registerNumberOf(counter) >= kIntConstants)
                    return fail("rep or loop at token %zu does not read an integer constant i0-i15", in.pos);
                // Named registers are gathered as bits and compared with the defined ones after
                // the whole program is read, so it doesn't matter where a defi stands.
                intsNamed_ |= 1u << sm::registerNumberOf(counter);
                // The count runs over the whole program, subroutines included. Openers, else and
                // calls add to it, closers do not: an if with an else and endif costs two.
                if (++flowCount_ > kMaxFlowInstructions) return fail("flow instruction at token %zu is past the 16 allowed", in.pos);
                size_t close;
                if (!nested(list, at, &close, loop ? 4 : 3, here)) return false;
                list[here].match = close;
                break;
            }
            case sm::OP_ENDREP:
            case sm::OP_ENDLOOP:
                if (!needs(0)) return fail("endrep or endloop at token %zu has parameters", in.pos);
                if (kind != (in.op == sm::OP_ENDREP ? 3 : 4))
                    return fail("endrep or endloop at token %zu closes no rep or loop", in.pos);
                *end = here;
                return true;
            case sm::OP_IF: {
                if (!needs(1)) return fail("if at token %zu has the wrong parameters", in.pos);
                uint32_t b = param(0);
                if (sm::registerTypeOf(b) != sm::REG_CONSTBOOL || sm::registerNumberOf(b) >= kBoolConstants)
                    return fail("if at token %zu does not read a boolean constant b0-b15", in.pos);
                boolsNamed_ |= 1u << sm::registerNumberOf(b);
                if (++flowCount_ > kMaxFlowInstructions) return fail("flow instruction at token %zu is past the 16 allowed", in.pos);
                size_t close;
                if (!nested(list, at, &close, 5, here)) return false;
                // The then branch ends at either else or endif. After an else, the second part is
                // read as kind 6, which accepts only endif, so a second else is refused. The if's
                // match is the endif in both cases.
                if (list[close].op == sm::OP_ELSE) {
                    list[here].elseAt = close;
                    size_t endif;
                    if (!nested(list, at, &endif, 6, close)) return false;
                    list[close].match = endif;
                    close = endif;
                }
                list[here].match = close;
                break;
            }
            case sm::OP_ELSE:
                if (!needs(0)) return fail("else at token %zu has parameters", in.pos);
                if (kind != 5) return fail("else at token %zu belongs to no if", in.pos);
                if (++flowCount_ > kMaxFlowInstructions) return fail("flow instruction at token %zu is past the 16 allowed", in.pos);
                *end = here;
                return true;
            case sm::OP_ENDIF:
                if (!needs(0)) return fail("endif at token %zu has parameters", in.pos);
                if (kind != 5 && kind != 6) return fail("endif at token %zu closes no if", in.pos);
                *end = here;
                return true;
            case sm::OP_CALL:
            case sm::OP_CALLNZ: {
                bool nz = in.op == sm::OP_CALLNZ;
                // Only the form is checked here. Whether the label exists is settled in read, when
                // all labels have been collected.
                if (!needs(nz ? 2 : 1) || sm::registerTypeOf(param(0)) != sm::REG_LABEL)
                    return fail("call at token %zu does not name a label", in.pos);
                if (nz) {
                    uint32_t b = param(1);
                    if (sm::registerTypeOf(b) != sm::REG_CONSTBOOL || sm::registerNumberOf(b) >= kBoolConstants)
                        return fail("callnz at token %zu does not read a boolean constant b0-b15", in.pos);
                    boolsNamed_ |= 1u << sm::registerNumberOf(b);
                }
                if (++flowCount_ > kMaxFlowInstructions) return fail("flow instruction at token %zu is past the 16 allowed", in.pos);
                break;
            }
            case sm::OP_DEFI:
            case sm::OP_DEFB: {
                bool isInt = in.op == sm::OP_DEFI;
                // Definitions are accepted at the top level of main only, so none depends on a
                // branch or a loop count, and the expander can apply them all before it starts.
                if (kind != 1) return fail("defi or defb at token %zu is inside a block or subroutine", in.pos);
                // A definition without parameters has no register token to look at. The zero
                // stands in until the length check below rejects it.
                uint32_t d = in.length ? param(0) : 0;
                if (!needs(isInt ? 5 : 2) ||
                    sm::registerTypeOf(d) != (isInt ? sm::REG_CONSTINT : sm::REG_CONSTBOOL) ||
                    sm::registerNumberOf(d) >= uint32_t(isInt ? kIntConstants : kBoolConstants))
                    return fail("defi or defb at token %zu has the wrong parameters", in.pos);
                (isInt ? intsDefined_ : boolsDefined_) |= 1u << sm::registerNumberOf(d);
                break;
            }
            case sm::OP_IFC:
            case sm::OP_BREAK:
            case sm::OP_BREAKC:
            case sm::OP_BREAKP:
                return fail("dynamic flow control at token %zu needs vs_2_x", in.pos);
            default:
                break;
            }
        }
        // Only the main program may run to the end of the list without a closer. Reaching it in
        // any other kind means that the block was left open.
        if (kind != 1) return fail("block opened at token %zu is not closed", list.empty() ? 0 : list[opener].pos);
        *end = list.size();
        return true;
    }

    // Bit n stands for register n. These are public because structure() reads them after read()
    // has succeeded.
    uint32_t intsNamed_ = 0, boolsNamed_ = 0, intsDefined_ = 0, boolsDefined_ = 0;

private:
    FlowProgram& p_;
    std::string* error_;
    int flowCount_ = 0;
};

// Walks the checked instruction list and writes the straight-line program. run applies the
// definitions and starts range, which follows blocks and calls by recursion and hands ordinary
// instructions to copy. It relies on the matches and labels that Reader set, and a failure ends
// the whole expansion, so the depth counters are not unwound then.
class Expander {
public:
    // The constants are taken by value because run overwrites them with the program's own
    // definitions. The token program, list and labels are held by reference or pointer and must
    // outlive the expander.
    Expander(const FlowProgram& p, const std::vector<Ins>& list, const size_t* labels, FlowConstants c, bool every,
             std::string* error)
        : p_(p), list_(list), labels_(labels), c_(c), every_(every), error_(error) {}

    bool fail(const char* format, size_t at) {
        char text[160];
        snprintf(text, sizeof text, format, at);
        if (error_) *error_ = text;
        return false;
    }

    bool run(size_t mainEnd, std::vector<uint32_t>& out) {
        out_ = &out;
        out.clear();
        out.push_back(p_.tokens[0]);
        const std::vector<uint32_t>& t = p_.tokens;
        // The program's own definitions take the place of the draw's constants.
        for (const Ins& in : list_) {
            if (in.op == sm::OP_DEFI) {
                uint32_t n = sm::registerNumberOf(t[in.pos + 1]);
                for (int k = 0; k < 4; ++k) c_.ints[n][k] = int(int32_t(t[in.pos + 2 + size_t(k)]));
            } else if (in.op == sm::OP_DEFB) {
                c_.bools[sm::registerNumberOf(t[in.pos + 1])] = t[in.pos + 2] != 0;
            }
        }
        bool ok = range(0, mainEnd);
        out.push_back(sm::END_TOKEN);
        return ok;
    }

private:
    // Expands the instructions from begin up to, but not including, end. A block's closer is left
    // out of its body's range, and the index then jumps to that closer so that the loop's
    // increment moves past it.
    bool range(size_t begin, size_t end) {
        const std::vector<uint32_t>& t = p_.tokens;
        for (size_t at = begin; at < end; ++at) {
            const Ins& in = list_[at];
            switch (in.op) {
            case sm::OP_REP:
            case sm::OP_LOOP: {
                bool loop = in.op == sm::OP_LOOP;
                const int* i = c_.ints[sm::registerNumberOf(t[in.pos + (loop ? 2 : 1)])];
                // The integer constant holds count, start and step. With (3, 10, 2) the body is
                // copied three times with aL at 10, 12 and 14, so a read of c5 through aL becomes
                // c15, c17 and c19. A count of zero or less copies nothing.
                int count = clampInt(i[0], 0, 255), start = clampInt(i[1], 0, 255), step = clampInt(i[2], -128, 127);
                // One pass even for a zero count, so that the body's contents get checked.
                if (every_) count = 1;
                // Depth follows the path taken, not the text: a loop in a subroutine that is
                // called from inside a loop counts as nested.
                if (++loopDepth_ > kMaxLoopNesting) return fail("rep or loop at token %zu nests too deeply", in.pos);
                // Once the instruction limit is reached copy adds nothing more, so the remaining
                // passes are skipped.
                for (int k = 0; k < count && !full_; ++k) {
                    // Only loop sets aL. A rep leaves the stack alone, so aL is not readable in a
                    // rep that stands outside any loop.
                    if (loop) aL_.push_back(start + k * step);
                    bool ok = range(at + 1, in.match);
                    if (loop) aL_.pop_back();
                    if (!ok) return false;
                }
                --loopDepth_;
                at = in.match;
                break;
            }
            case sm::OP_IF: {
                bool taken = c_.bools[sm::registerNumberOf(t[in.pos + 1])] != 0;
                // The then branch stops at the else when there is one, otherwise at the endif.
                size_t thenEnd = in.elseAt ? in.elseAt : in.match;
                if ((taken || every_) && !range(at + 1, thenEnd)) return false;
                if ((!taken || every_) && in.elseAt && !range(in.elseAt + 1, in.match)) return false;
                at = in.match;
                break;
            }
            case sm::OP_CALL:
            case sm::OP_CALLNZ: {
                if (in.op == sm::OP_CALLNZ && !every_ && !c_.bools[sm::registerNumberOf(t[in.pos + 2])]) break;
                // This limit is also what ends a subroutine that calls itself, directly or through
                // another.
                if (++callDepth_ > kMaxCallNesting) return fail("call at token %zu nests too deeply", in.pos);
                size_t first = labels_[sm::registerNumberOf(t[in.pos + 1])];
                // The scan needs no bound, since Reader has made sure that each subroutine has a
                // ret and that no ret stands inside a block.
                size_t last = first;
                while (list_[last].op != sm::OP_RET) ++last;
                if (!range(first, last)) return false;
                --callDepth_;
                break;
            }
            // These leave nothing in the output: the definitions were applied in run, and the
            // structure is already resolved into the order of the copies.
            case sm::OP_ENDREP: case sm::OP_ENDLOOP: case sm::OP_ELSE: case sm::OP_ENDIF: case sm::OP_DEFI:
            case sm::OP_DEFB: case sm::OP_LABEL: case sm::OP_RET:
                break;
            default:
                if (!copy(in)) return false;
                break;
            }
        }
        return true;
    }

    // Copies an instruction, constants read through aL turned into the
    // constants they reach.
    bool copy(const Ins& in) {
        if (full_) return true;
        const std::vector<uint32_t>& t = p_.tokens;
        // Declarations and float definitions are not executed, so they don't count towards the
        // limit. Going over it is not an error: the output just stops growing, and run still
        // closes it with an end token.
        if (in.op != sm::OP_DCL && in.op != sm::OP_DEF && ++executed_ > kMaxExecutedInstructions) {
            full_ = true;
            return true;
        }
        std::vector<uint32_t>& out = *out_;
        size_t token = out.size();
        out.push_back(t[in.pos]);
        size_t kept = 0;
        for (size_t k = 0; k < in.length; ++k) {
            uint32_t v = t[in.pos + 1 + k];
            // After its register, def carries raw float values whose bits could look like a
            // relative register token, so those are copied untouched.
            bool param = in.op != sm::OP_DEF || k == 0;
            // A relative operand is followed by a token naming its address register. Only aL is
            // resolved here; any other address register keeps both tokens and stays relative in
            // the output.
            if (param && in.op != sm::OP_DCL && sm::isRelative(v) && k + 1 < in.length &&
                sm::registerTypeOf(t[in.pos + 2 + k]) == sm::REG_LOOP) {
                if (aL_.empty()) return fail("aL is read outside a loop at token %zu", in.pos);
                if (sm::registerTypeOf(v) != sm::REG_CONST) return fail("aL addresses a register other than a constant at token %zu", in.pos);
                // A constant past the file reads its last register.
                int n = clampInt(int(sm::registerNumberOf(v)) + aL_.back(), 0, kVertexConstants - 1);
                // Clears the register number and the relative flag and puts in the resolved
                // number. Swizzle and modifier bits are kept.
                out.push_back((v & ~(0x7FFu | 1u << 13)) | uint32_t(n));
                ++k;  // the address token goes
                ++kept;
                continue;
            }
            out.push_back(v);
            ++kept;
        }
        // The length field has to match the tokens written, or readers of the output would lose
        // their place. A mov with a destination, a constant and its aL token has length 3 and
        // leaves with 2.
        out[token] = (out[token] & ~(0xFu << 24)) | uint32_t(kept & 0xF) << 24;
        return true;
    }

    const FlowProgram& p_;
    const std::vector<Ins>& list_;
    const size_t* labels_;
    FlowConstants c_;
    bool every_;
    std::string* error_;
    std::vector<uint32_t>* out_ = nullptr;
    // The values of aL for the loops being expanded, innermost last. It is empty outside loops,
    // which is how copy detects a misplaced read.
    std::vector<int> aL_;
    int loopDepth_ = 0, callDepth_ = 0;
    size_t executed_ = 0;
    bool full_ = false;
};

// Used both when a program is created and for each expansion, as FlowProgram keeps no instruction
// list. The masks get only what the draw must supply: a program that names i0 and i1 and defines
// i1 yields bit 0 alone. Either mask pointer may be null.
bool structure(const FlowProgram& p, std::vector<Ins>& list, size_t* mainEnd, size_t labels[kLabels],
               std::string* error, uint32_t* intsRead, uint32_t* boolsRead) {
    FlowProgram copy = p;
    Reader r(copy, error);
    if (!r.read(list, mainEnd, labels)) return false;
    if (intsRead) *intsRead = r.intsNamed_ & ~r.intsDefined_;
    if (boolsRead) *boolsRead = r.boolsNamed_ & ~r.boolsDefined_;
    return true;
}

}  // namespace

// Success with hasFlow false and no tokens means that there is nothing to expand and the original
// stream can be translated as it is. On failure *program may already be partly filled.
bool readFlowProgram(const uint32_t* tokens, size_t maxTokens, FlowProgram* program, std::string* error) {
    *program = FlowProgram();
    if (!tokens || maxTokens < 2) {
        if (error) *error = "no program";
        return false;
    }
    // The stream up to its end token; instructions are read by their length
    // fields, which 1.x streams do not have: those have no flow control.
    uint32_t version = tokens[0];
    uint32_t major = (version >> 8) & 0xFF;
    size_t pos = 1;
    bool flow = false;
    while (pos < maxTokens && tokens[pos] != sm::END_TOKEN) {
        uint32_t op = sm::opcodeOf(tokens[pos]);
        if (op == sm::OP_COMMENT) {
            pos += 1 + sm::commentLengthOf(tokens[pos]);
            continue;
        }
        if (major < 2) return true;  // nothing to do: the translator reads it
        if (isFlow(op)) flow = true;
        // aL, i#, b# and labels are read by flow instructions and through aL.
        size_t length = sm::lengthOf(tokens[pos]);
        // The parameters of def and dcl are skipped because some are float values or usage bits,
        // not registers, and could pass for one of the types below.
        if (op != sm::OP_DEF && op != sm::OP_DCL)
            for (size_t k = 1; k <= length && pos + k < maxTokens; ++k) {
                uint32_t type = sm::registerTypeOf(tokens[pos + k]);
                if (type == sm::REG_LOOP || type == sm::REG_CONSTINT || type == sm::REG_CONSTBOOL ||
                    type == sm::REG_LABEL)
                    flow = true;
            }
        pos += 1 + length;
    }
    if (pos >= maxTokens) return true;  // the translator reports the missing end
    if (!flow) return true;
    // A high word of 0xFFFE marks a vertex program. Anything else that uses flow control is
    // refused here.
    if ((version >> 16) != 0xFFFEu) {
        if (error) *error = "flow control in a pixel program of this version";
        return false;
    }
    // The end token is copied too, because Reader::read measures truncation against it.
    program->tokens.assign(tokens, tokens + pos + 1);
    program->hasFlow = true;
    std::vector<Ins> list;
    size_t mainEnd = 0, labels[kLabels];
    if (!structure(*program, list, &mainEnd, labels, error, &program->intsRead, &program->boolsRead)) return false;
    // Every path once: nesting through calls and aL outside loops show there.
    std::vector<uint32_t> out;
    // The constants can all be zero, since this pass visits both branches, every call and each
    // loop body once whatever they hold. Its output is discarded and only the result counts.
    Expander e(*program, list, labels, FlowConstants(), true, error);
    return e.run(mainEnd, out);
}

void setProgramTokens(ShaderProgram& program, const std::vector<uint32_t>& tokens) { program.tokens = tokens; }

// The program must come from readFlowProgram with hasFlow set, because run copies the version from
// tokens[0] and a program without flow has no tokens. If the structure can't be read the result is
// empty, without even a version token.
std::vector<uint32_t> expandFlow(const FlowProgram& program, const FlowConstants& constants, bool everyPath) {
    std::vector<Ins> list;
    size_t mainEnd = 0, labels[kLabels];
    std::vector<uint32_t> out;
    if (!structure(program, list, &mainEnd, labels, nullptr, nullptr, nullptr)) return out;
    Expander e(program, list, labels, constants, everyPath, nullptr);
    e.run(mainEnd, out);
    return out;
}

}  // namespace swd3d

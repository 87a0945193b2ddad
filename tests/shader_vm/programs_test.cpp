// Whole programs: constants and their definitions, relative addressing,
// matrices, registers shared between operands, and texkill.
#include <math.h>
#include <string.h>

#include <iterator>

#include <gtest/gtest.h>

#include "assembler.h"
#include "d3d9/src/shader_program.h"

using namespace shadertest;

namespace {

// Small token programs are assembled, translated and run over all lanes, and their results are
// checked in one of two ways: against values worked out by hand, or against a second translation
// of the same tokens whose steps buildSteps has rebuilt without specialisation. The second way
// needs two translations, since the rebuild changes the program it is given. Some tests also look
// through the steps to see that the expected shortcut was taken. Vertex programs run through
// VertexRun, which keeps its state between runs. This constant is the bit that marks a source
// token as relatively addressed.
constexpr uint32_t kRelative = 1u << 13;

// The failure is recorded but does not end the test, and the null pointer goes back to the caller.
// A caller that has to carry on checks it, as the random test does.
swd3d::ShaderProgramPtr mustTranslate(const std::vector<uint32_t>& tokens) {
    std::string error;
    auto program = translate(tokens, &error);
    EXPECT_TRUE(program) << error;
    return program;
}

// Runs a pixel program with and without its specialised steps over texture
// coordinates that cycle through `values` (texture t starts `stride` * t
// further on) and expects the same colour to the bit, NaNs as NaNs.
void expectSameAsGeneralPath(const std::vector<uint32_t>& tokens, const swd3d::ShaderProgram& fast,
                             const std::vector<float>& values, int stride) {
    // Translated again rather than copied from fast, because the rebuild on the next line would
    // change the caller's program.
    auto general = mustTranslate(tokens);
    swd3d::buildSteps(*general, false);
    swd3d::PixelInputs in{};
    const size_t n = values.size();
    // The index wraps around, so values must not be empty. With 11 values and a stride of 5, lane
    // 7 of t2.w takes 7 + 9 + 10 = 26, which is entry 4. The shifts pair each special value with
    // different partners from one register to the next.
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < swd3d::kLanes; ++l) in.texcoord[t].v[k][l] = values[(l + 3 * k + stride * t) % n];
    float constants[swd3d::kPixelConstants][4] = {};
    swd3d::PixelOutputs x{}, y{};
    // No samplers are passed, so the programs given here must not sample. The constants are zero
    // apart from those the program defines, and of the outputs oC0 alone is compared.
    swd3d::runPixelProgram(fast, constants, nullptr, in, &x, 0xFF);
    swd3d::runPixelProgram(*general, constants, nullptr, in, &y, 0xFF);
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < swd3d::kLanes; ++l) {
            float p = x.color[0].v[k][l], q = y.color[0].v[k][l];
            EXPECT_TRUE((isnan(p) && isnan(q)) || memcmp(&p, &q, 4) == 0)
                << "component " << k << " lane " << l << ": " << p << " against " << q;
        }
}

// Holds the registers around a vertex program. All start at zero, and run clears nothing, so a
// test can put marks in out beforehand or run two programs one after the other on the same object.
struct VertexRun {
    float constants[swd3d::kVertexConstants][4] = {};
    swd3d::Lanes4 inputs[swd3d::kMaxVertexInputs] = {};
    swd3d::VertexOutputs out{};

    // Inputs are stored by component and then by lane, so one vertex is spread over four rows at
    // the same lane.
    void setInput(int reg, int lane, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        for (int c = 0; c < 4; ++c) inputs[reg].v[c][lane] = v[c];
    }
    // Runs every lane, so lanes a test did not set are computed from zeros.
    void run(const swd3d::ShaderProgram& program) {
        swd3d::runVertexProgram(program, constants, inputs, &out, swd3d::kLanes);
    }
};

TEST(Programs, DefOverridesTheCallersConstant) {
    // The def stands after the add that reads c3, and still has to apply to it.
    auto program = mustTranslate(Assembler(false, 1, 1)
                                     .op(OP_ADD, {dst(REG_TEXCRDOUT, 0), src(REG_CONST, 3), src(REG_CONST, 4)})
                                     .def(3, 1, 2, 3, 4)
                                     .end());
    VertexRun r;
    // With the def in force x is 1 + 10 = 11 and w is 4 + 40 = 44. Had the caller's 100 been used,
    // x would be 110.
    for (int c = 0; c < 4; ++c) {
        r.constants[3][c] = 100;
        r.constants[4][c] = float(10 * (c + 1));
    }
    r.run(*program);
    for (int l = 0; l < swd3d::kLanes; ++l) {
        EXPECT_EQ(r.out.texcoord[0].v[0][l], 11);
        EXPECT_EQ(r.out.texcoord[0].v[3][l], 44);
    }
}

TEST(Programs, RelativeAddressingReadsPerLaneAndZeroOutsideTheFile) {
    // vs_1_1: mov a0.x rounds to nearest; c[a0.x + 2] with no address token.
    auto vs11 = Assembler(false, 1, 1)
                    .dclInput(0)
                    .op(OP_MOV, {dst(REG_ADDR, 0, 0x1), src(REG_INPUT, 0, replicate(0))})
                    .op(OP_MOV, {dst(REG_TEXCRDOUT, 0), src(REG_CONST, 2) | kRelative})
                    .def(7, -1, -2, -3, -4)
                    .end();
    // vs_2_0: mova, and the address token selects a0.x.
    auto vs20 = Assembler(false, 2, 0)
                    .dclInput(0)
                    .op(OP_MOVA, {dst(REG_ADDR, 0, 0x1), src(REG_INPUT, 0, replicate(0))})
                    .op(OP_MOV, {dst(REG_TEXCRDOUT, 0), src(REG_CONST, 2) | kRelative,
                                 src(REG_ADDR, 0, replicate(0))})
                    .def(7, -1, -2, -3, -4)
                    .end();
    // Per lane: the a0 value and the constant it should reach (-1: outside).
    const float address[swd3d::kLanes] = {0, 1.4f, 1.6f, -2, -3, 253, 254, 5};
    // The index is the rounded address plus 2: 1.4 gives 3 and 1.6 gives 4, which truncation would
    // not. -3 falls one below the file, 254 one past its last constant 255, and 5 lands on the
    // defined c7.
    const int expected[swd3d::kLanes] = {2, 3, 4, 0, -1, 255, -1, 7};
    // The same table serves both versions, as the two programs differ just in how they load and
    // name the address register.
    for (const auto& tokens : {vs11, vs20}) {
        auto program = mustTranslate(tokens);
        VertexRun r;
        // Each component gets a value of its own, such as 31 for c3.y, so that a wrong row or
        // column shows. c7 is filled as well, to check that the def also wins when it is reached
        // through an address.
        for (int i = 0; i < swd3d::kVertexConstants; ++i)
            for (int c = 0; c < 4; ++c) r.constants[i][c] = float(i * 10 + c);
        for (int l = 0; l < swd3d::kLanes; ++l) r.setInput(0, l, address[l], 0, 0, 0);
        r.run(*program);
        for (int l = 0; l < swd3d::kLanes; ++l) {
            for (int c = 0; c < 4; ++c) {
                // Index 7 expects the definition's -1 to -4, a negative index 0, and the others
                // what the loop above stored.
                float want = expected[l] < 0 ? 0.0f : expected[l] == 7 ? -(c + 1.0f)
                                                                       : float(expected[l] * 10 + c);
                EXPECT_EQ(r.out.texcoord[0].v[c][l], want) << "lane " << l << " component " << c;
            }
        }
    }
}

TEST(Programs, MatrixInstructionsAreDotProductsWithConsecutiveRows) {
    // rows is how many components of the destination the instruction writes. four says whether the
    // input's w takes part.
    struct Matrix {
        uint32_t opcode;
        int rows;
        bool four;  // dp4 rather than dp3
    };
    const Matrix matrices[] = {{OP_M4x4, 4, true}, {OP_M4x3, 3, true}, {OP_M3x4, 4, false},
                               {OP_M3x3, 3, false}, {OP_M3x2, 2, false}};
    for (const Matrix& m : matrices) {
        SCOPED_TRACE(m.opcode);
        auto program = mustTranslate(Assembler(false, 1, 1)
                                         .dclInput(0)
                                         .op(m.opcode, {dst(REG_TEXCRDOUT, 1), src(REG_INPUT, 0), src(REG_CONST, 4)})
                                         .end());
        VertexRun r;
        // The rows hold 1 to 16 in order, so no two rows give the same product.
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) r.constants[4 + row][c] = float(row * 4 + c + 1);
        // w is the lane number, so a dp3 that wrongly took w in would differ in all lanes but the
        // first.
        for (int l = 0; l < swd3d::kLanes; ++l) r.setInput(0, l, 1, 2, 3, float(l));
        for (int l = 0; l < swd3d::kLanes; ++l)
            for (int c = 0; c < 4; ++c) r.out.texcoord[1].v[c][l] = 99;  // unwritten rows keep this
        r.run(*program);
        for (int l = 0; l < swd3d::kLanes; ++l) {
            for (int row = 0; row < 4; ++row) {
                const float* k = r.constants[4 + row];
                // Row 0 gives 1 + 4 + 9 = 14, and in lane 2 a dp4 adds 4 * 2 for 22. These small
                // whole numbers are exact in float, so plain equality holds. Rows past the
                // instruction's count must still hold 99, although the destination token names all
                // four components.
                float want = k[0] * 1 + k[1] * 2 + k[2] * 3 + (m.four ? k[3] * float(l) : 0.0f);
                EXPECT_EQ(r.out.texcoord[1].v[row][l], row < m.rows ? want : 99.0f)
                    << "lane " << l << " row " << row;
            }
        }
    }
}

// The depth pre-pass and the shadow pass transform the same points with
// m4x4 and with dp4s: the results must agree to the bit.
TEST(Programs, M4x4AndFourDp4sAgreeBitForBit) {
    auto matrix = mustTranslate(Assembler(false, 1, 1)
                                    .dclInput(0, USAGE_POSITION)
                                    .op(OP_M4x4, {dst(REG_RASTOUT, 0), src(REG_INPUT, 0), src(REG_CONST, 0)})
                                    .end());
    Assembler dots(false, 1, 1);
    dots.dclInput(0, USAGE_POSITION);
    // Each dp4 writes one component of r0 through the mask 1 << row: row 2 has mask 4, which is z.
    // The mov then puts the whole position out at once.
    for (uint32_t row = 0; row < 4; ++row)
        dots.op(OP_DP4, {dst(REG_TEMP, 0, 1u << row), src(REG_INPUT, 0), src(REG_CONST, row)});
    dots.op(OP_MOV, {dst(REG_RASTOUT, 0), src(REG_TEMP, 0)});
    auto dp4s = mustTranslate(dots.end());
    VertexRun a, b;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The 24 random bits become a number from -2^23 up to 2^23 - 1, which a float holds
        // exactly. Dividing gives -128 to just under 128; the constants are divided by 64 once
        // more, to about -2 to 2.
        return float(int32_t(seed >> 8) - (1 << 23)) / 65536.0f;
    };
    // Both runs are given the same draw, so a difference can come only from the programs.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) a.constants[i][c] = b.constants[i][c] = next() / 64.0f;
    for (int l = 0; l < swd3d::kLanes; ++l)
        for (int c = 0; c < 4; ++c) a.inputs[0].v[c][l] = b.inputs[0].v[c][l] = next();
    a.run(*matrix);
    b.run(*dp4s);
    // Comparing bytes also tells 0 from -0, which == would not.
    EXPECT_EQ(memcmp(&a.out.position, &b.out.position, sizeof a.out.position), 0);
}

// Every component of an instruction sees the sources as they were before it,
// whether its components read one another in a cycle or only one of them
// reads another's destination; and a later read of a component copied from
// one the same mov overwrote sees the copy.
TEST(Programs, AnInstructionReadsItsSourcesBeforeWritingItsDestination) {
    // An instruction on r0 that both reads and writes it. mask limits what is written, and
    // expected is the whole of r0 afterwards, with untouched components keeping their start
    // values.
    struct Case {
        const char* name;
        uint32_t opcode;
        uint32_t mask;
        std::vector<uint32_t> sources;  // reading r0 = (2, 3, 5, 7)
        float expected[4];
    };
    // The first case multiplies r0.yzxw by r0: 3 * 2, 5 * 3, 2 * 5 and 7 * 7. Writing x before z
    // was computed would give z 6 * 5 = 30 in place of 10. In the second, a y already overwritten
    // with 9 would make z 45, not 15. In the third x takes z and y takes the old x, 2, where a mov
    // done one component at a time would give y 5.
    const Case cases[] = {
        {"a rotating swizzle", OP_MUL, 0xF, {src(REG_TEMP, 0, swizzle(1, 2, 0, 3)), src(REG_TEMP, 0)}, {6, 15, 10, 49}},
        {"a replicated destination component", OP_MUL, 0xF, {src(REG_TEMP, 0, replicate(1)), src(REG_TEMP, 0)},
         {6, 9, 15, 21}},
        {"a copy from a component the mov overwrites", OP_MOV, 0x3, {src(REG_TEMP, 0, swizzle(2, 0, 2, 3))},
         {5, 2, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> params = {dst(REG_TEMP, 0, c.mask)};
        params.insert(params.end(), c.sources.begin(), c.sources.end());
        // r0 has to be loaded by an instruction first, since the case needs a temporary as both
        // source and destination. The last mov is the later read that must see any copied
        // component.
        auto program = mustTranslate(Assembler(false, 2, 0)
                                         .dclInput(0)
                                         .op(OP_MOV, {dst(REG_TEMP, 0), src(REG_INPUT, 0)})
                                         .op(c.opcode, params)
                                         .op(OP_MOV, {dst(REG_TEXCRDOUT, 0), src(REG_TEMP, 0)})
                                         .end());
        VertexRun r;
        for (int l = 0; l < swd3d::kLanes; ++l) r.setInput(0, l, 2, 3, 5, 7);
        r.run(*program);
        // All lanes got the same input, so lane 0 stands for them.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.out.texcoord[0].v[i][0], c.expected[i]) << "component " << i;
    }
}

// pow with a def constant exponent of whole or half-whole value is a step
// of its own: the general pow's results bit for bit (it multiplies for such
// exponents too), within the error of its multiplications of the exact
// power, and the documented results at 0, NaN, infinity and for negative
// bases.
TEST(Programs, PowWithAConstantExponentAgreesWithTheGeneralPow) {
    // 24, 2.5, -3, 0.5, -0.5 and 128 can be multiplied out. 0 is excluded, 1.3 is not a multiple
    // of a half and 200 lies beyond the limit of 128, so these three stay with the ordinary pow.
    const float exponents[] = {24, 2.5f, -3, 0, 0.5f, -0.5f, 128, 1.3f, 200};
    const float bases[] = {0.75f, 1.5f, -2, 0, -0.0f, INFINITY, NAN, 1, 0.999f, 3e-5f, 7};
    for (float e : exponents) {
        SCOPED_TRACE(testing::Message() << "exponent " << e);
        const std::vector<uint32_t> tokens =
            Assembler(true, 2, 0)
                .dclTexture(0)
                .def(0, e, 0, 0, 0)
                .op(OP_POW, {dst(REG_COLOROUT, 0), src(REG_TEXTURE, 0, replicate(0)), src(REG_CONST, 0, replicate(0))})
                .end();
        auto program = mustTranslate(tokens), general = mustTranslate(tokens);
        // Doubling turns half-whole exponents into whole ones: 2.5 becomes 5 and equals its floor,
        // while 1.3 becomes 2.6 and does not.
        const bool multiplies = e != 0 && e * 2 == floorf(e * 2) && fabsf(e) <= 128;
        // Neither the dcl nor the def makes a step, so the pow is the first one. The check keeps
        // the comparison below from passing merely because both programs took the same path.
        EXPECT_EQ(swd3d::stepOperation(program->steps[0].kind) == swd3d::STEP_POW_CONSTANT, multiplies);
        swd3d::buildSteps(*general, false);
        float constants[swd3d::kPixelConstants][4] = {};
        for (float b : bases) {
            SCOPED_TRACE(testing::Message() << "base " << b);
            swd3d::PixelInputs in{};
            // Only x is set, as the program replicates it. The result is the same in all
            // components, so x of oC0 is enough to look at.
            for (int l = 0; l < swd3d::kLanes; ++l) in.texcoord[0].v[0][l] = b;
            swd3d::PixelOutputs fast{}, slow{};
            swd3d::runPixelProgram(*program, constants, nullptr, in, &fast, 0xFF);
            swd3d::runPixelProgram(*general, constants, nullptr, in, &slow, 0xFF);
            float got = fast.color[0].v[0][0], want = slow.color[0].v[0][0];
            // pow works on the magnitude of its base: -2 to the power -3 gives 0.125, not -0.125.
            // The reference therefore takes the absolute value.
            double exact = pow(fabs(double(b)), double(e));
            EXPECT_EQ(memcmp(&got, &want, 4), 0) << got << " against " << want;
            // NaN, infinite and zero results, exponent 0 and bases of magnitude 1 are left to the
            // bitwise comparison above. A relative bound says nothing at 0 or infinity, and the
            // other cases have no rounding to measure.
            if (!isnan(want) && !isinf(want) && want != 0 && e != 0 && fabs(b) != 1) {
                // (n + 3) * 2^-24 for a whole part n by multiplication, an
                // ulp through exp2 and log2.
                const double bound = e * 2 == floorf(e * 2) && fabsf(e) <= 128 ? (floor(fabs(e)) + 3) * 0x1p-24
                                                                               : 1e-7;
                // For exponent 2.5 the whole part is 2, so the bound is 5 * 2^-24 of the exact
                // power, about 3e-7.
                EXPECT_NEAR(got, float(exact), fabs(exact) * bound) << "exact power";
            }
            // All lanes had the same base and must give the same bits, so a lane treated on its
            // own would show.
            for (int l = 1; l < swd3d::kLanes; ++l) EXPECT_EQ(memcmp(&fast.color[0].v[0][l], &got, 4), 0);
        }
    }
}

// Random pixel programs of the instructions the machine specialises, with
// random masks, swizzles, modifiers and registers shared between operands,
// give the same results with and without the specialised steps.
TEST(Programs, RandomProgramsGiveTheSameResultsWithAndWithoutSpecialisedSteps) {
    uint32_t seed = 2024;
    // Returns 0 to n - 1 from the upper 24 bits of the state. The seed is fixed, so a failing
    // program number names the same program on the next run with the same build.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    struct Opcode {
        uint32_t opcode;
        int sources;
    };
    const Opcode opcodes[] = {{OP_MOV, 1}, {OP_ADD, 2}, {OP_SUB, 2}, {OP_MUL, 2},    {OP_MAD, 3},
                              {OP_MIN, 2}, {OP_MAX, 2}, {OP_CMP, 3}, {OP_SLT, 2},    {OP_SGE, 2},
                              {OP_DP3, 2}, {OP_DP4, 2}, {OP_RCP, 1}, {OP_RSQ, 1},    {OP_POW, 2},
                              {OP_DP2ADD, 3}, {OP_NRM, 1}};
    const float values[] = {0.5f, -0.75f, 2, 0, -0.0f, 1e-3f, 3e4f, -1, NAN, INFINITY, 0.9f, 24};
    const uint32_t modifiers[] = {SRCMOD_NONE, SRCMOD_NONE, SRCMOD_NONE, SRCMOD_NEG, SRCMOD_ABS, SRCMOD_X2};
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(testing::Message() << "program " << trial);
        Assembler a(true, 2, 0);
        for (uint32_t t = 0; t < 3; ++t) a.dclTexture(t);
        // c0 and c1 are definitions. c2 and c3 come from the caller and are filled further down.
        a.def(0, 24, 2.5f, -3, 0.5f).def(1, 1.3f, 0, -1, 8);
        // A source: a temporary (often), a texture register or a constant.
        // Powers of def constants multiply rather than take the general pow
        // (tested above against it), so pow's exponent is never one.
        auto source = [&](bool exponent) {
            uint32_t sw = swizzle(next(4), next(4), next(4), next(4));
            if (next(3) == 0) sw = SWIZZLE_IDENTITY;
            // Kinds 0 to 2 are temporaries, 3 and 4 texture registers and 5 a constant. Drawing
            // from five instead of six is what keeps an exponent from being a constant.
            uint32_t kind = exponent ? next(5) : next(6), modifier = modifiers[next(6)];
            // Just four temporaries are in use, so sources often name the register an instruction
            // writes or one written shortly before. That is where specialised steps could go
            // wrong.
            if (kind < 3) return src(REG_TEMP, next(4), sw, modifier);
            if (kind < 5) return src(REG_TEXTURE, next(3), sw, modifier);
            return src(REG_CONST, next(4), sw, modifier);
        };
        for (int i = 0, count = 4 + int(next(12)); i < count; ++i) {
            const Opcode& op = opcodes[next(std::size(opcodes))];
            uint32_t mask = 1 + next(15);
            // nrm writes x, y and z at most. A mask of w alone becomes 0 here, and the next line
            // makes it x.
            if (op.opcode == OP_NRM) mask &= 0x7;
            if (!mask) mask = 1;
            uint32_t resultModifier = next(3) == 0 ? uint32_t(RESMOD_SATURATE) : 0u;
            std::vector<uint32_t> params = {dst(REG_TEMP, next(4), mask, resultModifier)};
            // pow's exponent is its second source, k == 1; all other operands may be constants.
            for (int k = 0; k < op.sources; ++k) params.push_back(source(op.opcode == OP_POW && k == 1));
            a.op(op.opcode, params);
        }
        // All four temporaries are put out, so the last value of each one is compared.
        a.op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0)});
        a.op(OP_MOV, {dst(REG_COLOROUT, 1), src(REG_TEMP, 1)});
        a.op(OP_MOV, {dst(REG_COLOROUT, 2), src(REG_TEMP, 2)});
        a.op(OP_MOV, {dst(REG_COLOROUT, 3), src(REG_TEMP, 3)});
        const std::vector<uint32_t> tokens = a.end();
        auto fast = mustTranslate(tokens), general = mustTranslate(tokens);
        // mustTranslate has already recorded the failure; this just avoids running a null program.
        if (!fast || !general) continue;
        swd3d::buildSteps(*general, false);
        float constants[swd3d::kPixelConstants][4] = {};
        // The program's own definitions take the place of c0 and c1, so filling those would change
        // nothing.
        for (int k = 2; k < 4; ++k)
            for (int c = 0; c < 4; ++c) constants[k][c] = values[next(std::size(values))];
        swd3d::PixelInputs in{};
        for (int t = 0; t < 3; ++t)
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < swd3d::kLanes; ++l) in.texcoord[t].v[c][l] = values[next(std::size(values))];
        swd3d::PixelOutputs a1{}, a2{};
        swd3d::runPixelProgram(*fast, constants, nullptr, in, &a1, 0xFF);
        swd3d::runPixelProgram(*general, constants, nullptr, in, &a2, 0xFF);
        // Bit for bit, but for the sign of NaN: the compiler may put the
        // operands of a sum either way round, which only NaN can tell.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < swd3d::kLanes; ++l) {
                    float x = a1.color[r].v[c][l], y = a2.color[r].v[c][l];
                    EXPECT_TRUE((isnan(x) && isnan(y)) || memcmp(&x, &y, 4) == 0)
                        << "oC" << r << " component " << c << " lane " << l << ": " << x << " against " << y;
                }
    }
}

// The step computing rows that the final copy takes to oC0 writes oC0
// itself where nothing else reads those rows; the results stay those of
// the general path.
TEST(Programs, TheLastWriterOfCopiedRowsWritesTheOutputsInPlace) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        int copyRows;  // rows the copy to oC0 keeps; -1: no copy left
    };
    // The final mov to oC0 shrinks by the rows that earlier steps can write there directly. In the
    // first case the mul takes over three and one is left to copy; in the second the add takes all
    // four and the copy goes. In the third r0 is still needed for oC1, and in the last one row has
    // to fill four, so both keep the full copy.
    const Case cases[] = {
        {"a mul of three rows, the fourth copied from a texture register",
         Assembler(true, 2, 0)
             .dclTexture(0)
             .dclTexture(1)
             .op(OP_MUL, {dst(REG_TEMP, 1, 0x7), src(REG_TEXTURE, 0), src(REG_TEXTURE, 1, replicate(1))})
             .op(OP_MOV, {dst(REG_TEMP, 1, 0x8), src(REG_TEXTURE, 1)})
             .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 1)})
             .end(),
         1},
        {"a whole register", Assembler(true, 2, 0)
                                 .dclTexture(0)
                                 .dclTexture(1)
                                 .op(OP_ADD, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0), src(REG_TEXTURE, 1)})
                                 .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0)})
                                 .end(),
         -1},
        {"rows copied again afterwards", Assembler(true, 2, 0)
                                             .dclTexture(0)
                                             .dclTexture(1)
                                             .op(OP_ADD, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0), src(REG_TEXTURE, 1)})
                                             .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0)})
                                             .op(OP_MOV, {dst(REG_COLOROUT, 1), src(REG_TEMP, 0)})
                                             .end(),
         4},
        {"one row copied twice", Assembler(true, 2, 0)
                                     .dclTexture(0)
                                     .dclTexture(1)
                                     .op(OP_DP3, {dst(REG_TEMP, 0, 0x1), src(REG_TEXTURE, 0), src(REG_TEXTURE, 1)})
                                     .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0, replicate(0))})
                                     .end(),
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fast = mustTranslate(c.tokens), general = mustTranslate(c.tokens);
        swd3d::buildSteps(*general, false);
        int copyRows = -1;
        // Output rows are counted in floats, kLanes to a row, so a first row below 4 * kLanes lies
        // in the first colour register, oC0. Without that test the copy to oC1 in the third case
        // would be counted.
        for (const swd3d::Step& s : fast->steps)
            if (s.kind == swd3d::stepKind(swd3d::STEP_MOV, swd3d::STEP_TO_OUTPUTS) && s.rows[0] < 4 * swd3d::kLanes)
                copyRows = s.rowCount;
        // Checked apart from the results, which would also agree if the rows had simply been
        // copied.
        EXPECT_EQ(copyRows, c.copyRows);
        swd3d::PixelInputs in{};
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < swd3d::kLanes; ++l) in.texcoord[t].v[k][l] = float(t * 7 + k * 3 + l) * 0.25f;
        float constants[swd3d::kPixelConstants][4] = {};
        swd3d::PixelOutputs a{}, b{};
        swd3d::runPixelProgram(*fast, constants, nullptr, in, &a, 0xFF);
        swd3d::runPixelProgram(*general, constants, nullptr, in, &b, 0xFF);
        // Compares all colour outputs byte by byte, including those the program does not write;
        // both structs start zeroed, so these match unless a step writes where it should not.
        EXPECT_EQ(memcmp(a.color, b.color, sizeof a.color), 0);
    }
}

// A dp3 of a vector with itself after an nrm of the same vector takes the
// nrm's sum of squares, where nothing in between disturbs either; the
// results stay those of the general path.
TEST(Programs, AnNrmStoresTheSquaredLengthADp3OfItsVectorTakes) {
    // Builds one program per case: r0 = t0 + t2, an nrm of r0, then a dp3 into r1.w. The
    // normalised vector ends in r2.xyz and the dot product, times t1.w, in r2.w, so oC0 shows both
    // results.
    auto body = [](Assembler& a, std::vector<uint32_t> dp3Sources, bool between, bool inPlace) {
        a.dclTexture(0).dclTexture(1).dclTexture(2);
        a.op(OP_ADD, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0), src(REG_TEXTURE, 2)});
        a.op(OP_NRM, {dst(REG_TEMP, inPlace ? 0 : 2, 0x7), src(REG_TEMP, 0)});
        // With the nrm in place the normalised vector is in r0, so it is copied to r2, which the
        // end of the program reads.
        if (inPlace) a.op(OP_MOV, {dst(REG_TEMP, 2), src(REG_TEMP, 0)});
        // Changing y alone is enough to make the earlier sum of squares wrong for the dp3.
        if (between) a.op(OP_ADD, {dst(REG_TEMP, 0, 0x2), src(REG_TEMP, 0), src(REG_TEXTURE, 2)});
        std::vector<uint32_t> dp3 = {dst(REG_TEMP, 1, 0x8)};
        dp3.insert(dp3.end(), dp3Sources.begin(), dp3Sources.end());
        a.op(OP_DP3, dp3);
        a.op(OP_MUL, {dst(REG_TEMP, 2, 0x8), src(REG_TEMP, 1), src(REG_TEXTURE, 1)});
        a.op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 2)});
        return a.end();
    };
    // Two negations cancel in each product, so the sum of squares still fits. With one, the dp3 is
    // the negative of that sum and has to be computed.
    const uint32_t v = src(REG_TEMP, 0), negated = src(REG_TEMP, 0, SWIZZLE_IDENTITY, SRCMOD_NEG);
    struct Case {
        const char* name;
        std::vector<uint32_t> dp3Sources;
        bool between;  // a write to the vector between the two
        bool inPlace;  // the nrm writes the vector it normalises
        bool shared;
    };
    // In the in-place case the dp3 reads the vector after normalising, so its result is near 1 and
    // not the squared length the nrm worked out.
    const Case cases[] = {
        {"the vector with itself", {v, v}, false, false, true},
        {"both negated", {negated, negated}, false, false, true},
        {"one negated", {negated, v}, false, false, false},
        {"the vector written in between", {v, v}, true, false, false},
        {"the nrm in place", {v, v}, false, true, false},
        {"another vector", {v, src(REG_TEXTURE, 1)}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembler a(true, 2, 0);
        const std::vector<uint32_t> tokens = body(a, c.dp3Sources, c.between, c.inPlace);
        auto fast = mustTranslate(tokens);
        bool dp3 = false, shared = false;
        for (const swd3d::Step& s : fast->steps) {
            dp3 |= swd3d::stepOperation(s.kind) == swd3d::STEP_DP3;
            shared |= swd3d::stepOperation(s.kind) == swd3d::STEP_NRM_LENGTH;
        }
        // Where the length is shared the nrm step has the kind STEP_NRM_LENGTH and no dp3 step is
        // left. Otherwise the dp3 must still be there, so both are checked.
        EXPECT_EQ(shared, c.shared);
        EXPECT_EQ(dp3, !c.shared);
        // 1e-20 squares to a denormal and 3e19 to more than a float holds, so the shared sum is
        // also tried at both ends of the range.
        expectSameAsGeneralPath(tokens, *fast, {0.3f, -1.7f, 2.5f, 1e-20f, 0, -0.0f, 3e19f, 0.01f}, 1);
    }
}

// A pow with a constant exponent right after the dp3 it raises becomes one
// step where nothing reads the dot product afterwards; the results stay
// those of the general path, saturation and negations included.
TEST(Programs, APowOfADp3RightBeforeItIsOneStep) {
    struct Case {
        const char* name;
        uint32_t dp3Modifier;    // result modifier of the dp3
        uint32_t dp3Sources[2];
        uint32_t baseModifier;   // source modifier of the pow's base
        bool readAfter;          // the dot product read after the pow
        bool between;            // an instruction between the two
        bool fused;
    };
    const uint32_t r0 = src(REG_TEMP, 0), t1 = src(REG_TEXTURE, 1);
    const uint32_t sat = RESMOD_SATURATE;
    // In the first two cases the dp3 writes r0.x while reading r0, so the joined step must take
    // its sources before anything is overwritten. The other two must stay apart: one because the
    // dot product is still needed, the other because the pow no longer follows the dp3 directly.
    const Case cases[] = {
        {"saturated, of a register it overwrites", sat, {r0, t1}, SRCMOD_NONE, false, false, true},
        {"negated sources and base", 0, {src(REG_TEMP, 0, SWIZZLE_IDENTITY, SRCMOD_NEG), t1}, SRCMOD_NEG, false,
         false, true},
        {"the dot product read afterwards", sat, {r0, t1}, SRCMOD_NONE, true, false, false},
        {"an instruction between", sat, {r0, t1}, SRCMOD_NONE, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembler a(true, 2, 0);
        // The exponent is c0.x, 24, a whole number that can be raised by multiplying.
        a.dclTexture(0).dclTexture(1).dclTexture(2).def(0, 24, 2.5f, 0, 0);
        a.op(OP_ADD, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0), src(REG_TEXTURE, 2)});
        a.op(OP_DP3, {dst(REG_TEMP, 0, 0x1, c.dp3Modifier), c.dp3Sources[0], c.dp3Sources[1]});
        // Writes r2, which neither the dp3 nor the pow touches, so just its place between them
        // matters. The add into r1.z further down reads r2, so that this instruction has a use and
        // is not dead code.
        if (c.between) a.op(OP_ADD, {dst(REG_TEMP, 2), src(REG_TEXTURE, 0), t1});
        a.op(OP_POW, {dst(REG_TEMP, 1, 0x2), src(REG_TEMP, 0, replicate(0), c.baseModifier),
                      src(REG_CONST, 0, replicate(0))});
        a.op(OP_MUL, {dst(REG_TEMP, 1), src(REG_TEXTURE, 2), src(REG_TEMP, 1, replicate(1))});
        // Reads r0.x after the pow, so the dot product has to be stored and cannot exist only
        // inside a joined step.
        if (c.readAfter) a.op(OP_ADD, {dst(REG_TEMP, 1, 0x8), src(REG_TEMP, 1), src(REG_TEMP, 0, replicate(0))});
        if (c.between) a.op(OP_ADD, {dst(REG_TEMP, 1, 0x4), src(REG_TEMP, 1), src(REG_TEMP, 2)});
        a.op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 1)});
        const std::vector<uint32_t> tokens = a.end();
        auto fast = mustTranslate(tokens);
        bool fused = false;
        for (const swd3d::Step& s : fast->steps) fused |= swd3d::stepOperation(s.kind) == swd3d::STEP_POW_DP3;
        EXPECT_EQ(fused, c.fused);
        // NaN and infinity are among the values, so saturation and the pow's special results are
        // covered too. The stride of 5 gives t0 and t1 different values in the same lane.
        expectSameAsGeneralPath(tokens, *fast, {0.3f, -1.7f, 2.5f, NAN, 0, -0.0f, INFINITY, 0.9f, 0.01f, -0.6f, 1},
                                5);
    }
}

// Components a program reads before writing them read 0, whatever an earlier
// run left behind.
TEST(Programs, ComponentsReadBeforeWrittenReadZero) {
    // Fills r0 to r11 with whatever v0 holds, to leave something behind in the registers that the
    // tested programs use.
    Assembler garbage(false, 2, 0);
    garbage.dclInput(0);
    for (uint32_t r = 0; r < 12; ++r) garbage.op(OP_MOV, {dst(REG_TEMP, r), src(REG_INPUT, 0)});
    garbage.op(OP_MOV, {dst(REG_TEXCRDOUT, 7), src(REG_TEMP, 11)});
    auto fill = mustTranslate(garbage.end());
    struct Case {
        const char* name;
        std::vector<uint32_t> ops;  // after dcl v0, writing oT0
        float expected;
    };
    const uint32_t x = replicate(0), y = replicate(1), w = replicate(3);
    // With 5 in all inputs, the sums are 5 + 0, and the dp3 is 25 + 25 + 0 = 50. Had the unwritten
    // component kept a 5, they would be 10 and 75.
    const Case cases[] = {
        {"an unwritten component through a swizzle",
         {instructionToken(OP_MOV, 0, 2), dst(REG_TEMP, 1, 0x1), src(REG_INPUT, 0),
          instructionToken(OP_ADD, 0, 3), dst(REG_TEXCRDOUT, 0), src(REG_TEMP, 1, x), src(REG_TEMP, 1, y)},
         5},
        {"dp3 reaching an unwritten z",
         {instructionToken(OP_MOV, 0, 2), dst(REG_TEMP, 2, 0x3), src(REG_INPUT, 0),
          instructionToken(OP_DP3, 0, 3), dst(REG_TEXCRDOUT, 0), src(REG_TEMP, 2), src(REG_TEMP, 2)},
         50},
        {"a scalar read of w",
         {instructionToken(OP_MOV, 0, 2), dst(REG_TEMP, 4, 0x7), src(REG_INPUT, 0),
          instructionToken(OP_ADD, 0, 3), dst(REG_TEXCRDOUT, 0), src(REG_TEMP, 4, x), src(REG_TEMP, 4, w)},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> tokens = Assembler(false, 2, 0).dclInput(0).end();
        // The end token is taken off so that the case's raw instructions can follow the
        // declaration, and is put back after them.
        tokens.pop_back();
        tokens.insert(tokens.end(), c.ops.begin(), c.ops.end());
        tokens.push_back(END_TOKEN);
        auto program = mustTranslate(tokens);
        VertexRun r;
        // The first run leaves NaN in the temporaries. Any leftover that is read makes the sum
        // NaN, which equals nothing, so the check cannot pass by chance.
        for (int l = 0; l < swd3d::kLanes; ++l) r.setInput(0, l, NAN, NAN, NAN, NAN);
        r.run(*fill);
        // The inputs have to be set again between the two runs, or the tested program would read
        // the NaNs itself.
        for (int l = 0; l < swd3d::kLanes; ++l) r.setInput(0, l, 5, 5, 5, 5);
        r.run(*program);
        for (int l = 0; l < swd3d::kLanes; ++l) EXPECT_EQ(r.out.texcoord[0].v[0][l], c.expected);
    }
}

TEST(Programs, VertexColoursAreClampedAndUnwrittenOutputsKept) {
    auto program = mustTranslate(Assembler(false, 1, 1)
                                     .dclInput(0)
                                     .op(OP_MOV, {dst(REG_ATTROUT, 0), src(REG_INPUT, 0)})
                                     .op(OP_MOV, {dst(REG_TEXCRDOUT, 0, 0x1), src(REG_INPUT, 0)})
                                     .end());
    VertexRun r;
    for (int l = 0; l < swd3d::kLanes; ++l) r.setInput(0, l, -1, 0.5f, 2, float(l));
    // Marks in lane 0 of oT0 and oD1. oT0.x alone is overwritten by the program, so the other
    // components and all of oD1 must keep 42.
    for (int c = 0; c < 4; ++c) r.out.texcoord[0].v[c][0] = r.out.color[1].v[c][0] = 42;
    r.run(*program);
    // oD0 is held to 0 to 1: -1 becomes 0, 0.5 stays, 2 becomes 1, and w, which is the lane
    // number, becomes 1 in lane 3.
    EXPECT_EQ(r.out.color[0].v[0][0], 0);
    EXPECT_EQ(r.out.color[0].v[1][0], 0.5f);
    EXPECT_EQ(r.out.color[0].v[2][0], 1);
    EXPECT_EQ(r.out.color[0].v[3][3], 1);
    EXPECT_EQ(r.out.texcoord[0].v[0][0], -1);  // oT# is not clamped
    EXPECT_EQ(r.out.texcoord[0].v[1][0], 42);
    EXPECT_EQ(r.out.color[1].v[0][0], 42);
}

TEST(Programs, TexkillRejectsLanesWithANegativeComponentInItsMask) {
    auto program = mustTranslate(Assembler(true, 2, 0)
                                     .dclTexture(0)
                                     .op(OP_TEXKILL, {dst(REG_TEXTURE, 0)})
                                     .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEXTURE, 0)})
                                     .end());
    swd3d::PixelInputs in{};
    // Lane by lane: x, y, z, w; -0 does not kill.
    const float values[swd3d::kLanes][4] = {{0, 0, 0, 0},  {-1, 0, 0, 0},    {0, -1, 0, 0},
                                            {0, 0, -1, 0}, {0, 0, 0, -1},    {-0.0f, 0, 0, 0},
                                            {1, 2, 3, 4},  {0, 0, -1e-30f, 0}};
    // The table lists one lane per row, while the inputs are stored by component first, so the
    // indices change places.
    for (int l = 0; l < swd3d::kLanes; ++l)
        for (int c = 0; c < 4; ++c) in.texcoord[0].v[c][l] = values[l][c];
    swd3d::PixelOutputs out{};
    float constants[swd3d::kPixelConstants][4] = {};
    swd3d::runPixelProgram(*program, constants, nullptr, in, &out, 0xFF);
    // Bit l stands for lane l. Lanes 1 to 4 have one negative component each and lane 7 a very
    // small negative z; lane 5 has just -0.
    EXPECT_EQ(out.killed, 0b10011110u);
    // Lanes outside the active mask are never reported.
    swd3d::runPixelProgram(*program, constants, nullptr, in, &out, 0x0F);
    // The same out is used again, with bits 4 and 7 set by the previous run. They must be gone, so
    // a run replaces killed and does not add to it.
    EXPECT_EQ(out.killed, 0b00001110u);
    // A mask of x and z looks at those two only.
    auto xz = mustTranslate(Assembler(true, 2, 0)
                                .dclTexture(0)
                                .op(OP_TEXKILL, {dst(REG_TEXTURE, 0, 0x5)})
                                .end());
    // 0x5 is x and z. Lane 1 is rejected for x, lanes 3 and 7 for z; lanes 2 and 4 are negative
    // only in y and w and now pass.
    swd3d::runPixelProgram(*xz, constants, nullptr, in, &out, 0xFF);
    EXPECT_EQ(out.killed, 0b10001010u);
}

// Batches run together give, bit for bit, what each gives alone: results,
// texkill rejections within each batch's own mask, and constants seen by
// every batch, also past the most batches one run holds.
TEST(Programs, BatchesRunTogetherGiveWhatEachGivesAlone) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
    };
    const Case cases[] = {
        {"specialised steps reading inputs, constants, definitions and temporaries",
         Assembler(true, 2, 0)
             .dclTexture(0)
             .dclTexture(1)
             .def(0, 0.5f, 2, -1, 8)
             .op(OP_NRM, {dst(REG_TEMP, 0, 0x7), src(REG_TEXTURE, 0)})
             .op(OP_DP3, {dst(REG_TEMP, 1, 0x8, RESMOD_SATURATE), src(REG_TEMP, 0), src(REG_TEXTURE, 1, 0xE4, SRCMOD_NEG)})
             .op(OP_MAD, {dst(REG_TEMP, 1, 0x7), src(REG_TEXTURE, 1), src(REG_CONST, 3), src(REG_CONST, 0)})
             .op(OP_RSQ, {dst(REG_TEMP, 2, 0x1), src(REG_TEMP, 1, replicate(3))})
             .op(OP_MUL, {dst(REG_TEMP, 1, 0x7), src(REG_TEMP, 1), src(REG_TEMP, 2, replicate(0))})
             .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 1)})
             .op(OP_MOV, {dst(REG_COLOROUT, 1), src(REG_TEMP, 0)})
             .end()},
        {"an instruction run in full, and texkill",
         Assembler(true, 2, 0)
             .dclTexture(0)
             .op(OP_ADD, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0, 0xE4, SRCMOD_X2), src(REG_CONST, 5)})
             .op(OP_TEXKILL, {dst(REG_TEMP, 0)})
             .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0)})
             .end()},
    };
    // Three more than one run holds, so the last batches go into a second run.
    constexpr int kCount = swd3d::kMaxBatches + 3;
    float constants[swd3d::kPixelConstants][4] = {};
    // The pattern repeats every seven constants and differs by component: c3 is 0.25, 0.375, 0.5,
    // 0.625. In the first program the def takes the place of c0.
    for (int k = 0; k < swd3d::kPixelConstants; ++k)
        for (int c = 0; c < 4; ++c) constants[k][c] = 0.25f * float(k % 7) - 0.5f + 0.125f * float(c);
    std::vector<swd3d::PixelInputs> inputs(kCount);
    uint32_t masks[kCount];
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int n = 0; n < kCount; ++n) {
        // Each batch has its own mask, so using a neighbour's would show in killed.
        masks[n] = next() & 0xFF;
        // Drawn per lane and batch from -2.5 to 2.5, so that results written to the wrong batch
        // differ from the right ones.
        for (int t = 0; t < 2; ++t)
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < swd3d::kLanes; ++l)
                    inputs[n].texcoord[t].v[c][l] = float(int(next() % 2001) - 1000) / 400.0f;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto program = mustTranslate(c.tokens);
        ASSERT_TRUE(program);
        // One batch, a few, and more than a single run takes.
        for (int count : {1, 3, kCount}) {
            SCOPED_TRACE(testing::Message() << count << " batches");
            std::vector<swd3d::PixelOutputs> together(count), alone(count);
            swd3d::runPixelPrograms(*program, constants, nullptr, inputs.data(), together.data(), masks, count);
            for (int n = 0; n < count; ++n) {
                swd3d::runPixelProgram(*program, constants, nullptr, inputs[n], &alone[n], masks[n]);
                // The bytes of all lanes are compared, active or not. Both vectors are new and
                // zeroed for each count, so results of an earlier count cannot hide a batch that
                // was skipped.
                EXPECT_EQ(memcmp(together[n].color, alone[n].color, sizeof alone[n].color), 0) << "batch " << n;
                EXPECT_EQ(together[n].killed, alone[n].killed) << "batch " << n;
            }
        }
    }
}

TEST(Programs, OdepthTakesTheFirstWrittenComponent) {
    // The depth comes from t0.z, the one component set below; reading another would give 0 in all
    // lanes.
    auto program = mustTranslate(Assembler(true, 2, 0)
                                     .dclTexture(0)
                                     .op(OP_MOV, {dst(REG_DEPTHOUT, 0, 0x1), src(REG_TEXTURE, 0, replicate(2))})
                                     .end());
    swd3d::PixelInputs in{};
    for (int l = 0; l < swd3d::kLanes; ++l) in.texcoord[0].v[2][l] = 0.125f * float(l);
    swd3d::PixelOutputs out{};
    // The program has no texkill, so the run itself must set killed to 0 and not leave the value
    // found there.
    out.killed = 0xFF;
    float constants[swd3d::kPixelConstants][4] = {};
    swd3d::runPixelProgram(*program, constants, nullptr, in, &out, 0xFF);
    // Multiples of 0.125 are exact in float, and each lane has its own, so equality also shows
    // that the lanes keep their order.
    for (int l = 0; l < swd3d::kLanes; ++l) EXPECT_EQ(out.depth[l], 0.125f * float(l));
    EXPECT_EQ(out.killed, 0u);
}

}  // namespace

// The code generator against the step loop: random pixel programs from the
// whole vocabulary the machine accepts, with textures, random inputs and
// several batches, give the same outputs and texkill rejections bit for bit
// compiled and interpreted.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include <d3d9.h>
#include <gtest/gtest.h>

#include "assembler.h"
#include "d3d9/src/shader_jit.h"
#include "d3d9/src/shader_program.h"

using namespace shadertest;

namespace {

// Token programs are assembled, translated, compiled with compileSteps and run twice through
// runPixelPrograms on one program object, first with its compiled field set and then with it null,
// and the two sets of outputs are compared lane by lane. The choices come from this seeded
// sequence, whose state moves on with each draw, so adding, dropping or reordering a draw changes
// what later trials get. Where a trial rebuilds the steps, it does so before the code is
// generated. The last test instead looks up its code's address in the process's memory map.
struct Random {
    uint32_t seed;
    uint32_t operator()(uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a sequence repeat after few draws, so eight are dropped. The result
        // lies in 0 to n - 1, and n must not be 0. From seed 0 the first state is 1013904223,
        // which shifts to 3960563, so next(4) returns 3.
        return (seed >> 8) % n;
    }
};

// A full mip chain filled with a pattern.
struct MipChain {
    // Owns the texels that view points into. When the outer vector grows, the inner vectors move
    // but their buffers stay in place, so pointers taken for earlier levels hold. A copy of the
    // whole struct would still point into the first one's buffers.
    std::vector<std::vector<uint8_t>> levels;
    swd3d::TextureView view;

    MipChain(uint32_t format, int size) {
        view.format = format;
        const int bpp = format == D3DFMT_V8U8 ? 2 : 4;
        // Halving ends after width 1, since 1 / 2 is 0: a size of 64 gives seven levels, 64 down
        // to 1.
        for (int w = size; w >= 1; w /= 2) {
            levels.emplace_back(size_t(w * w * bpp));
            // The width enters the pattern so that levels differ and reading the wrong one shows:
            // the first byte is 192 at width 64 (704 modulo 256) and 96 at width 32.
            for (size_t i = 0; i < levels.back().size(); ++i) levels.back()[i] = uint8_t(i * 37 + w * 11);
            swd3d::TextureLevel& l = view.levels[view.levelCount++];
            l.data = levels.back().data();
            l.width = l.height = w;
            l.pitch = w * bpp;
        }
    }
};

// Equal bits, or NaN on both sides: the step loop's compiler may put the
// operands of a sum either way round, which only two NaNs can tell.
bool same(float x, float y) { return (isnan(x) && isnan(y)) || memcmp(&x, &y, 4) == 0; }

// sources counts the operands the general loop of randomProgram draws. It is not read for texld
// and texkill, which build their operands in branches of their own.
struct Opcode {
    uint32_t opcode;
    int sources;
};

// One random ps_2_0 program: arithmetic the machine specialises and what it
// runs in full (lrp, frc, crs, abs, exp, log, sincos, source modifiers),
// texld in its three forms and texkill, over temporaries, texture
// coordinates, colours, constants and definitions.
std::vector<uint32_t> randomProgram(Random& next) {
    // Repeated entries are weights: texld fills three of the 28 places.
    const Opcode opcodes[] = {{OP_MOV, 1}, {OP_ADD, 2}, {OP_SUB, 2}, {OP_MUL, 2}, {OP_MAD, 3}, {OP_MIN, 2},
                              {OP_MAX, 2}, {OP_CMP, 3}, {OP_SLT, 2}, {OP_SGE, 2}, {OP_DP3, 2}, {OP_DP4, 2},
                              {OP_RCP, 1}, {OP_RSQ, 1}, {OP_POW, 2}, {OP_DP2ADD, 3}, {OP_NRM, 1}, {OP_LRP, 3},
                              {OP_FRC, 1}, {OP_CRS, 2}, {OP_ABS, 1}, {OP_EXP, 1}, {OP_LOG, 1}, {OP_TEX, 1},
                              {OP_TEX, 1}, {OP_TEX, 1}, {OP_TEXKILL, 0}, {OP_SINCOS, 1}};
    const uint32_t modifiers[] = {SRCMOD_NONE, SRCMOD_NONE, SRCMOD_NONE, SRCMOD_NONE, SRCMOD_NEG,
                                  SRCMOD_NEG,  SRCMOD_ABS,  SRCMOD_X2,   SRCMOD_ABSNEG};
    Assembler a(true, 2, 0);
    for (uint32_t t = 0; t < 4; ++t) a.dclTexture(t);
    a.op(OP_DCL, {0x80000000u, dst(REG_INPUT, 0)});
    a.dclSampler(0).dclSampler(1).dclSampler(2);
    // c0 to c2 are defined here while source picks from c0 to c5, so programs mix definitions with
    // constants the caller sets.
    a.def(0, 24, 2.5f, -3, 0.5f).def(1, 1.3f, 0, -1, 8).def(2, 0, 1, 16, 0.5f);
    auto source = [&](bool plain) {
        // The order in which the four draws are made is up to the compiler, so one seed may give
        // other swizzles elsewhere. Both runs of a trial share the same tokens, so the comparison
        // does not depend on it.
        uint32_t sw = swizzle(next(4), next(4), next(4), next(4));
        if (next(3) == 0) sw = SWIZZLE_IDENTITY;
        if (next(5) == 0) sw = replicate(next(4));
        // Of the eight kinds, 0 to 3 are temporaries, 4 and 5 texture coordinates, 6 the colour
        // and 7 a constant. A plain source takes no modifier and makes no draw for one.
        const uint32_t kind = next(8), modifier = plain ? SRCMOD_NONE : modifiers[next(std::size(modifiers))];
        if (kind < 4) return src(REG_TEMP, next(5), sw, modifier);
        if (kind < 6) return src(REG_TEXTURE, next(4), sw, modifier);
        if (kind < 7) return src(REG_INPUT, 0, sw, modifier);
        return src(REG_CONST, next(6), sw, modifier);
    };
    for (int i = 0, count = 3 + int(next(16)); i < count; ++i) {
        const Opcode& op = opcodes[next(std::size(opcodes))];
        uint32_t mask = 1 + next(15);
        // nrm and crs write x, y and z at most and sincos x and y, so the mask is cut down. That
        // can empty it: 8 & 7 is 0, and the test for an empty mask below turns it into x alone.
        if (op.opcode == OP_NRM || op.opcode == OP_CRS) mask &= 0x7;
        if (op.opcode == OP_SINCOS) mask &= 0x3;
        if (op.opcode == OP_TEX) mask = WRITEMASK_ALL;
        if (!mask) mask = 1;
        const uint32_t resultModifier = next(3) == 0 ? uint32_t(RESMOD_SATURATE) : 0u;
        if (op.opcode == OP_TEXKILL) {
            // texkill carries the register it tests in the destination place, with the mask
            // choosing the components looked at, and has no sources.
            a.op(OP_TEXKILL, {dst(next(2) ? REG_TEMP : REG_TEXTURE, next(4), 1 + next(15))});
            continue;
        }
        std::vector<uint32_t> params = {dst(REG_TEMP, next(5), mask, resultModifier)};
        if (op.opcode == OP_TEX) {
            params.push_back(next(2) ? src(REG_TEXTURE, next(4)) : src(REG_TEMP, next(5)));
            params.push_back(src(REG_SAMPLER, next(3)));
            a.op(OP_TEX, params, next(3));  // texld, texldp, texldb
            continue;
        }
        for (int k = 0; k < op.sources; ++k) params.push_back(source(op.opcode == OP_SINCOS));
        if (op.opcode == OP_SINCOS) {
            // sincos reads one replicated component, so this replaces the source drawn just
            // before. Its two further operands, c8 and c9, lie outside what source picks and are
            // filled by the test along with the other constants.
            params[1] = src(REG_TEMP, next(5), replicate(next(4)));
            params.push_back(src(REG_CONST, 8));
            params.push_back(src(REG_CONST, 9));
        }
        a.op(op.opcode, params);
    }
    // r4 has no output of its own; it shows only through instructions that read it.
    for (uint32_t r = 0; r < 4; ++r) a.op(OP_MOV, {dst(REG_COLOROUT, r), src(REG_TEMP, r)});
    return a.end();
}

TEST(Generator, RandomProgramsAgreeWithTheStepLoopBitForBit) {
    if (!swd3d::machine::generatorAvailable()) GTEST_SKIP() << "no code generator on this build or processor";
    Random next{12};
    MipChain colour(D3DFMT_A8R8G8B8, 64), bump(D3DFMT_V8U8, 32), small(D3DFMT_A8R8G8B8, 8);
    // Signed zeros, NaN, both infinities and the denormals 1e-40 and -3e-39 are here because those
    // are where two ways of computing the same thing tend to part.
    const float values[] = {0.5f, -0.75f, 2,    0,    -0.0f, 1e-3f, 3e4f, -1,  NAN,
                            INFINITY, -INFINITY, 0.9f, 24, 1e-40f, 0.25f, 1,  7.5f, -3e-39f};
    const uint32_t filters[] = {D3DTEXF_POINT, D3DTEXF_LINEAR};
    const uint32_t addresses[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    // More batches than one run holds, so that the larger counts also cover the split into several
    // runs.
    constexpr int kMostBatches = swd3d::kMaxBatches + 3;
    int compared = 0;
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(testing::Message() << "program " << trial);
        const std::vector<uint32_t> tokens = randomProgram(next);
        std::string error;
        auto program = translate(tokens, &error);
        if (!program) continue;  // a combination ps_2_0 refuses
        // Half of the programs run every instruction in full.
        if (next(2)) swd3d::buildSteps(*program, false);
        // Generated after the possible rebuild, so that the code and the step loop work from the
        // same steps. A program that translates must also compile, or the test ends here.
        auto code = swd3d::machine::compileSteps(*program);
        ASSERT_TRUE(code);

        swd3d::SamplerView samplers[3];
        const MipChain* chains[3] = {&colour, &bump, &small};
        for (int s = 0; s < 3; ++s) {
            // One sampler in six has no texture. The others take the chain of their own index or
            // the next one, so each sampler meets two formats or sizes.
            samplers[s].texture = next(6) ? &chains[(s + next(2)) % 3]->view : nullptr;
            samplers[s].minFilter = filters[next(2)];
            samplers[s].magFilter = filters[next(2)];
            samplers[s].mipFilter = next(3);
            // Wrap comes up five times in eight: half the time directly, and in a quarter of the
            // other half. V then copies U half the time.
            samplers[s].addressU = next(2) ? uint32_t(D3DTADDRESS_WRAP) : addresses[next(4)];
            samplers[s].addressV = next(2) ? samplers[s].addressU : addresses[next(4)];
            samplers[s].borderColor = 0x80FF4020u;
            swd3d::prepareSampler(&samplers[s]);
        }
        float constants[swd3d::kPixelConstants][4] = {};
        // Ten constants cover all that the programs can name, c0 to c5 and the c8 and c9 of
        // sincos. Half the values are special, the rest run from -4 to 4 in hundredths; the cast
        // to int comes before the subtraction so that a draw of 0 gives -4 and does not wrap.
        for (int k = 0; k < 10; ++k)
            for (int c = 0; c < 4; ++c)
                constants[k][c] = next(2) ? values[next(std::size(values))] : float(int(next(801)) - 400) / 100;
        const int count = 1 + int(next(kMostBatches));
        std::vector<swd3d::PixelInputs> inputs(static_cast<size_t>(count));
        std::vector<uint32_t> masks(static_cast<size_t>(count));
        for (int n = 0; n < count; ++n) {
            // A quarter of the masks are random and may be 0, a batch with no active lane.
            masks[size_t(n)] = next(4) ? 0xFFu : next(256);
            for (int t = 0; t < 8; ++t)
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < swd3d::kLanes; ++l)
                        inputs[size_t(n)].texcoord[t].v[c][l] =
                            next(4) == 0 ? values[next(std::size(values))]
                                         : float(int(next(4001)) - 2000) / 1000 + 0.01f * float(l);
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < swd3d::kLanes; ++l)
                    inputs[size_t(n)].color[0].v[c][l] = float(next(256)) / 255;
        }
        // Both vectors start zeroed, so anything a run leaves unwritten compares equal.
        std::vector<swd3d::PixelOutputs> compiled(static_cast<size_t>(count)), interpreted(static_cast<size_t>(count));
        // This field alone selects the path; program, constants, samplers and inputs are the same
        // for both calls.
        program->compiled = code;
        swd3d::runPixelPrograms(*program, constants, samplers, inputs.data(), compiled.data(), masks.data(), count);
        program->compiled = nullptr;
        swd3d::runPixelPrograms(*program, constants, samplers, inputs.data(), interpreted.data(), masks.data(),
                                count);
        for (int n = 0; n < count; ++n) {
            const swd3d::PixelOutputs &x = compiled[size_t(n)], &y = interpreted[size_t(n)];
            EXPECT_EQ(x.killed, y.killed) << "batch " << n;
            // Lanes outside the batch's mask are compared too, so both paths must leave the same
            // values there.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < swd3d::kLanes; ++l)
                        EXPECT_TRUE(same(x.color[r].v[c][l], y.color[r].v[c][l]))
                            << "batch " << n << " oC" << r << " component " << c << " lane " << l << ": "
                            << x.color[r].v[c][l] << " against " << y.color[r].v[c][l];
        }
        // One wrong program can fail in hundreds of lanes, so the test stops at the first and its
        // trace names the trial.
        if (testing::Test::HasFailure()) return;
        ++compared;
    }
    // Most random programs are valid ps_2_0; a generator that refused them
    // all would compare nothing.
    EXPECT_GT(compared, 300);
}

// ps_2_x's gradient instructions, which run as whole decoded instructions:
// dsx and dsy of varying lanes with modifiers, masks and saturation, and
// texldd on 2D, cube and volume samplers with gradients from them and from
// inputs, give the same bits compiled and in the step loop, specialised or
// not.
TEST(Generator, GradientInstructionsAgreeWithTheStepLoop) {
    if (!swd3d::machine::generatorAvailable()) GTEST_SKIP() << "no code generator on this build or processor";
    MipChain colour(D3DFMT_A8R8G8B8, 64), small(D3DFMT_A8R8G8B8, 8);
    // These copies share the texel memory of the two chains, which therefore have to outlive them;
    // just the type differs.
    swd3d::TextureView cube = small.view, volume = colour.view;
    cube.type = swd3d::kTextureCube;
    volume.type = swd3d::kTextureVolume;
    Assembler a(true, 2, 1);
    for (uint32_t t = 0; t < 3; ++t) a.dclTexture(t);
    a.dclSampler(0).dclSampler(1, TEXTURE_CUBE).dclSampler(2, TEXTURE_VOLUME);
    a.op(OP_DSX, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0)});
    // Mask 0xB writes x, y and w. r1.z stays unwritten, and the later add to oC0 reads it.
    a.op(OP_DSY, {dst(REG_TEMP, 1, 0xB, RESMOD_SATURATE), src(REG_TEXTURE, 1, swizzle(2, 0, 1, 3), SRCMOD_NEG)});
    a.op(OP_DSX, {dst(REG_TEMP, 2, 0x7), src(REG_TEXTURE, 2, SWIZZLE_IDENTITY, SRCMOD_ABS)});
    a.op(OP_DSY, {dst(REG_TEMP, 3), src(REG_TEXTURE, 0)});
    // The gradients are the coordinate's own dsx and dsy. The next two texldd take theirs from
    // unrelated registers and from an input, one of them negated.
    a.op(OP_TEXLDD, {dst(REG_TEMP, 4), src(REG_TEXTURE, 0), src(REG_SAMPLER, 0), src(REG_TEMP, 0), src(REG_TEMP, 3)});
    a.op(OP_TEXLDD, {dst(REG_TEMP, 5, 0x5), src(REG_TEXTURE, 1), src(REG_SAMPLER, 1), src(REG_TEXTURE, 2),
                     src(REG_TEMP, 2, SWIZZLE_IDENTITY, SRCMOD_NEG)});
    a.op(OP_TEXLDD, {dst(REG_TEMP, 6), src(REG_TEXTURE, 2), src(REG_SAMPLER, 2), src(REG_TEMP, 2), src(REG_TEXTURE, 1)});
    // Between them the four outputs read all of r0 to r6, so a difference in any gradient or
    // sample can reach the comparison.
    a.op(OP_ADD, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0), src(REG_TEMP, 1)});
    a.op(OP_MAD, {dst(REG_COLOROUT, 1), src(REG_TEMP, 2), src(REG_TEMP, 3), src(REG_TEMP, 4)});
    a.op(OP_MOV, {dst(REG_COLOROUT, 2), src(REG_TEMP, 5)});
    a.op(OP_MOV, {dst(REG_COLOROUT, 3), src(REG_TEMP, 6)});
    const std::vector<uint32_t> tokens = a.end();

    Random next{5};
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        std::string error;
        // The tokens are translated anew for each trial because rebuilding the steps changes the
        // program. Odd trials run without specialised steps.
        auto program = translate(tokens, &error);
        ASSERT_TRUE(program) << error;
        if (trial % 2) swd3d::buildSteps(*program, false);
        auto code = swd3d::machine::compileSteps(*program);
        ASSERT_TRUE(code);
        swd3d::SamplerView samplers[3];
        const swd3d::TextureView* views[3] = {&colour.view, &cube, &volume};
        for (int s = 0; s < 3; ++s) {
            samplers[s].texture = views[s];
            samplers[s].minFilter = next(2) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            samplers[s].magFilter = next(2) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            samplers[s].mipFilter = next(3);
            samplers[s].addressU = samplers[s].addressV = samplers[s].addressW =
                next(2) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
            swd3d::prepareSampler(&samplers[s]);
        }
        const int count = 1 + int(next(swd3d::kMaxBatches + 2));
        std::vector<swd3d::PixelInputs> inputs(static_cast<size_t>(count));
        std::vector<uint32_t> masks(static_cast<size_t>(count), 0xFFu);
        // Each lane is drawn on its own, so neighbouring lanes differ and the gradients are rarely
        // 0.
        for (swd3d::PixelInputs& in : inputs)
            for (int t = 0; t < 3; ++t)
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < swd3d::kLanes; ++l)
                        in.texcoord[t].v[c][l] = float(int(next(4001)) - 2000) / 1000;
        float constants[swd3d::kPixelConstants][4] = {};
        std::vector<swd3d::PixelOutputs> compiled(static_cast<size_t>(count)), interpreted(static_cast<size_t>(count));
        program->compiled = code;
        swd3d::runPixelPrograms(*program, constants, samplers, inputs.data(), compiled.data(), masks.data(), count);
        program->compiled = nullptr;
        swd3d::runPixelPrograms(*program, constants, samplers, inputs.data(), interpreted.data(), masks.data(),
                                count);
        for (int n = 0; n < count; ++n)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < swd3d::kLanes; ++l)
                        ASSERT_TRUE(same(compiled[size_t(n)].color[r].v[c][l], interpreted[size_t(n)].color[r].v[c][l]))
                            << "batch " << n << " oC" << r << " component " << c << " lane " << l;
    }
}

// The code's pages are readable and executable, never writable.
TEST(Generator, CodeIsMappedReadAndExecuteOnly) {
    if (!swd3d::machine::generatorAvailable()) GTEST_SKIP() << "no code generator on this build or processor";
    std::string error;
    auto program = translate(Assembler(true, 2, 0)
                                 .dclTexture(0)
                                 .op(OP_ADD, {dst(REG_TEMP, 0), src(REG_TEXTURE, 0), src(REG_TEXTURE, 0)})
                                 .op(OP_MOV, {dst(REG_COLOROUT, 0), src(REG_TEMP, 0)})
                                 .end(),
                             &error);
    ASSERT_TRUE(program) << error;
    auto code = swd3d::machine::compileSteps(*program);
    ASSERT_TRUE(code);
    // code stays alive until the test ends, so its pages are still mapped when the map is read
    // below.
    const uintptr_t entry = reinterpret_cast<uintptr_t>(code->entry());
    FILE* maps = fopen("/proc/self/maps", "r");
    ASSERT_TRUE(maps);
    char line[512];
    std::string permissions;
    while (fgets(line, sizeof line, maps)) {
        unsigned long begin, end;
        char perms[8];
        // A range includes its begin address but not its end. If no range holds the entry,
        // permissions stays empty and the comparison at the end fails.
        if (sscanf(line, "%lx-%lx %7s", &begin, &end, perms) == 3 && entry >= begin && entry < end)
            permissions = perms;
    }
    fclose(maps);
    // The fourth character tells private from shared mappings and is left out.
    EXPECT_EQ(permissions.substr(0, 3), "r-x");
}

}  // namespace

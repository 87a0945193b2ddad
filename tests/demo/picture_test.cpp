// The demonstration's picture inside the test process: what each light's
// shadow takes away.
#include <gtest/gtest.h>
#include <math.h>

#include "app/Demonstration.h"
#include "render_fixture.h"
#include "scene/Scene.h"

namespace {

// Checks the demonstration's lighting by splitting one frame into the part each light gives. The
// suite's set-up starts the demonstration once, draws the frame at time 0 with both lights, keeps
// each light's shadow stencil, then redraws with one light black at a time. The first three tests
// only compare these stored images pixel by pixel, using the stencils to choose the pixels. The
// last test reads the live scene instead and steps it to a later time, so its checks for time 0
// rest on the state the set-up left.
struct LightParts : ::testing::Test {
    static void SetUpTestSuite() {
        Renderer* renderer = sharedRenderer();
        // Keeps what start-up prints out of the test output; the captured text is thrown away.
        testing::internal::CaptureStdout();
        demonstration = startDemonstration(renderer);
        testing::internal::GetCapturedStdout();
        StencilCapture* capture = new StencilCapture(renderer);
        demonstration->scene->addShader(capture);

        // The frame at t = 0 with both lights, then the same frame with one
        // light dark at a time.
        Scene* scene = demonstration->scene;
        // Only this frame steps the animation. The later ones call render directly, so camera and
        // torus stay put and the pictures can be compared pixel for pixel.
        both = drawFrame(renderer, [&] { stepDemonstration(demonstration, renderer, 0.0f); });
        stencil0 = capture->stencilOf(&demonstration->light0);
        stencil1 = capture->stencilOf(&demonstration->light1);
        Vector4 colour0 = demonstration->light0.color;
        // Black removes the light's contribution while the light stays registered in the scene.
        demonstration->light0.color = Vector4(0, 0, 0, 1);
        onlyLight1 = drawFrame(renderer, [&] { scene->render(); });
        demonstration->light0.color = colour0;
        demonstration->light1.color = Vector4(0, 0, 0, 1);
        onlyLight0 = drawFrame(renderer, [&] { scene->render(); });
    }

    static Demonstration* demonstration;
    static CapturedImage both, onlyLight0, onlyLight1, stencil0, stencil1;
};
Demonstration* LightParts::demonstration;
CapturedImage LightParts::both, LightParts::onlyLight0, LightParts::onlyLight1,
    LightParts::stencil0, LightParts::stencil1;

// Over the pixels shadowed from one light only, the picture is exactly the
// other light's part, and the shadowed light adds nothing there.
void expectOtherLightAlone(const CapturedImage& shadowedStencil, const CapturedImage& otherStencil,
                           const CapturedImage& both, const CapturedImage& otherPart,
                           const CapturedImage& shadowedPart) {
    int shadowed = 0, mismatched = 0, lit = 0;
    for (size_t i = 0; i < both.pixels.size(); ++i) {
        // A stencil of 128 means unshadowed. The pair 129 and 128 is counted; 129 and 129, or 128
        // and 128, is skipped.
        if (shadowedStencil.pixels[i] == 128 || otherStencil.pixels[i] != 128) continue;
        ++shadowed;
        // The mask drops the top byte, so only the three colour channels are compared.
        if ((both.pixels[i] & 0xFFFFFF) != (otherPart.pixels[i] & 0xFFFFFF)) ++mismatched;
        if ((shadowedPart.pixels[i] & 0xFFFFFF) != 0) ++lit;
    }
    // Without a minimum count, an empty selection would let the two zero checks pass.
    EXPECT_GT(shadowed, 500);
    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(lit, 0);
}

TEST_F(LightParts, PointShadowedFromLight0ReceivesLight1Alone) {
    expectOtherLightAlone(stencil0, stencil1, both, onlyLight1, onlyLight0);
}

TEST_F(LightParts, PointShadowedFromLight1ReceivesLight0Alone) {
    expectOtherLightAlone(stencil1, stencil0, both, onlyLight0, onlyLight1);
}

TEST_F(LightParts, PixelsLitByBothSumTheTwoParts) {
    int lit = 0, off = 0;
    for (size_t i = 0; i < both.pixels.size(); ++i) {
        if (stencil0.pixels[i] != 128 || stencil1.pixels[i] != 128) continue;
        for (int shift : {0, 8, 16}) {
            int sum = ((onlyLight0.pixels[i] >> shift) & 0xFF) + ((onlyLight1.pixels[i] >> shift) & 0xFF);
            int value = (both.pixels[i] >> shift) & 0xFF;
            // The sum is capped as the target saturates: 200 + 100 is compared as 255. One step of
            // slack covers rounding, since each picture is rounded separately.
            if (abs(std::min(sum, 255) - value) > 1) ++off;
        }
        ++lit;
    }
    EXPECT_GT(lit, 100000);
    EXPECT_EQ(off, 0);
}

TEST_F(LightParts, AnimationAtTimeZeroAndLater) {
    // At t = 0 the torus is unrotated at (0, 0, 0.5) and the eye at (0, 5, −1).
    const float* world = demonstration->torus.world.m;
    // Rows come first and translation sits in the last column, so 0.5 at index 11 is z.
    const float unrotated[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(world[i], unrotated[i]) << i;
    const Camera& camera = demonstration->camera;
    EXPECT_EQ(camera.eye.x, 0.0f);
    EXPECT_EQ(camera.eye.y, 5.0f);
    EXPECT_EQ(camera.eye.z, -1.0f);
    EXPECT_EQ(camera.eye.w, 1.0f);

    // Later the camera swings at a varying distance; the lights stay put.
    Renderer* renderer = sharedRenderer();
    drawFrame(renderer, [&] { stepDemonstration(demonstration, renderer, 3.0f); });
    // About 7.99 here, and the angle below about 0.72, which puts the eye near (5.26, 6.01, −1).
    double distance = 3.0 * sin(1.5) + 5.0;
    double angle = 1.5 * sin(3.0 * static_cast<double>(0.16666667f));
    EXPECT_FLOAT_EQ(camera.eye.x, static_cast<float>(distance * sin(angle)));
    EXPECT_FLOAT_EQ(camera.eye.y, static_cast<float>(distance * cos(angle)));
    EXPECT_EQ(camera.eye.z, -1.0f);
    const float origin[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(camera.target.data()[i], origin[i]) << i;
    // The torus tumbles about x at t and about y at half that, then moves.
    Matrix4 tumbling;
    // The comparison is exact, so rotation and translation must be applied in this order.
    tumbling.setRotation(3.0f, 1.5f, 0.0f);
    tumbling.translate(0.0f, 0.0f, 0.5f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(world[i], tumbling.m[i]) << i;

    struct LightValues {
        const Light* light;
        float position[3], range, color[3];
    };
    const LightValues lights[] = {
        {&demonstration->light0, {2, 2, -1}, 10.0f, {0.2f, 0.45f, 0.8f}},
        {&demonstration->light1, {-4, -4, -1}, 10.0f, {0.9f, 0.6f, 0.3f}},
    };
    for (const LightValues& l : lights) {
        EXPECT_EQ(l.light->position.x, l.position[0]);
        EXPECT_EQ(l.light->position.y, l.position[1]);
        EXPECT_EQ(l.light->position.z, l.position[2]);
        EXPECT_EQ(l.light->position.w, 1.0f);
        EXPECT_EQ(l.light->range, l.range);
        EXPECT_EQ(l.light->color.x, l.color[0]);
        EXPECT_EQ(l.light->color.y, l.color[1]);
        EXPECT_EQ(l.light->color.z, l.color[2]);
        EXPECT_EQ(l.light->color.w, 1.0f);
    }
}

}  // namespace

// The shadow pass on the real device: the stencil as it stands after each
// light's volumes, in small scenes of closed casters in front of the
// demonstration's inward-facing box.
#include <gtest/gtest.h>

#include <memory>

#include "geometry/Generators.h"
#include "geometry/SceneTypes.h"
#include "mesh_fixture.h"
#include "scene/Scene.h"
#include "render_fixture.h"

namespace {

// The box of the demonstration as the receiver: walls at x, y = ±6 and
// z = −10 and 2. The casters sit between a light at (3, 2, −1) and the
// wall y = −6, along the light's ray through (1, −2, −1), which meets the
// wall at (−1, −6, −1).
struct StencilScene {
    StencilScene() : renderer(sharedRenderer()), scene(new Scene(renderer)), capture(renderer) {
        generateBox(box, -6.0f, 2.0f);
        box.world.setIdentity();
        box.world.translate(0.0f, 0.0f, -4.0f);
        light.position = Vector4(3, 2, -1, 1);
        light.range = 10.0f;
        light.color = Vector4(1, 1, 1, 1);
        camera.eye = Vector4(0, 5, -1, 1);
        camera.target = Vector4(0, 0, -1, 1);
    }

    // Registers the box, the casters and one light, and draws a frame.
    const CapturedImage& stencilAfter(std::initializer_list<Mesh*> casters,
                                      std::initializer_list<Light*> lights) {
        scene->addMesh(&box, 0);
        for (Mesh* caster : casters) {
            caster->world.setIdentity();
            scene->addMesh(caster, 1);
        }
        for (Light* l : lights) scene->addLight(l);
        scene->addShader(&capture);
        scene->setCamera(&camera);
        drawFrame(renderer, [&] { scene->render(); });
        return capture.stencilOf(*lights.begin());
    }

    // The stencil where a point of the box's world space (world = object +
    // (0, 0, −4)) is seen.
    unsigned int stencilAt(const CapturedImage& stencil, float x, float y, float z) {
        return at(stencil, pixelOf(box, stencil, x, y, z + 4.0f));
    }

    Renderer* renderer;
    Scene* scene;
    StencilCapture capture;
    Mesh box;
    Light light;
    Camera camera;
};

TEST(Stencil, ShadowedWallHolds129AndLitOrFrontPixelsKeep128) {
    StencilScene s;
    Mesh cube;
    makeCube(cube, 1.0f, -2.0f, -1.0f, 0.5f);
    const CapturedImage& stencil = s.stencilAfter({&cube}, {&s.light});
    ASSERT_GT(stencil.width, 0);
    // The centre of the shadow on the wall.
    EXPECT_EQ(s.stencilAt(stencil, -1.0f, -6.0f, -1.0f), 129u);
    // A wall point whose view ray crosses the volume in front of the wall.
    EXPECT_EQ(s.stencilAt(stencil, 0.69f, -6.0f, -1.0f), 128u);
    // Far from any shadow.
    EXPECT_EQ(s.stencilAt(stencil, 4.0f, -6.0f, -4.0f), 128u);
    // The caster's own face towards the camera and the light: its near end
    // lies at its own depth and does not count.
    EXPECT_EQ(at(stencil, pixelOf(cube, stencil, 1.0f, -1.5f, -1.0f)), 128u);
    for (unsigned int value : stencil.pixels) ASSERT_TRUE(value == 128 || value == 129) << value;
}

TEST(Stencil, PointInsideTwoVolumesHolds130) {
    StencilScene s;
    Mesh near, far;
    makeCube(near, 1.0f, -2.0f, -1.0f, 0.5f);
    makeCube(far, 0.0f, -4.0f, -1.0f, 0.4f);
    const CapturedImage& stencil = s.stencilAfter({&near, &far}, {&s.light});
    EXPECT_EQ(s.stencilAt(stencil, -1.0f, -6.0f, -1.0f), 130u);
}

TEST(Stencil, CameraInsideAVolumeStillSees129OnTheShadow) {
    StencilScene s;
    Mesh cube;
    makeCube(cube, 1.0f, -2.0f, -1.0f, 0.5f);
    // On the light's ray behind the caster, looking at the shadow.
    s.camera.eye = Vector4(0.5f, -3.0f, -1.0f, 1.0f);
    s.camera.target = Vector4(-1.0f, -6.0f, -1.0f, 1.0f);
    const CapturedImage& stencil = s.stencilAfter({&cube}, {&s.light});
    EXPECT_EQ(s.stencilAt(stencil, -1.0f, -6.0f, -1.0f), 129u);
}

TEST(Stencil, TorusShadowCountsOneOrTwoCrossingsOfTheTube) {
    StencilScene s;
    Mesh torus;
    generateTorus(torus, 1.3f, 0.5f, 2.0f);
    s.light.position = Vector4(2, 2, -1, 1);
    const CapturedImage& stencil = s.stencilAfter({&torus}, {&s.light});
    int counts[256] = {};
    for (unsigned int value : stencil.pixels) ++counts[value & 0xFF];
    EXPECT_GT(counts[129], 1000);
    EXPECT_GT(counts[128], 100000);
    // This ray from the light passes the tube at (0.92, 0.92, −0.46) and
    // again at (−0.92, −0.92, 0.46), within 0.46 of the tube's centre line,
    // and meets the floor of the box at (−4, −4, 2).
    EXPECT_EQ(s.stencilAt(stencil, -4.0f, -4.0f, 2.0f), 130u);
    // Other values would mean a crack or a miscount, with one exception: near
    // the torus's outline as the light sees it, a light ray can graze the
    // faceted tube and pass through it three times, and the one pixel at 131
    // here is such a point (checked by casting the ray through the mesh).
    int stray = static_cast<int>(stencil.pixels.size()) - counts[128] - counts[129] - counts[130] - counts[131];
    EXPECT_EQ(stray, 0);
    EXPECT_LE(counts[131], 1);
}

TEST(Stencil, LightsAtOnePositionGiveTheSameStencilWhateverTheirRangeAndColour) {
    StencilScene s;
    Mesh cube;
    makeCube(cube, 1.0f, -2.0f, -1.0f, 0.5f);
    Light other = s.light;
    other.range = 2.0f;
    other.color = Vector4(0.1f, 0.2f, 0.3f, 1.0f);
    const CapturedImage& first = s.stencilAfter({&cube}, {&s.light, &other});
    const CapturedImage& second = s.capture.stencilOf(&other);
    EXPECT_EQ(first.pixels, second.pixels);
    EXPECT_EQ(s.stencilAt(second, -1.0f, -6.0f, -1.0f), 129u) << "the stencil was cleared between";
}

TEST(Stencil, WithoutCastersTheStencilStaysAt128) {
    StencilScene s;
    const CapturedImage& stencil = s.stencilAfter({}, {&s.light});
    for (unsigned int value : stencil.pixels) ASSERT_EQ(value, 128u);
}

}  // namespace

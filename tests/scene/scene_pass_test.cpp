// The scene's pass order and the depth and shadow passes, recorded on a
// stand-in device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/Matrix4.h"
#include "geometry/SceneTypes.h"
#include "mesh_fixture.h"
#include "recording_device.h"
#include "render/Renderer.h"
#include "scene/DepthShader.h"
#include "scene/Scene.h"
#include "scene/ShadowShader.h"

namespace {

// A surface technique that only notes when it is called and for which light.
class MarkingShader : public Shader {
public:
    // The device passed here is the one the scene draws on, so the notes land among the recorded
    // device calls and keep their place in the frame's order.
    MarkingShader(Renderer* renderer, recording::Device* device, std::string name)
        : Shader(renderer), device(device), name(std::move(name)) {}
    void addMesh(Mesh*) override {}
    // The light goes in as the note's object; events() later turns that pointer into a name such
    // as "first begin light0".
    void beginPass(Renderer*, Light* light) override { device->note(name + " begin", light); }
    void drawPass(Renderer*, Light* light) override { device->note(name + " draw", light); }

    recording::Device* device;
    std::string name;
};

struct SceneFixture : ::testing::Test {
    SceneFixture() {
        // The device must be in place before the Scene is built, because the Scene's constructor
        // already loads its shaders.
        renderer.device = &device;
        // The constructor prints its loading messages; capturing them keeps the text for the
        // loading test and out of the other tests' output.
        testing::internal::CaptureStdout();
        scene = new Scene(&renderer);
        loadingLog = testing::internal::GetCapturedStdout();
        camera.eye = Vector4(0, 5, -1, 1);
        camera.target = Vector4(0, 0, 0, 1);
        scene->setCamera(&camera);
    }

    // The frame as a list of events: the scene's begin and end, the stencil
    // clears, the starts of the depth and shadow passes (known by the state
    // each sets first) and the surface shaders' notes with their light.
    std::vector<std::string> events() const {
        std::vector<std::string> seen;
        for (const recording::Call& call : device.calls) {
            if (call.name == "BeginScene" || call.name == "EndScene") {
                seen.push_back(call.name);
            } else if (call.name == "Clear") {
                // The arguments are recorded as doubles; without the casts the text would read
                // "clear 4.000000 128.000000" and match no expected list.
                seen.push_back("clear " + std::to_string(static_cast<int>(call.arguments[0])) +
                               " " + std::to_string(static_cast<int>(call.arguments[1])));
            } else if (call.name == "SetVertexDeclaration") {
                // The depth pass is recognised by its own declaration. Other declarations, such as
                // the shadow pass's, are dropped here and never reach the last branch.
                if (call.object == scene->depthShader->vertexDeclaration) seen.push_back("depth");
            } else if (call.name == "SetRenderState") {
                // The shadow pass sets this state to TRUE near its start and back to FALSE at its
                // end. Testing the value as well makes each pass appear once instead of twice.
                if (call.arguments[0] == D3DRS_TWOSIDEDSTENCILMODE && call.arguments[1] == TRUE)
                    seen.push_back("shadow");
            } else if (call.object) {
                // Whatever else carries an object is taken for a note. If the object is not one of
                // the fixture's lights the entry ends in "?", which no expected list contains, so
                // the comparison fails.
                seen.push_back(call.name + " " + lightName(call.object));
            }
        }
        return seen;
    }

    // Compares addresses, not contents, because the default lights are alike. It works only while
    // the scene hands on the same pointers that were registered.
    std::string lightName(const void* light) const {
        for (size_t i = 0; i < lights.size(); ++i)
            if (&lights[i] == light) return "light" + std::to_string(i);
        return "?";
    }

    recording::Device device;
    Renderer renderer{};
    // A pointer, since the Scene can be built only after the renderer has its device and the
    // output is being captured.
    Scene* scene;
    std::string loadingLog;
    Camera camera;
    // Sized once and never grown: the tests register the addresses of the elements, and a
    // reallocation would leave the scene with stale pointers.
    std::vector<Light> lights = std::vector<Light>(3);
};

TEST_F(SceneFixture, ConstructorLoadsTheDepthShaderBeforeTheShadowShader) {
    // Everything before the shadow shader's heading. If the heading were missing, find would
    // return npos and this would be the whole log, but the later check for the heading would then
    // fail.
    std::string depth = loadingLog.substr(0, loadingLog.find("shadow shader:\n"));
    // Position 0 means that the log starts with this text, not merely that it contains it.
    EXPECT_EQ(loadingLog.find("depth shader:\ncreating vertex shader: zpass.vsh \n"), 0u);
    // Searched in the first part only, so a pixel shader reported after the shadow heading would
    // not count.
    EXPECT_NE(depth.find("creating pixel shader: zpass.psh \n"), std::string::npos);
    EXPECT_NE(loadingLog.find("shadow shader:\ncreating vertex shader: volumepass.vsh \n"),
              std::string::npos);
    EXPECT_EQ(loadingLog.substr(loadingLog.size() - 2), "\n\n");
}

// With three lights and two surface shaders the frame has 20 events: BeginScene and depth, five
// per light, two clears, and EndScene.
TEST_F(SceneFixture, EachLightRunsItsShadowPassThenEverySurfaceShaderWithClearsBetween) {
    MarkingShader first(&renderer, &device, "first");
    MarkingShader second(&renderer, &device, "second");
    for (Light& light : lights) scene->addLight(&light);
    scene->addShader(&first);
    scene->addShader(&second);

    scene->render();

    // The trailing L stands for the light and is filled in below; "shadow" does not end in L, so
    // it stays as it is.
    std::vector<std::string> perLight = {"shadow", "first begin L", "first draw L",
                                         "second begin L", "second draw L"};
    std::vector<std::string> expected = {"BeginScene", "depth"};
    for (int l = 0; l < 3; ++l) {
        // Three lights give two clears, before light1 and before light2. The flag 4 is
        // D3DCLEAR_STENCIL, so the depth values written once at the start of the frame stay valid
        // for every light.
        if (l > 0) expected.push_back("clear 4 128");  // the stencil alone
        // Taken by value, because the text is edited while perLight has to keep its L for the next
        // light.
        for (std::string event : perLight) {
            // For l = 2, "first draw L" becomes "first draw light2".
            if (event.back() == 'L') event.replace(event.size() - 1, 1, "light" + std::to_string(l));
            expected.push_back(event);
        }
    }
    expected.push_back("EndScene");
    EXPECT_EQ(events(), expected);
}

// Surface shaders run once per light, so a registered one gets neither beginPass nor drawPass when
// there is no light.
TEST_F(SceneFixture, WithoutLightsOnlyTheDepthPassRuns) {
    MarkingShader surface(&renderer, &device, "surface");
    scene->addShader(&surface);
    scene->render();
    EXPECT_EQ(events(), (std::vector<std::string>{"BeginScene", "depth", "EndScene"}));
}

TEST_F(SceneFixture, OneLightClearsNothingAndRegistrationsBetweenFramesJoinTheNextOne) {
    MarkingShader surface(&renderer, &device, "surface");
    scene->addLight(&lights[0]);
    scene->render();
    EXPECT_TRUE(device.named("Clear").empty());

    scene->addShader(&surface);
    // Drops the first frame's calls; otherwise events() would list both frames.
    device.calls.clear();
    scene->render();
    EXPECT_EQ(events(), (std::vector<std::string>{"BeginScene", "depth", "shadow",
                                                  "surface begin light0", "surface draw light0",
                                                  "EndScene"}));
}

// The flags 1, 0 and 2 separate a test of bit 0 from a test for non-zero: with the latter, the
// mesh registered with 2 would also log a volume.
TEST_F(SceneFixture, OnlyMeshesWithBitZeroCastShadowsAndEveryMeshWritesDepth) {
    Mesh casting, plain, otherBits;
    makeTetrahedron(casting);
    makeTetrahedron(plain);
    makeTetrahedron(otherBits);
    testing::internal::CaptureStdout();
    scene->addMesh(&casting, 1);
    scene->addMesh(&plain, 0);
    scene->addMesh(&otherBits, 2);
    std::string log = testing::internal::GetCapturedStdout();

    // A tetrahedron has 4 triangles and 6 edges. Depth needs 4 · 3 = 12 indices; the volume needs
    // 4 · 3 = 12 vertices and 12 + 6 · 6 = 48 indices, as each edge adds a quad of two triangles.
    // The order also shows that a caster's volume is built right after its depth data.
    EXPECT_EQ(log,
              "depthonly - index:       12  vertex:        4 \n"
              "volume    - index:       48  vertex:       12 \n"
              "depthonly - index:       12  vertex:        4 \n"
              "depthonly - index:       12  vertex:        4 \n");
    // Depth: 16 bytes per position and 2 per index; volume: 32 bytes per
    // vertex copy and 2 per index.
    EXPECT_EQ(renderer.geometryBytes, 3 * (4 * 16 + 12 * 2) + 12 * 32 + 48 * 2);

    // Each mesh's matrices are written before the passes: a fresh mesh
    // starts from zeros.
    for (Mesh* mesh : {&casting, &plain, &otherBits}) mesh->world.setIdentity();
    scene->render();
    std::vector<recording::Call> draws = device.named("DrawIndexedPrimitive");
    // The casting mesh has a volume too, but volumes are drawn per light, so each of the three
    // meshes is drawn exactly once.
    ASSERT_EQ(draws.size(), 3u);  // no light: the depth pass only
    for (const recording::Call& draw : draws)
        EXPECT_EQ(draw.arguments, (std::vector<double>{D3DPT_TRIANGLELIST, 0, 0, 4, 0, 4}));
    // A fresh mesh holds zeros here, so a non-zero element shows that render() has written the
    // product.
    EXPECT_NE(casting.worldViewProjection.m[0], 0.0f);
}

// The limit falls between 21845 triangles, whose 65535 copies still fit, and 21846. The depth data
// is unaffected: it has 65538 indices, but their values stop at 21847.
TEST_F(SceneFixture, CasterTooLargeForSixteenBitIndicesIsReportedAndCastsNoShadow) {
    // 21846 triangles would need 65538 vertex copies. A strip of quads
    // shares edges, so every triangle would be copied.
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<uint16_t, 3>> triangles;
    // One more column than there are quads: 10924 columns of two points give 21848 positions.
    for (int i = 0; i <= 10923; ++i) {
        points.push_back({static_cast<float>(i), 0, 0});
        points.push_back({static_cast<float>(i), 1, 0});
    }
    // Each quad is split along the diagonal between 2i + 1 and 2i + 2, which its two triangles run
    // through in opposite directions, so the winding is consistent and the edge counts as shared.
    for (uint16_t i = 0; i < 10923; ++i) {
        triangles.push_back({static_cast<uint16_t>(2 * i), static_cast<uint16_t>(2 * i + 2),
                             static_cast<uint16_t>(2 * i + 1)});
        triangles.push_back({static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * i + 2),
                             static_cast<uint16_t>(2 * i + 3)});
    }
    Mesh strip;
    makeMesh(strip, points, triangles);
    ASSERT_EQ(strip.triangleCount, 21846);
    testing::internal::CaptureStdout();
    scene->addMesh(&strip, 1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "depthonly - index:    65538  vertex:    21848 \n"
              "too many triangles for a shadow volume: 21846 \n");
    // The list keeps a head node even when it is empty, so "no item" means that nothing follows
    // the head.
    EXPECT_EQ(scene->shadowShader->drawItems.head->next, nullptr);
}

TEST_F(SceneFixture, DepthPassDrawsIndexedPositionsWithWOne) {
    Mesh mesh;
    makeTetrahedron(mesh);
    // A w other than 1 in the mesh tells the two cases apart: a plain copy would put 0 into the
    // buffer.
    mesh.positions[2].w = 0.0f;
    testing::internal::CaptureStdout();
    scene->addMesh(&mesh, 0);
    testing::internal::GetCapturedStdout();

    // Flag 0 builds no volume, so the only vertex buffer is the depth pass's. The assertion also
    // guards the access to element 0 below.
    ASSERT_EQ(device.vertexBuffers.size(), 1u);
    const float* vertices = reinterpret_cast<const float*>(device.vertexBuffers[0]->bytes.data());
    // Four floats, or 16 bytes, per position: x sits at 4 · i and w at 4 · i + 3.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vertices[4 * i + 0], mesh.positions[i].x);
        EXPECT_EQ(vertices[4 * i + 3], 1.0f) << "position " << i;
    }
    const uint16_t* indices =
        reinterpret_cast<const uint16_t*>(device.indexBuffers[0]->bytes.data());
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(indices[3 * t + k], mesh.triangles[t].corners[k].positionIndex);
}

// The frame's matrices come from the camera with a 90-degree, 4:3 view;
// the depth pass then sets its programs, its states and no texture, and
// draws every mesh with its own matrix and buffers, in registration order.
TEST_F(SceneFixture, DepthPassDrawsEveryMeshWithTheFramesMatrices) {
    Mesh first, second;
    makeTetrahedron(first);
    makeCube(second, 0, 0, 0, 1);
    // The rotated and shifted mesh exposes a wrong multiplication order or a missing inverse,
    // which the identity of the second mesh would hide.
    first.world.setRotation(0.3f, 0.2f, 0.1f);
    first.world.translate(1.0f, 2.0f, 3.0f);
    second.world.setIdentity();
    testing::internal::CaptureStdout();
    scene->addMesh(&first, 0);
    scene->addMesh(&second, 0);
    testing::internal::GetCapturedStdout();
    // Registering the meshes has already made device calls; only those of the frame are wanted.
    device.calls.clear();
    scene->render();

    Matrix4 view, projection;
    view.setLookAt(camera.eye, camera.target, 1.0f);
    projection.setPerspective(1.0f, 1.33f);
    for (Mesh* mesh : {&first, &second}) {
        // The grouping matters. Floating-point products are not associative, and the elements are
        // compared for exact equality, so (projection · view) · world could differ in the last
        // bits.
        Matrix4 expected = multiply(projection, multiply(view, mesh->world));
        for (int e = 0; e < 16; ++e) {
            EXPECT_EQ(mesh->worldViewProjection.m[e], expected.m[e]) << "element " << e;
            EXPECT_EQ(mesh->inverseWorld.m[e], mesh->world.rigidInverse().m[e]) << "element " << e;
        }
        // The eye is expected in each mesh's object space, that is, the camera position taken
        // through the inverse of the world matrix.
        Vector4 eye = transformPoint(mesh->inverseWorld, camera.eye);
        EXPECT_EQ(mesh->objectEye.x, eye.x);
        EXPECT_EQ(mesh->objectEye.y, eye.y);
        EXPECT_EQ(mesh->objectEye.z, eye.z);
    }

    // With no light, everything between BeginScene and EndScene is the
    // depth pass.
    std::vector<recording::Call> pass;
    for (const recording::Call& call : device.calls) {
        if (call.name == "EndScene") break;
        if (call.name != "BeginScene") pass.push_back(call);
    }
    // Three calls for declaration and programs, nine states, one texture and four calls for each
    // of two meshes make 21. The fixed indices below, up to 20, rely on this count.
    ASSERT_EQ(pass.size(), 3u + 9u + 1u + 2u * 4u);
    EXPECT_EQ(pass[0].name, "SetVertexDeclaration");
    EXPECT_EQ(pass[0].object, scene->depthShader->vertexDeclaration);
    EXPECT_EQ(pass[1].name, "SetVertexShader");
    EXPECT_EQ(pass[2].name, "SetPixelShader");
    std::vector<std::vector<double>> states;
    for (int i = 3; i < 12; ++i) {
        EXPECT_EQ(pass[i].name, "SetRenderState");
        states.push_back(pass[i].arguments);
    }
    // Compared as a sequence, so a change in the order of the states fails as well as a change in
    // a value.
    EXPECT_EQ(states, (std::vector<std::vector<double>>{{D3DRS_COLORWRITEENABLE, 0},
                                                        {D3DRS_STENCILENABLE, FALSE},
                                                        {D3DRS_ZWRITEENABLE, TRUE},
                                                        {D3DRS_ZENABLE, D3DZB_TRUE},
                                                        {D3DRS_CULLMODE, D3DCULL_CW},
                                                        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                                                        {D3DRS_ALPHAREF, 0},
                                                        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
                                                        {D3DRS_ALPHABLENDENABLE, FALSE}}));
    EXPECT_EQ(pass[12].name, "SetTexture");
    EXPECT_EQ(pass[12].arguments, std::vector<double>{0});
    EXPECT_EQ(pass[12].object, nullptr);

    struct Drawn {
        const Mesh* mesh;
        int positions, triangles;
    };
    const Drawn drawn[] = {{&first, 4, 4}, {&second, 8, 12}};
    for (int m = 0; m < 2; ++m) {
        // The first mesh's four calls start at 13, the second's at 17.
        const recording::Call* call = &pass[13 + 4 * m];
        EXPECT_EQ(call[0].name, "SetVertexShaderConstantF");
        // The leading 0 is the start register; the 16 matrix elements follow, and widening them
        // from float to double loses nothing.
        std::vector<double> constants = {0};
        constants.insert(constants.end(), drawn[m].mesh->worldViewProjection.m,
                         drawn[m].mesh->worldViewProjection.m + 16);
        EXPECT_EQ(call[0].arguments, constants) << "mesh " << m;
        EXPECT_EQ(call[1].name, "SetStreamSource");
        EXPECT_EQ(call[1].arguments, (std::vector<double>{0, 0, 16}));
        // Both meshes were added with flag 0, so no volume buffers come between and buffer m
        // belongs to mesh m.
        EXPECT_EQ(call[1].object, device.vertexBuffers[m]);
        EXPECT_EQ(call[2].name, "SetIndices");
        EXPECT_EQ(call[2].object, device.indexBuffers[m]);
        EXPECT_EQ(call[3].name, "DrawIndexedPrimitive");
        EXPECT_EQ(call[3].arguments, (std::vector<double>{D3DPT_TRIANGLELIST, 0, 0,
                                                          static_cast<double>(drawn[m].positions), 0,
                                                          static_cast<double>(drawn[m].triangles)}))
            << "mesh " << m;
    }
}

TEST_F(SceneFixture, ShadowPassCountsDepthFailBothSidedAndRestoresKeep) {
    Mesh mesh;
    makeTetrahedron(mesh);
    mesh.world.setIdentity();
    mesh.world.translate(1.0f, 2.0f, 3.0f);
    testing::internal::CaptureStdout();
    scene->addMesh(&mesh, 1);
    testing::internal::GetCapturedStdout();
    // The w of 0 is deliberate input for the check on c4 below, where the pass must send 1
    // whatever the light holds.
    lights[0].position = Vector4(4.0f, 4.0f, 4.0f, 0.0f);
    scene->addLight(&lights[0]);
    scene->render();

    // With no surface shader the frame's last render states are the shadow
    // pass's; its constants and draw follow its declaration.
    std::vector<std::vector<double>> states;
    std::vector<recording::Call> constants;
    recording::Call draw;
    // True from the shadow pass's declaration until a different one is set, which keeps out the
    // matrix and the draw of the depth pass.
    bool inShadowPass = false;
    for (const recording::Call& call : device.calls) {
        if (call.name == "SetVertexDeclaration")
            inShadowPass = call.object == scene->shadowShader->vertexDeclaration;
        if (call.name == "SetRenderState") states.push_back(call.arguments);
        if (inShadowPass && call.name == "SetVertexShaderConstantF") constants.push_back(call);
        if (inShadowPass && call.name == "DrawIndexedPrimitive") draw = call;
    }
    // Culling is off, so one draw covers both windings: where the depth test fails, clockwise
    // triangles increment the stencil and counter-clockwise ones decrement it. The closing KEEP
    // entries matter because the stencil test stays enabled: later draws that fail the depth test
    // must not alter the count.
    std::vector<std::vector<double>> expected = {
        {D3DRS_COLORWRITEENABLE, 0},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ZFUNC, D3DCMP_LESS},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_STENCILENABLE, TRUE},
        {D3DRS_TWOSIDEDSTENCILMODE, TRUE},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILWRITEMASK, 0xFF},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR},
        {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_DECR},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_TWOSIDEDSTENCILMODE, FALSE}};
    // Without enough states, the subtraction below would step before the start of the vector.
    ASSERT_GE(states.size(), expected.size());
    EXPECT_EQ(std::vector<std::vector<double>>(states.end() - expected.size(), states.end()),
              expected);

    // c0–c3 the mesh's worldViewProjection, c4 the light in object space
    // with w = 1.
    ASSERT_EQ(constants.size(), 2u);
    EXPECT_EQ(constants[0].arguments[0], 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(constants[0].arguments[1 + i], mesh.worldViewProjection.m[i]);
    // The mesh is only shifted by (1, 2, 3), so the light at (4, 4, 4) becomes (3, 2, 1) in object
    // space. The first number is the register.
    EXPECT_EQ(constants[1].arguments, (std::vector<double>{4, 3.0f, 2.0f, 1.0f, 1.0f}));
    // 12 vertex copies and 48 / 3 = 16 triangles: the four faces and two for each of the six
    // edges.
    EXPECT_EQ(draw.arguments, (std::vector<double>{D3DPT_TRIANGLELIST, 0, 0, 12, 0, 16}));
}

TEST_F(SceneFixture, ShadowPassIgnoresRangeAndColour) {
    Mesh mesh;
    makeTetrahedron(mesh);
    mesh.world.setIdentity();
    testing::internal::CaptureStdout();
    scene->addMesh(&mesh, 1);
    testing::internal::GetCapturedStdout();
    // The position is shared because it does reach the shader; range and colour are all that
    // differ.
    lights[0].position = lights[1].position = Vector4(2, 2, -1, 1);
    lights[0].range = 10.0f;
    lights[0].color = Vector4(0.2f, 0.45f, 0.8f, 1.0f);
    lights[1].range = 3.0f;
    lights[1].color = Vector4(0.9f, 0.6f, 0.3f, 1.0f);
    scene->addLight(&lights[0]);
    scene->addLight(&lights[1]);
    scene->render();

    // The light steps follow the depth pass's one draw and are split by the
    // stencil clear: both are the same calls.
    std::vector<recording::Call> halves[2];
    // -1 while the depth pass runs, 0 for the first light's calls and 1 after the clear. With one
    // mesh, the first draw marks the end of the depth pass.
    int half = -1;
    for (const recording::Call& call : device.calls) {
        if (half == -1) {
            if (call.name == "DrawIndexedPrimitive") half = 0;
        } else if (call.name == "Clear") {
            half = 1;
        } else if (call.name != "EndScene") {
            halves[half].push_back(call);
        }
    }
    // Reaching 1 proves that the clear was seen; otherwise two empty halves could compare as
    // equal.
    ASSERT_EQ(half, 1);
    ASSERT_EQ(halves[0].size(), halves[1].size());
    for (size_t i = 0; i < halves[0].size(); ++i) {
        EXPECT_EQ(halves[0][i].name, halves[1][i].name);
        EXPECT_EQ(halves[0][i].arguments, halves[1][i].arguments);
    }
}

}  // namespace

// Rendering: pixels read back from a hidden window (under xvfb-run), plus the parts
// that work headless (materials by name, particles hitting the ground, scene data).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <SDL2/SDL.h>

#include "engine/core/lifecycle_calls.h"
#include "engine/render/gl_text.h"
#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "platform/app.h"
#include "platform/blood.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "tests/support/test_window.h"

using namespace engine;

namespace {

// Builds small scenes, steps them and checks what came out: pixels read back from a 160x120
// window, the counters in renderStats(), or plain engine state where no window is needed. The
// helpers place a camera, a sun and cubes and then classify colours, so a pixel test runs as add,
// step, frame(), compare. The step has to come first, because frame() and renderStats() tell about
// the last drawn frame. Content roots, render quality and the stats overlay are process-wide, so a
// test that changes one puts it back. The glTF helpers write a small skinned model to disk for the
// loading test.
constexpr int kW = 160, kH = 120;

// Goes first in a test that reads pixels or draw counters, before its World is built. Tests that
// only look at engine state leave it out.
#define REQUIRE_GL() REQUIRE_TEST_WINDOW(kW, kH)

// Holds four bytes per pixel, row after row from the top. In a frame 160 wide, at(2, 1) starts at
// byte (1 * 160 + 2) * 4 = 648. There is no range check, so x and y must lie inside w and h. The
// alpha byte is ignored and comes back as 1.
struct Pixels {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // x from the left, y from the top
    Color at(int x, int y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    }
};

Pixels frame() {
    Pixels p;
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(readFramePixels(p.rgba, p.w, p.h));
    return p;
}

// The tag is what makes it the camera that mainCamera() returns, while the tests look it up again
// by its name "Camera". Clearing to a plain colour instead of a sky gives the pixel checks a known
// background.
Camera& addCamera(World& w, Vector3 pos, Color clear = Color::black()) {
    SceneObject& o = w.createObject("Camera");
    o.setTag("MainCamera");
    o.transform().setPosition(pos);
    auto& c = o.add<Camera>();
    c.clear = CameraClear::Color;
    c.clearColor = clear;
    return c;
}

// Shadows are off so that a shadow pass adds nothing to the draw-call counts. Tests that need
// shadows build their own sun.
void addSun(World& w) {
    SceneObject& o = w.createObject("Sun");
    o.transform().setEuler({50, 30, 0});
    auto& l = o.add<Light>();
    l.shadows = false;
}

// Each call makes a new material, even for a colour used before, but takes the common cube mesh.
// Tests about sharing one material replace it afterwards, and tests that edit vertices replace the
// mesh.
MeshRenderer& addCube(World& w, Vector3 pos, Color c) {
    SceneObject& o = w.createObject("Cube");
    o.transform().setPosition(pos);
    auto& r = o.add<MeshRenderer>();
    r.mesh = primitiveMesh(Primitive::Cube);
    r.setSharedMaterial(Material::create(c));
    return r;
}

// Compares channels with each other, so shading does not matter much: (0.4, 0.1, 0.1) passes,
// while a white pixel at 0.8 in every channel fails because red is not twice the others.
bool reddish(Color c) {
    return c.r > 0.25f && c.r > c.g * 2 && c.r > c.b * 2;
}
// The limit of 0.05 lets through byte values up to 12 of 255, so slight noise still counts as
// black.
bool dark(Color c) {
    return c.r < 0.05f && c.g < 0.05f && c.b < 0.05f;
}

// Three red things in a row at x = -2.2, 0 and 2.2, with the dark between them.
void expectRedRow(World& w, const char* what) {
    // Reads the frame already drawn, so the caller must have stepped the world first.
    Pixels p = frame();
    for (float x : {-2.2f, 0.0f, 2.2f}) {
        // The point is on the front face of a unit cube at z = 0, which is at z = -0.5.
        // worldToScreen counts y from the bottom and Pixels::at from the top, hence the flip:
        // screen y 60 of 120 becomes row 59.
        Vector3 sp = w.find("Camera")->get<Camera>()->worldToScreen({x, 0, -0.5f});
        EXPECT_TRUE(reddish(p.at(int(sp.x), kH - 1 - int(sp.y)))) << what << " at " << x;
    }
    // Twelve pixels right of the centre is past the middle cube's edge but well short of the next
    // cube, so a single wide red shape across the row would fail here.
    EXPECT_TRUE(dark(p.at(kW / 2 + 12, kH / 2))) << "gaps between them";
}

}  // namespace

TEST(Render, LitCubeShowsWhereTheCameraSeesIt) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    addSun(w);
    MeshRenderer& cube = addCube(w, {0, 0, 0}, Color::red());
    w.step(1.0f / 60);
    Pixels p = frame();
    ASSERT_EQ(p.w, kW);
    EXPECT_TRUE(reddish(p.at(kW / 2, kH / 2))) << "the cube covers the centre";
    EXPECT_TRUE(dark(p.at(2, 2))) << "the corner shows the clear colour";
    EXPECT_GT(renderStats().drawCalls, 0);

    // Moved to the camera's right, it leaves the centre and shows on the right side.
    cube.transform().setPosition({2.2f, 0, 0});
    w.step(1.0f / 60);
    p = frame();
    EXPECT_TRUE(dark(p.at(kW / 2, kH / 2)));
    EXPECT_TRUE(reddish(p.at(kW * 7 / 8, kH / 2)));
    EXPECT_TRUE(dark(p.at(kW / 8, kH / 2)));

    // Behind the camera it is culled and not drawn.
    cube.transform().setPosition({0, 0, -10});
    // The camera is at z = -4 and looks along +z, so z = -10 lies behind it. The cube must be
    // counted as culled and not just be missing from the picture.
    w.step(1.0f / 60);
    EXPECT_EQ(renderStats().visibleRenderers, 0);
    EXPECT_EQ(renderStats().culledRenderers, 1);
}

TEST(Render, UnlitFaceIsDarkerThanLitFace) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    SceneObject& sun = w.createObject("Sun");
    // The visible face has its normal along -z. Light travelling along -z comes from behind that
    // face and leaves it without direct light; turned to +z it meets the face head on. Only the
    // difference is compared, so the amount of ambient light does not matter.
    sun.transform().setForward({0, 0, -1});  // light shines towards the camera
    sun.add<Light>().shadows = false;
    addCube(w, {0, 0, 0}, Color::white());
    w.step(1.0f / 60);
    Color back = frame().at(kW / 2, kH / 2);
    sun.transform().setForward({0, 0, 1});  // from behind the camera onto the face we see
    w.step(1.0f / 60);
    Color front = frame().at(kW / 2, kH / 2);
    EXPECT_GT(front.r, back.r + 0.2f);
}

TEST(Render, SkinnedMeshFollowsItsBone) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -5});
    addSun(w);
    SceneObject& bone = w.createObject("Bone");
    SceneObject& body = w.createObject("Body");
    // makePrimitiveMesh gives a mesh of its own that may be edited, whereas primitiveMesh hands
    // out the common cube, and bone weights put there would reach other users of it.
    auto mesh = makePrimitiveMesh(Primitive::Cube);
    // Every vertex gets the default weight, which has to tie it to bone 0 for the cube to follow.
    // One identity bind pose matches the single entry in bones, so the bone's transform alone
    // places the mesh.
    mesh->boneWeights.assign(mesh->positions.size(), BoneWeight{});
    mesh->bindPoses = {Matrix4x4{}};
    mesh->markChanged();
    auto& r = body.add<SkinnedMeshRenderer>();
    r.mesh = mesh;
    r.bones = {&bone.transform()};
    r.rootBone = &bone.transform();
    r.setSharedMaterial(Material::create(Color::red()));
    w.step(1.0f / 60);
    EXPECT_TRUE(reddish(frame().at(kW / 2, kH / 2)));

    // The bone moves right and up: the cube goes with it, the object does not move.
    bone.transform().setPosition({2.5f, 1.0f, 0});
    w.step(1.0f / 60);
    Pixels p = frame();
    EXPECT_TRUE(dark(p.at(kW / 2, kH / 2)));
    // The front face moves with the bone, so its centre is now at (2.5, 1, -0.5), and that point
    // is projected to find the pixel to look at.
    Vector3 s = w.find("Camera")->get<Camera>()->worldToScreen({2.5f, 1.0f, -0.5f});
    EXPECT_TRUE(reddish(p.at(int(s.x), kH - 1 - int(s.y))));

    // The CPU bake agrees.
    Mesh baked;
    // The body object sits at the origin, so the baked centre equals the bone's position whether
    // one thinks of it in local or world space.
    r.bakeMesh(baked);
    EXPECT_NEAR(baked.bounds().center.x, 2.5f, 1e-4f);
    EXPECT_NEAR(baked.bounds().center.y, 1.0f, 1e-4f);
}

TEST(Render, RenderTextureHoldsWhatItsCameraSaw) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});  // the window's camera looks elsewhere
    // Turned by 180 degrees, the window's camera has the cube behind it. Green in the window could
    // then only come from mixing up the two targets.
    w.find("Camera")->transform().setEuler({0, 180, 0});
    SceneObject& o = w.createObject("TextureCamera");
    o.transform().setPosition({0, 0, -4});
    auto& cam = o.add<Camera>();
    cam.clear = CameraClear::Color;
    cam.clearColor = Color::blue();
    cam.targetTexture = RenderTexture::create(64, 48);
    addSun(w);
    addCube(w, {0, 0, 0}, Color::green());
    w.step(1.0f / 60);
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(cam.targetTexture->readPixels(px));
    // The pixels are packed 64 to a row. The two points sampled are the centre and a corner, and
    // all four corners show the clear colour, so the check holds whichever row comes first.
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &px[(std::size_t(y) * 64 + x) * 4];
        return Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    };
    Color centre = at(32, 24), corner = at(1, 1);
    EXPECT_GT(centre.g, 0.25f);
    EXPECT_LT(centre.b, 0.1f);
    EXPECT_GT(corner.b, 0.9f);
    EXPECT_LT(corner.g, 0.1f);
    // The window's camera looked away: its centre shows no green.
    EXPECT_LT(frame().at(kW / 2, kH / 2).g, 0.1f);
}

TEST(Render, StaticObjectsAreBatchedByMaterial) {
    REQUIRE_GL();
    World w;
    addCamera(w, {9, 5, -30});
    addSun(w);
    auto mat = Material::create(Color::white());
    for (int i = 0; i < 100; ++i) {
        SceneObject& o = w.createObject("Box");
        // Ten by ten boxes, two metres apart: box 0 is at (1, 1) and box 99 at (19, 19) in x and
        // z. Spreading them further could put them into more than one cell and raise the batch
        // count.
        o.transform().setPosition({float(i % 10) * 2 + 1, 0, float(i / 10) * 2 + 1});  // one cell
        auto& r = o.add<MeshRenderer>();
        r.mesh = primitiveMesh(Primitive::Cube);
        r.setSharedMaterial(mat);
        r.isStatic = true;
    }
    w.step(1.0f / 60);
    EXPECT_EQ(renderStats().staticBatches, 1);
    EXPECT_LE(renderStats().drawCalls, 3);  // sky/clear, the batch, its shadow
}

TEST(Render, MovingCopiesOfOneMeshDrawInOneCall) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -6});
    addSun(w);
    auto mat = Material::create(Color::red());
    for (float x : {-2.2f, 0.0f, 2.2f}) {
        // addCube gives every cube its own material, so the common one is set right after. What is
        // shared here is both the mesh and the material.
        MeshRenderer& r = addCube(w, {x, 0, 0}, Color::red());
        r.setSharedMaterial(mat);
    }
    w.step(1.0f / 60);
    // One exact call is possible because the camera clears to a plain colour and the sun casts no
    // shadows. A shadow pass would come on top of it.
    EXPECT_EQ(renderStats().drawCalls, 1);
    EXPECT_EQ(renderStats().visibleRenderers, 3);
    expectRedRow(w, "cube");
}

TEST(Render, StaticPiecesInManyColoursShareOneBatchAndKeepTheirColours) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -8});
    SceneObject& sun = w.createObject("Sun");
    sun.transform().setEuler({50, 30, 0});
    sun.add<Light>().shadows = true;
    const Color colours[] = {Color::red(), Color::green(), Color::blue()};
    for (int i = 0; i < 3; ++i) {
        // The cubes stay on their own three materials on purpose: a batch must be able to hold
        // pieces that differ in colour.
        MeshRenderer& r = addCube(w, {float(i - 1) * 2.2f, 0, 0}, colours[i]);
        r.isStatic = true;
    }
    w.step(1.0f / 60);
    EXPECT_EQ(renderStats().staticBatches, 1);
    // Three cubes would cost six calls if drawn one by one into the shadow map and the window.
    // Merged, there is one for each of the two passes.
    EXPECT_EQ(renderStats().levelDrawCalls, 2);  // the batch, and every caster into the map
    EXPECT_EQ(renderStats().shadowDrawCalls, 1);
    Pixels p = frame();
    Camera& cam = *w.find("Camera")->get<Camera>();
    for (int i = 0; i < 3; ++i) {
        // Cube i stands at x = -2.2, 0 or 2.2, and colours[i] decides which channel has to win
        // there. Swapped colours inside the batch would light the wrong channel.
        Vector3 sp = cam.worldToScreen({float(i - 1) * 2.2f, 0, -0.5f});
        Color c = p.at(int(sp.x), kH - 1 - int(sp.y));
        const float mine = i == 0 ? c.r : i == 1 ? c.g : c.b;
        EXPECT_GT(mine, 0.2f) << "cube " << i;
        // The sum minus the cube's own channel is what the two others hold together, so its colour
        // has to outweigh both of them at once.
        EXPECT_GT(mine, c.r + c.g + c.b - mine) << "cube " << i;
    }
}

TEST(Render, SkinnedCopiesDrawInOneCallEachWithItsOwnBones) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -6});
    addSun(w);
    auto mesh = makePrimitiveMesh(Primitive::Cube);
    mesh->boneWeights.assign(mesh->positions.size(), BoneWeight{});
    mesh->bindPoses = {Matrix4x4{}};
    mesh->markChanged();
    for (float x : {-2.2f, 0.0f, 2.2f}) {
        // The bodies stay at the origin: only their bones place them. Each has its own
        // copy of the material, as bodies made from one template do.
        SceneObject& bone = w.createObject("Bone");
        bone.transform().setPosition({x, 0, 0});
        auto& r = w.createObject("Body").add<SkinnedMeshRenderer>();
        r.mesh = mesh;
        r.bones = {&bone.transform()};
        r.rootBone = &bone.transform();
        r.setSharedMaterial(Material::create(Color::red()));
    }
    w.step(1.0f / 60);
    // The three materials are separate objects with equal contents, so bodies must be grouped by
    // what a material says and not by which object it is.
    EXPECT_EQ(renderStats().skinnedDrawCalls, 1);
    EXPECT_EQ(renderStats().instancedDrawCalls, 1);
    // Bones shared by mistake would stack all three bodies on one spot, and two of the three
    // places would stay dark.
    expectRedRow(w, "body");

    // One body turns another colour: it leaves the shared call.
    w.findComponents<SkinnedMeshRenderer>()[0]->material()->color = Color::green();
    w.step(1.0f / 60);
    // The two red bodies still go together and the green one needs a call of its own. material()
    // gives the renderer a copy to change, so the others keep their colour.
    EXPECT_EQ(renderStats().skinnedDrawCalls, 2);
}

TEST(Render, ScreenshotWritesAPng) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    addCube(w, {0, 0, 0}, Color::red());
    w.step(1.0f / 60);
    std::string file = std::string(SHOOTER_BINARY_DIR) + "/render_test_shot.png";
    std::string err;
    ASSERT_TRUE(saveScreenshot(file, &err)) << err;
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    // The eight bytes are the signature every PNG starts with. Its second and third bytes are the
    // letters P and N; the first is not a letter and is left unchecked.
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(sig[1], 'P');
    EXPECT_EQ(sig[2], 'N');
}

TEST(Window, EventsReachTheHookAndCloseEndsTheLoop) {
    REQUIRE_GL();
    int seen = 0;
    bool sawQuit = false;
    // The hook captures seen and sawQuit by reference, so it has to be removed before this test
    // returns. Left in place, a later event would write to variables that no longer exist.
    sdlEventHook() = [&](const void* e) {
        ++seen;
        if (static_cast<const SDL_Event*>(e)->type == SDL_QUIT) sawQuit = true;
    };
    // Both requests outlive a test, so they are cleared beforehand to make sure the pushed event
    // sets them, and again at the end so that later tests do not start with a pending quit.
    clearQuitRequest();
    window().clearCloseRequest();
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    SDL_PushEvent(&e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    window().pumpEvents();
    sdlEventHook() = nullptr;
    // At least two and not exactly two, because SDL may have window events of its own waiting in
    // the same queue.
    EXPECT_GE(seen, 2);
    EXPECT_TRUE(sawQuit);
    EXPECT_TRUE(windowCloseRequested());
    EXPECT_TRUE(quitRequested()) << "closing the window asks the app to quit";
    window().clearCloseRequest();
    clearQuitRequest();
}

// ---- Headless parts ----------------------------------------------------------------

TEST(Materials, PropertiesByNameAndBlocks) {
    auto m = Material::create();
    m->setColor("_Color", {0.5f, 0.25f, 1, 1});
    m->setColor("_EmissionColor", {1, 0, 0, 1});
    m->setFloat("_UseCustomTime", 1);
    m->setFloat("_TimeInFrames", -0.49f);
    // The spelling of this name is part of the interface: it is the key that fills lightIntensity,
    // and BloodFlipbookShowsTheFrameItIsTold sets it through a block as well. A corrected spelling
    // here would name another property.
    m->setFloat("_LightIntencity", 0.01f);
    m->setFloat("_MyOwn", 3);
    EXPECT_EQ(m->color, (Color{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(m->emission, (Color{1, 0, 0, 1}));
    EXPECT_EQ(m->useCustomTime, 1);
    EXPECT_FLOAT_EQ(m->getFloat("_TimeInFrames"), -0.49f);
    EXPECT_FLOAT_EQ(m->lightIntensity, 0.01f);
    // A name with no field of its own is kept and read back by name. One that was never set reads
    // as 0, so only hasProperty can tell it from a real 0.
    EXPECT_FLOAT_EQ(m->getFloat("_MyOwn"), 3);
    EXPECT_EQ(m->getFloat("_Missing"), 0);
    EXPECT_FALSE(m->hasProperty("_Missing"));

    World w;
    auto& r = w.createObject("R").add<MeshRenderer>();
    r.setSharedMaterial(m);
    PropertyBlock b;
    r.getPropertyBlock(b);
    b.setFloat("_TimeInFrames", -0.2f);
    r.setPropertyBlock(b);
    // Works on a copy of the material, since applyTo writes the block's values over the ones it is
    // given.
    Material eff = *r.sharedMaterial();
    r.propertyBlock().applyTo(eff);
    EXPECT_FLOAT_EQ(eff.timeInFrames, -0.2f);
    EXPECT_FLOAT_EQ(m->timeInFrames, -0.49f) << "the block leaves the shared material alone";

    // An own copy changes this renderer only.
    r.material()->color = Color::green();
    EXPECT_EQ(m->color, (Color{0.5f, 0.25f, 1, 1}));
    // After material() the renderer's shared material is that own copy, so both accessors show
    // green while m keeps its first colour.
    EXPECT_EQ(r.sharedMaterial()->color, Color::green());
}

// Counts particle hits and keeps the point of the last one. Placed on the emitter or on the object
// that is hit, it shows which side was told.
struct HitCounter : Component {
    int hits = 0;
    Vector3 last;
    void onParticleHit(const ParticleHit& h) override {
        ++hits;
        last = h.point;
    }
};

TEST(Particles, FallToTheGroundAndReportHitsHeadless) {
    World w;
    SceneObject& o = w.createObject("Emitter");
    o.setActive(false);  // set up before it starts playing
    o.transform().setPosition({0, 2, 0});
    o.transform().setForward(Vector3::down());
    auto& counter = o.add<HitCounter>();
    auto& e = o.add<ParticleEmitter>();
    // With no steady rate the burst is the only source, so exactly 20 particles exist and the hit
    // count can be compared exactly.
    e.rate = 0;
    e.burst = 20;
    e.startSpeed = 1;
    e.gravity = 1;
    e.lifetime = 5;
    e.collision = true;
    e.groundHeight = 0;
    o.setActive(true);
    w.step(1.0f / 60);  // activation plays the burst
    EXPECT_EQ(e.particleCount(), 20);
    // The 120 steps are two seconds, far less than the lifetime of 5. An empty emitter at the end
    // therefore comes from the hits and not from old age.
    for (int i = 0; i < 120; ++i) w.step(1.0f / 60);
    EXPECT_EQ(counter.hits, 20);
    EXPECT_NEAR(counter.last.y, 0, 1e-4f);
    EXPECT_EQ(e.particleCount(), 0) << "a hit takes the whole lifetime by default";
}

TEST(Particles, HitCollidersAndTellBothSides) {
    World w;
    SceneObject& box = w.createObject("Box");
    box.transform().setPosition({0, 0, 0});
    // One metre high and centred on the origin, so the top face is at y = 0.5. It reaches 2 m to
    // each side, while a 5 degree spread over the 2.5 m fall strays only about 0.2 m.
    box.add<BoxCollider>().size = {4, 1, 4};
    auto& boxHits = box.add<HitCounter>();
    SceneObject& o = w.createObject("Emitter");
    o.setActive(false);
    o.transform().setPosition({0, 3, 0});
    o.transform().setForward(Vector3::down());
    auto& own = o.add<HitCounter>();
    auto& e = o.add<ParticleEmitter>();
    e.rate = 0, e.burst = 5, e.startSpeed = 2, e.gravity = 1, e.shapeAngle = 5;
    // The ground is switched off so that each of the five hits can only be on the box.
    e.collision = true, e.collideWithGround = false;
    o.setActive(true);
    for (int i = 0; i < 90; ++i) w.step(1.0f / 60);
    EXPECT_EQ(own.hits, 5);
    EXPECT_EQ(boxHits.hits, 5);
    EXPECT_NEAR(boxHits.last.y, 0.5f, 0.02f) << "on the top face of the box";
}

TEST(Cameras, ScreenPointsRoundTrip) {
    World w;
    // Screen coordinates depend on the window's size, and this test opens none, so a size has to
    // be set first.
    window().setHeadlessSize(kW, kH);
    Camera& c = addCamera(w, {1, 2, -10});
    c.transform().setEuler({10, 20, 0});
    Vector3 p{3, 1, 5};
    Vector3 s = c.worldToScreen(p);
    // Two screen coordinates alone would fit a whole line of points. The depth that worldToScreen
    // leaves in s.z is what makes the way back unique.
    Vector3 back = c.screenToWorld(s);
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
    EXPECT_NEAR(back.z, p.z, 1e-3f);
    Ray r = c.rayFromScreen({s.x, s.y});
    // The ray has no depth, so the point is taken at the known distance from its origin. This only
    // lands on p if the ray's direction has length one.
    Vector3 onRay = r.point(Vector3::distance(r.origin, p));
    EXPECT_NEAR(Vector3::distance(onRay, p), 0, 1e-2f);
    EXPECT_EQ(mainCamera(), &c);
}

TEST(SceneData, MeshesAndInlineMaterialsByName) {
    World w;
    auto res = loadSceneText(w, R"({"format": 1, "objects": [
        {"name": "Box", "components": [{"type": "MeshRenderer", "mesh": "primitive:cube",
          "isStatic": true,
          "materials": [{"color": [1, 0, 0, 1], "emission": [0.2, 0, 0], "blend": "cutout"}]}]},
        {"name": "Sun", "components": [{"type": "Light", "kind": "Directional", "intensity": 1.2}]}
    ]})",
                             "inline");
    ASSERT_TRUE(res.ok) << res.error;
    auto* r = w.find("Box")->get<MeshRenderer>();
    ASSERT_NE(r, nullptr);
    // Comparing the pointers shows that the name resolves to the common cube and not to a new mesh
    // with the same shape.
    EXPECT_EQ(r->mesh, primitiveMesh(Primitive::Cube));
    ASSERT_EQ(r->materials.size(), 1u);
    EXPECT_EQ(r->materials[0]->color, Color::red());
    EXPECT_EQ(r->materials[0]->blend, BlendMode::Cutout);
    EXPECT_TRUE(r->isStatic);

    auto bad = loadSceneText(w, R"({"format": 1, "objects": [
        {"name": "X", "components": [{"type": "MeshRenderer", "mesh": "primitive:teapot"}]}]})",
                             "bad");
    // An unknown mesh name fails the load, and the message has to name it so that whoever edits
    // the scene can find the entry.
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("teapot"), std::string::npos) << bad.error;
}

TEST(Render, DemoSceneLoadsAndDraws) {
    REQUIRE_GL();
    World w;
    std::vector<std::string> oldRoots = contentRoots();
    // The first root holds the content in the source tree, the second the assets made by the
    // build. They apply to the whole process, so the old ones are set again at the end.
    setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                     std::string(SHOOTER_BINARY_DIR) + "/assets"});
    auto res = loadScene(w, "scenes/render_demo.json");
    ASSERT_TRUE(res.ok) << res.error;
    for (int i = 0; i < 30; ++i) w.step(1.0f / 30);
    EXPECT_GT(renderStats().staticBatches, 0);
    EXPECT_GT(renderStats().shadowDrawCalls, 0);
    Pixels p = frame();
    // Sky at the top, lit ground lower down: not one flat colour.
    Color top = p.at(kW / 2, 2), bottom = p.at(kW / 2, kH - 3);
    EXPECT_GT(top.b, top.r) << "a blue sky";
    EXPECT_GT(std::fabs(top.b - bottom.b) + std::fabs(top.g - bottom.g), 0.1f);
    // With RENDER_DEMO_SHOT set to a file path, the frame just tested is also saved there, to be
    // looked at.
    if (const char* shot = std::getenv("RENDER_DEMO_SHOT")) saveScreenshot(shot);
    setContentRoots(oldRoots);
}

TEST(Render, ChangedMeshIsUploadedAgain) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    addSun(w);
    MeshRenderer& r = addCube(w, {0, 0, 0}, Color::red());
    // The vertices are changed below, so the cube needs its own mesh; moving those of the common
    // one would shift cubes elsewhere.
    r.mesh = makePrimitiveMesh(Primitive::Cube);
    w.step(1.0f / 60);
    EXPECT_TRUE(reddish(frame().at(kW / 2, kH / 2)));
    for (Vector3& p : r.mesh->positions) p.x += 2.2f;
    // Writing to positions alone tells the renderer nothing. markChanged() has to follow the edit,
    // or the frame would still show the vertices uploaded before.
    r.mesh->markChanged();
    w.step(1.0f / 60);
    Pixels p = frame();
    EXPECT_TRUE(dark(p.at(kW / 2, kH / 2)));
    EXPECT_TRUE(reddish(p.at(kW * 7 / 8, kH / 2)));
}

// Light text pixels in the middle band of the frame, where the message sits.
int lightPixelsInTheMiddle(const Pixels& p) {
    // The band covers rows 30 to 89 of 120. Each pixel adds 0 or 1, and since blue is not looked
    // at, yellowish text would count as well as white.
    int n = 0;
    for (int y = p.h / 4; y < p.h * 3 / 4; ++y)
        for (int x = 0; x < p.w; ++x) n += p.at(x, y).r > 0.6f && p.at(x, y).g > 0.6f;
    return n;
}

TEST(Render, AFrameWithoutACameraSaysSoInsteadOfStayingBlack) {
    REQUIRE_GL();
    {
        World w;
        addCube(w, {0, 0, 5}, Color::white());  // something to draw, nothing to see it with
        w.step(1 / 60.0f);
        Pixels p = frame();
        EXPECT_GT(lightPixelsInTheMiddle(p), 40);
        EXPECT_LT(p.at(2, 2).r, 0.3f);  // the corners stay the dark clear colour
    }
    {
        World w;
        addCamera(w, {0, 0, 0});  // clears to black: no message over a real view
        w.step(1 / 60.0f);
        EXPECT_EQ(lightPixelsInTheMiddle(frame()), 0);
    }
}

TEST(Render, TheFrameStatsOverlayShowsInTheCornerOnlyWhenOn) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, 0});  // black: any light pixel at the top right is the overlay's
    // Counts over the right half of the top 30 rows. It reads the last frame only, so each use
    // needs a step before it.
    auto cornerPixels = [] {
        Pixels p = frame();
        int light = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = p.w / 2; x < p.w; ++x) light += p.at(x, y).r > 0.5f;
        return light;
    };
    w.step(1 / 60.0f);
    EXPECT_EQ(cornerPixels(), 0);
    const int drawsWithout = renderStats().drawCalls;
    setFrameStatsOverlay(true);
    w.step(1 / 60.0f);
    const int lit = cornerPixels();
    const int drawsWith = renderStats().drawCalls;
    setFrameStatsOverlay(false);
    EXPECT_GT(lit, 30);
    // The whole overlay, however many letters it shows, may cost just one call. The count is taken
    // before the overlay is switched off.
    EXPECT_EQ(drawsWith, drawsWithout + 1);
    w.step(1 / 60.0f);
    EXPECT_EQ(cornerPixels(), 0);
}

TEST(Render, BloodFlipbookShowsTheFrameItIsTold) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -2});
    addSun(w);
    // Two frames side by side: red, then blue.
    auto sheet = Texture::create(2, 1);
    sheet->setPixel(0, 0, Color::red());
    sheet->setPixel(1, 0, Color::blue());
    // Without smoothing, the red and the blue texel do not blend, so each frame of the sheet has
    // one pure colour.
    sheet->smooth = false;
    auto mat = makeBloodSplashMaterial(sheet, 2, 1);
    // White leaves the sheet's colours as they are; any other tint would shift the red and blue
    // compared below.
    mat->color = Color::white();
    SceneObject& o = w.createObject("Splash");
    auto& r = o.add<MeshRenderer>();
    r.mesh = primitiveMesh(Primitive::Quad);
    r.setSharedMaterial(mat);
    // The block, not the material, carries the time and the light here, as these are values that
    // each splash sets for itself.
    PropertyBlock b;
    b.setFloat("_UseCustomTime", 1);
    b.setFloat("_TimeInFrames", 0);
    b.setFloat("_LightIntencity", 1);
    r.setPropertyBlock(b);
    w.step(1.0f / 60);
    Color first = frame().at(kW / 2, kH / 2);
    EXPECT_GT(first.r, first.b + 0.2f);
    // Time runs downwards from 0: with two frames, 0 shows the first and -0.5 is one frame
    // further, since 0.5 * 2 = 1.
    b.setFloat("_TimeInFrames", -0.5f);  // half-way through: the second frame
    r.setPropertyBlock(b);
    w.step(1.0f / 60);
    Color second = frame().at(kW / 2, kH / 2);
    EXPECT_GT(second.b, second.r + 0.2f);
    // Less light makes it darker.
    b.setFloat("_LightIntencity", 0.01f);
    r.setPropertyBlock(b);
    w.step(1.0f / 60);
    EXPECT_LT(frame().at(kW / 2, kH / 2).b, second.b - 0.1f);
}

// Runs fill late in each frame, if one is set, so a test can rebuild the UI list inside
// World::step before it is drawn. An empty function is allowed and leaves the list unfilled.
struct UiFiller : Component {
    std::function<void()> fill;
    void onLateFrame() override {
        if (fill) fill();
    }
};

TEST(Render, UiListDrawsOnTopOfTheScene) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    addSun(w);
    addCube(w, {0, 0, 0}, Color::red());
    // A producer fills the list within the frame, as the UI server does.
    auto& filler = w.createObject("Filler").add<UiFiller>();
    filler.fill = [] {
        UiDrawList& list = uiDrawList();
        list.reset();
        list.beginCanvas(1);
        UiQuad panel;
        panel.rect = {10, 10, 40, 30};  // top-left corner of the window
        panel.color = Color::green();
        list.addQuad(panel);
        list.beginCanvas(0);  // lower sort order: drawn first, under the green panel
        UiQuad under = panel;
        under.color = Color::blue();
        list.addQuad(under);
        UiQuad half;
        half.rect = {100, 80, 40, 20};
        half.color = Color::white();
        // The bar spans x = 100 to 140, so half of it ends at 120. Pixel 110 has to be filled and
        // pixel 130 empty.
        half.fill = UiFill::Horizontal;
        half.fillAmount = 0.5f;
        list.addQuad(half);
        UiText text;
        text.rect = {60, 5, 100, 40};
        text.text = "WWWW";
        text.fontSize = 32;
        text.color = Color::white();
        text.wrap = false;
        list.addText(text);
    };
    w.step(1.0f / 60);
    Pixels p = frame();
    // Both panels cover this pixel. Green was added first but lies on canvas 1, so blue on top
    // would mean the order of adding had won over the sort order.
    Color c = p.at(30, 25);
    EXPECT_GT(c.g, 0.9f);
    EXPECT_LT(c.b, 0.1f);
    EXPECT_GT(p.at(110, 90).r, 0.9f) << "the filled half";
    EXPECT_TRUE(dark(p.at(130, 90))) << "the empty half";
    // The rectangle holds the text and no quad, and the red cube behind it has little green, so
    // the green channel picks out the white letters alone.
    int lit = 0;
    for (int y = 5; y < 45; ++y)
        for (int x = 60; x < 160; ++x) lit += p.at(x, y).g > 0.8f;
    EXPECT_GT(lit, 50) << "the text left pixels";
    Color mid = p.at(kW / 2, kH / 2);
    EXPECT_TRUE(reddish(mid)) << "the scene is still there: " << mid.r << " " << mid.g << " "
                              << mid.b;
    filler.fill = nullptr;
    w.step(1.0f / 60);
    EXPECT_TRUE(dark(frame().at(30, 25))) << "a list not filled this frame is not drawn";
    // Four letters must be nearly four times as wide as one; the margin leaves room for spacing.
    EXPECT_GT(uiMeasureText("WWWW", 32).x, uiMeasureText("W", 32).x * 3.5f);
    // At a wrap width of 30 the six letters have to break into three lines of two.
    EXPECT_NEAR(uiMeasureText("a b c d e f", 20, 30).y, uiLineHeight(20) * 3, 1.0f);
}

TEST(Render, UiTextsIconsAndPlainQuadsShareOneCall) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    std::vector<std::string> oldRoots = contentRoots();
    setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                     std::string(SHOOTER_BINARY_DIR) + "/assets"});
    // The ids are looked up while the test's roots are set, and the old roots come back at once.
    // An id of 0 would mean that the icon was not found.
    const UiTextureId cash = uiTexture("ui/icon_cash.png"), ammo = uiTexture("ui/icon_ammo.png");
    setContentRoots(oldRoots);
    ASSERT_NE(cash, 0u);
    ASSERT_NE(ammo, 0u);
    auto& filler = w.createObject("Filler").add<UiFiller>();
    filler.fill = [&] {
        UiDrawList& list = uiDrawList();
        list.reset();
        list.beginCanvas(0);
        UiQuad panel;
        panel.rect = {0, 0, 160, 100};
        panel.color = {0.1f, 0.1f, 0.3f, 1};
        list.addQuad(panel);
        for (int i = 0; i < 2; ++i) {
            UiQuad icon;
            icon.rect = {4 + 80.0f * i, 4, 64, 64};  // as large as the image
            icon.texture = i ? ammo : cash;
            list.addQuad(icon);
            UiText text;
            text.rect = {4 + 80.0f * i, 70, 70, 28};
            text.text = "00";
            text.fontSize = 20;
            text.color = Color::white();
            list.addText(text);
        }
        UiQuad bar;
        bar.rect = {0, 104, 160, 16};
        bar.color = Color::green();
        list.addQuad(bar);
    };
    w.step(1.0f / 60);
    // Plain quads, two different icons and text alternate in the list, so a renderer that switched
    // textures for each kind would need several calls.
    EXPECT_EQ(renderStats().uiDrawCalls, 1);
    Pixels p = frame();
    EXPECT_GT(p.at(80, 110).g, 0.9f) << "the plain bar";
    EXPECT_LT(p.at(80, 110).r, 0.1f);
    // Each icon shows its own picture: its middle as the image has it, over the panel.
    for (int i = 0; i < 2; ++i) {
        const Texture& t = *uiTextureObject(i ? ammo : cash);
        const Color src = t.pixel(t.width() / 2, t.height() / 2);
        const Color under{0.1f, 0.1f, 0.3f, 1};
        // The icon is drawn at its own size, so one image pixel falls on one window pixel. For a
        // 64 pixel image the middles are at x = 36 and x = 116, both in row 36.
        const Color shown = p.at(4 + 80 * i + t.width() / 2, 4 + t.height() / 2);
        // Ordinary alpha blending over the panel: an image red of 1 at alpha 0.5 gives 1 * 0.5 +
        // 0.1 * 0.5 = 0.55. Swapped icons would miss the tolerance wherever their middles differ.
        EXPECT_NEAR(shown.r, src.r * src.a + under.r * (1 - src.a), 0.08f) << "icon " << i;
        EXPECT_NEAR(shown.g, src.g * src.a + under.g * (1 - src.a), 0.08f) << "icon " << i;
        EXPECT_NEAR(shown.b, src.b * src.a + under.b * (1 - src.a), 0.08f) << "icon " << i;
    }
    int lit = 0;
    for (int y = 70; y < 98; ++y)
        for (int x = 4; x < 74; ++x) lit += p.at(x, y).r > 0.8f && p.at(x, y).b > 0.8f;
    // The panel's blue is only 0.3, so pixels bright in both red and blue can only belong to the
    // white text.
    EXPECT_GT(lit, 20) << "the text";
}

TEST(Render, QualityDropsShadowsAndDrawsTheSceneBelowFullResolution) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    SceneObject& sun = w.createObject("Sun");
    sun.transform().setEuler({50, 30, 0});
    sun.add<Light>().shadows = true;
    addCube(w, {0, 0, 0}, Color::red());
    // Pixels of the middle row between the cube's red and the black around it: a sharp
    // edge has at most one each side, an image scaled up from fewer pixels a ramp.
    auto blurred = [&] {
        // Steps the world itself, so a new quality setting has taken effect in the frame it
        // measures, and the renderStats() read after it belong to that frame.
        w.step(1.0f / 60);
        Pixels p = frame();
        const float full = p.at(kW / 2, kH / 2).r;
        int between = 0;
        for (int x = 0; x < kW; ++x) {
            const float r = p.at(x, kH / 2).r;
            // Measured against the cube's own brightness: with full = 0.6, values between 0.09 and
            // 0.51 count as edge.
            between += r > 0.15f * full && r < 0.85f * full;
        }
        return between;
    };
    EXPECT_LE(blurred(), 2);
    EXPECT_GT(renderStats().shadowDrawCalls, 0);

    // The first value switches shadows and the second scales the scene's resolution. At 0.25 one
    // scene pixel covers several window pixels, which turns the cube's sharp edges into ramps.
    setRenderQuality({false, 0.25f});
    EXPECT_GE(blurred(), 4);
    EXPECT_EQ(renderStats().shadowDrawCalls, 0);
    EXPECT_TRUE(reddish(frame().at(kW / 2, kH / 2))) << "the scene still fills the screen";

    setRenderQuality({true, 7.0f});  // out of range: full resolution
    EXPECT_FLOAT_EQ(renderQuality().resolutionScale, 1.0f);
    EXPECT_LE(blurred(), 2);
    // Back to the defaults, as the quality would otherwise stay in force for the tests that
    // follow.
    setRenderQuality({});
}

TEST(LevelOfDetail, PicksTheLevelByScreenHeight) {
    World w;
    window().setHeadlessSize(kW, kH);
    Camera& cam = addCamera(w, {0, 0, -5});
    SceneObject& g = w.createObject("Group");
    auto& near = g.add<MeshRenderer>();
    SceneObject& farObj = w.createObject("Far", &g.transform());
    auto& far = farObj.add<MeshRenderer>();
    auto& lod = g.add<LodGroup>();
    lod.size = 1;
    // Each level has the smallest share of the view height at which it is still used, largest
    // first, and the renderers it shows. Below the last limit nothing is shown.
    lod.levels = {{0.3f, {&near}}, {0.05f, {&far}}};
    lod.update(cam);  // 1 m at 5 m with 60 degrees: about 0.17 of the view height
    // The view is 2 * 5 * tan(30) = 5.8 m high at this distance, so 1 m fills 0.17 of it: too
    // little for 0.3 but enough for 0.05.
    EXPECT_EQ(lod.currentLevel(), 1);
    EXPECT_TRUE(near.lodHidden);
    EXPECT_FALSE(far.lodHidden);
    cam.transform().setPosition({0, 0, -1});
    lod.update(cam);
    // At 1 m the same size fills about 0.87 of the view height, above the first limit.
    EXPECT_EQ(lod.currentLevel(), 0);
    EXPECT_FALSE(near.lodHidden);
    EXPECT_TRUE(far.lodHidden);
    cam.transform().setPosition({0, 0, -100});
    lod.update(cam);
    // At 100 m the share is under 0.01, below both limits, so no level is chosen and both
    // renderers are hidden.
    EXPECT_EQ(lod.currentLevel(), -1);
    EXPECT_TRUE(near.lodHidden && far.lodHidden);
}

TEST(Blood, DecalsFadeUnlessTheSettingsKeepThem) {
    World w;
    SceneObject& keep = w.createObject("Effect");
    keep.add<BloodSettings>().infiniteDecalLifetime = true;
    // The decal is a child of the object with the settings, and that is how they reach it. Its own
    // lifetime is as short as the other decal's, so only the settings can keep it.
    SceneObject& kept = w.createObject("Decal", &keep.transform());
    kept.add<BloodDecal>().lifetime = 0.5f;
    SceneObject& plain = w.createObject("Decal2");
    auto& d = plain.add<BloodDecal>();
    d.lifetime = 0.5f;
    d.fadeTime = 0.5f;
    for (int i = 0; i < 45; ++i) w.step(1.0f / 60);  // 0.75 s: fading
    ASSERT_NE(w.find("Decal2"), nullptr);
    // The decal lives 0.5 s and then fades for 0.5 s, so at 0.75 s it is half-way through fading.
    EXPECT_LT(d.sharedMaterial()->color.a, 0.9f);
    for (int i = 0; i < 40; ++i) w.step(1.0f / 60);
    // After 85 steps, about 1.4 s, the plain decal is past its full second and has been removed.
    // It is looked up by name, because d no longer refers to a living component.
    EXPECT_EQ(w.find("Decal2"), nullptr);
    EXPECT_NE(w.find("Effect/Decal"), nullptr);
}

// ---- glTF ---------------------------------------------------------------------------

namespace {

// Packs three bytes into 24 bits and writes them as four characters of six bits each. Missing
// bytes at the end count as zero and their characters become '=': the single byte 'M' gives
// "TQ==". Empty input gives an empty string.
std::string base64(const std::vector<unsigned char>& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned v = in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) |
                     (i + 2 < in.size() ? in[i + 2] : 0);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += i + 1 < in.size() ? t[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? t[v & 63] : '=';
    }
    return out;
}

// Appends each value as its bytes lie in memory. glTF buffers are little-endian, so this fits a
// little-endian host. Callers name T themselves, as it sets the size of each entry and lets plain
// 0 and 1 stand in a list of floats.
template <class T>
void append(std::vector<unsigned char>& b, std::initializer_list<T> values) {
    for (T v : values) {
        auto* p = reinterpret_cast<const unsigned char*>(&v);
        b.insert(b.end(), p, p + sizeof(T));
    }
}

// A quad in x/y at z = 1 (glTF's right-handed frame), its upper half weighted to a
// second joint one unit above the root joint.
std::string writeSkinnedQuad() {
    std::vector<unsigned char> b;
    // The byte ranges noted here are repeated in the bufferViews below, so a change in one block
    // moves every offset after it.
    append<float>(b, {-0.5f, 0, 1, 0.5f, 0, 1, 0.5f, 1, 1, -0.5f, 1, 1});       // 0..47
    // Four joint numbers per vertex, of which the first is used: joint 0 for the lower two
    // vertices and joint 1 for the upper two. They index the skin's joint list, so 0 is Hips and 1
    // is Chest.
    append<std::uint8_t>(b, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});  // 48..63
    append<float>(b, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});         // 64..127
    append<std::uint16_t>(b, {0, 1, 2, 0, 2, 3});                               // 128..139
    // Two inverse bind matrices stored column by column, so the last four numbers of each are its
    // translation. The second moves down by 1, which cancels the Chest joint's place one unit up.
    append<float>(b, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,          // 140..267
                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
    std::string dir = std::string(SHOOTER_BINARY_DIR) + "/render_test_content";
    std::string cmd = "mkdir -p " + dir + "/models";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The buffer is embedded as base64, and its length comes from b itself: 48 + 16 + 64 + 12 +
    // 128 = 268 bytes. Component types 5126, 5121 and 5123 are float, unsigned byte and unsigned
    // short.
    std::string json = R"({"asset": {"version": "2.0"},
      "buffers": [{"byteLength": )" +
                       std::to_string(b.size()) +
                       R"(, "uri": "data:application/octet-stream;base64,)" + base64(b) + R"("}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                      {"buffer": 0, "byteOffset": 48, "byteLength": 16},
                      {"buffer": 0, "byteOffset": 64, "byteLength": 64},
                      {"buffer": 0, "byteOffset": 128, "byteLength": 12},
                      {"buffer": 0, "byteOffset": 140, "byteLength": 128}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                     "min": [-0.5, 0, 1], "max": [0.5, 1, 1]},
                    {"bufferView": 1, "componentType": 5121, "count": 4, "type": "VEC4"},
                    {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC4"},
                    {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
                    {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"}],
      "materials": [{"name": "Cloth", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 0.6, 1]}}],
      "meshes": [{"name": "Quad", "primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1,
                  "WEIGHTS_0": 2}, "indices": 3, "material": 0}]}],
      "skins": [{"joints": [1, 2], "inverseBindMatrices": 4}],
      "nodes": [{"name": "Body", "mesh": 0, "skin": 0}, {"name": "Hips", "children": [2]},
                {"name": "Chest", "translation": [0, 1, 0]}],
      "scenes": [{"nodes": [0, 1]}], "scene": 0})";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the path is returned.
    std::ofstream(dir + "/models/quad.gltf") << json;
    return dir;
}

}  // namespace

TEST(Models, SkinnedGltfLoadsMirroredIntoTheEngineFrame) {
    std::string dir = writeSkinnedQuad();
    std::vector<std::string> oldRoots = contentRoots();
    setContentRoots({dir});
    std::string err;
    auto model = loadModel("models/quad.gltf", &err);
    ASSERT_TRUE(model) << err;
    ASSERT_EQ(model->meshes.size(), 1u);
    const Mesh& m = *model->meshes[0];
    EXPECT_EQ(m.name, "Quad");
    ASSERT_EQ(m.vertexCount(), 4);
    EXPECT_TRUE(m.isSkinned());
    EXPECT_EQ(m.positions[0], (Vector3{-0.5f, 0, -1})) << "z mirrored";
    // The winding turns with the mirror: the face still points away from the joints'
    // side it pointed to before (glTF +z, here -z).
    Mesh check = m;
    // Normals computed afresh follow from the order of the triangle's corners alone. Mirroring z
    // without also turning that order would make them point along +z.
    check.computeNormals();
    EXPECT_LT(check.normals[0].z, -0.9f);
    EXPECT_EQ(model->materials[0][0]->color, (Color{0.2f, 0.4f, 0.6f, 1}));

    World w;
    SceneObject& root = instantiateModel(w, *model, nullptr);
    auto* r = root.getInChildren<SkinnedMeshRenderer>();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->bones.size(), 2u);
    EXPECT_EQ(r->bones[1]->object().name(), "Chest");
    Mesh baked;
    r->bakeMesh(baked);
    // Vertex 2 is at y = 1 and hangs on Chest: the inverse bind matrix takes it down to 0 and the
    // joint lifts it back to 1.
    EXPECT_NEAR(baked.positions[2].y, 1, 1e-4f) << "bind pose keeps the mesh as it is";
    // This replaces the local position (0, 1, 0), so the joint now lifts by 2 and vertex 2 goes
    // from 0 to y = 2. Vertex 0 belongs to Hips, which has not moved.
    r->bones[1]->setLocalPosition({0, 2, 0});  // chest up by one more unit
    r->bakeMesh(baked);
    EXPECT_NEAR(baked.positions[2].y, 2, 1e-4f);
    EXPECT_NEAR(baked.positions[0].y, 0, 1e-4f) << "the lower half stays with the hips";

    EXPECT_FALSE(loadModel("models/missing.gltf", &err));
    EXPECT_NE(err.find("missing.gltf"), std::string::npos);
    setContentRoots(oldRoots);
}

// A model's image is decoded when its pixels are first read (a headless run never
// does), and then holds what the image file holds.
TEST(Models, ImageTexturesDecodeOnFirstReadToTheFilesPixels) {
    std::string err;
    auto model = loadModel("models/crate.gltf", &err);
    ASSERT_TRUE(model) << err;
    std::shared_ptr<Texture> texture;
    // Goes through every material of every mesh and keeps the last texture found; materials
    // without one are skipped.
    for (const auto& mats : model->materials)
        for (const auto& m : mats)
            if (m && m->texture) texture = m->texture;
    ASSERT_TRUE(texture);
    auto file = Texture::load("textures/wood.png", &err);
    ASSERT_TRUE(file) << err;
    // The size is asked for before the pixels, so it must be right without an earlier call to
    // pixels().
    EXPECT_EQ(texture->width(), file->width());
    EXPECT_EQ(texture->height(), file->height());
    EXPECT_TRUE(texture->pixels() == file->pixels());

    std::string why;
    // These four bytes are no image. Unlike the pixels of a good image, this is reported at once,
    // and the message starts with the label passed in, which tells which model the image belongs
    // to.
    EXPECT_FALSE(Texture::fromImageFile({'n', 'o', 'p', 'e'}, "models/bad.gltf image 0", &why));
    EXPECT_NE(why.find("models/bad.gltf image 0: cannot read the image"), std::string::npos) << why;
}

// A "P" has nothing right of its stem below its bowl. A neighbour in the font atlas
// read through the glyph's quad edge (at the smaller mipmap levels that small text
// samples) shows up there as a thin upright line after the letter.
TEST(Render, SmallTextShowsNothingOfItsNeighboursInTheFontAtlas) {
    REQUIRE_GL();
    World w;
    addCamera(w, {0, 0, -4});
    UiText text;
    auto& filler = w.createObject("Filler").add<UiFiller>();
    // Captures text by reference, so the size and position set in the loop below are used at the
    // next step.
    filler.fill = [&] {
        UiDrawList& list = uiDrawList();
        list.reset();
        list.beginCanvas(0);
        list.addText(text);
    };
    for (float size : {18.0f, 24.0f, 30.0f, 40.0f}) {
        // Fractions of a pixel move the glyph against the pixel grid, so its edges are sampled at
        // different places. A stray line may show at one offset and not at another.
        for (float offset : {0.0f, 0.25f, 0.5f, 0.75f}) {
            text.rect = {20 + offset, 20, 120, 80};
            text.text = "P";
            text.fontSize = size;
            text.color = Color::white();
            text.wrap = false;
            w.step(1.0f / 60);
            Pixels p = frame();
            // The limit is low on purpose, as colour leaking in from a neighbour would be faint.
            auto lit = [&](int x, int y) { return p.at(x, y).r > 0.1f; };
            // The starting values are the wrong way round so that the first lit pixel replaces
            // them. Rows are visited downwards, so bottom ends as the last lit row, and stays -1
            // if nothing was drawn.
            int left = p.w, top = p.h, bottom = -1;
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (lit(x, y)) left = std::min(left, x), top = std::min(top, y), bottom = y;
            ASSERT_GE(bottom, 0) << "drawn at " << size;
            // Below the bowl (the lowest third) and clear of the stem.
            int stray = 0;
            // With the letter in rows 25 to 45 the check starts at 45 - 20 / 3 = 39. The stem is
            // skipped by 0.3 of the font size, which is 5 pixels at size 18 and 12 at size 40.
            for (int y = bottom - (bottom - top) / 3; y <= bottom; ++y)
                for (int x = left + int(size * 0.3f); x < p.w; ++x) stray += lit(x, y);
            EXPECT_EQ(stray, 0) << "at size " << size << ", offset " << offset;
        }
    }
}

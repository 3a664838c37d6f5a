// The hand-driven blood flip-book: the frame sequence over one play-through, the hide at
// its end, the replay at the interval, and the light intensity it passes on.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/bfx_manual_animation_update.h"
#include "platform/blood.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;
using effects::BFX_ManualAnimationUpdate;

namespace {

// Frames of 1/16 s add up exactly, so play-through ends land on whole frames.
constexpr float kFrame = 1.0f / 16;

class BloodAnimation : public ::testing::Test {
protected:
    World world;
    SceneObject& root = world.createObject("Blood");
    BloodSettings& settings = root.add<BloodSettings>();
    SceneObject& splash = world.createObject("Splash", &root.transform());
    MeshRenderer& renderer = splash.add<MeshRenderer>();

    BFX_ManualAnimationUpdate& animate(float interval) {
        renderer.mesh = primitiveMesh(Primitive::Quad);
        renderer.setSharedMaterial(makeBloodSplashMaterial());
        auto& a = splash.add<BFX_ManualAnimationUpdate>();
        a.BloodSettings = &settings;
        a.timeToNextwait = interval;
        begin();
        return a;
    }
    // The first frame starts it: times below count from there.
    void begin() {
        world.step(kFrame);
        origin = world.time().time();
    }
    float origin = 0;
    float frameShown() const { return renderer.propertyBlock().getFloat("_TimeInFrames"); }
    float lightShown() const { return renderer.propertyBlock().getFloat("_LightIntencity"); }
    // Steps until `seconds` of game time have passed since the splash started.
    void runTo(float seconds) {
        while (world.time().time() - origin < seconds - 1e-4f) world.step(kFrame);
    }
};

TEST_F(BloodAnimation, PlaysOnceOverItsTimeThenHidesUntilTheReplay) {
    animate(5);  // defaults: 99 frames over 3 s
    EXPECT_FLOAT_EQ(renderer.propertyBlock().getFloat("_UseCustomTime"), 1);
    EXPECT_FLOAT_EQ(frameShown(), 0);

    runTo(1.5f);
    EXPECT_TRUE(renderer.enabled());
    EXPECT_FLOAT_EQ(frameShown(), -0.49f);
    // Frames go one hundredth at a time and never back.
    float last = frameShown();
    while (world.time().time() - origin < 3 - 1e-4f) {
        world.step(kFrame);
        const float now = frameShown();
        EXPECT_LE(now, last + 1e-6f);
        EXPECT_NEAR(std::round(now * 100), now * 100, 1e-3f);
        last = now;
    }
    EXPECT_TRUE(renderer.enabled());  // t = 1 still shows the last frame
    EXPECT_FLOAT_EQ(frameShown(), -0.99f);

    world.step(kFrame);
    EXPECT_FALSE(renderer.enabled());
    runTo(5 - kFrame);
    EXPECT_FALSE(renderer.enabled());

    // The replay at the interval starts the whole splash again.
    runTo(5);
    EXPECT_TRUE(renderer.enabled());
    EXPECT_NEAR(frameShown(), 0, 1e-6f);
    runTo(6.5f);
    EXPECT_FLOAT_EQ(frameShown(), -0.49f);
    runTo(8.5f);
    EXPECT_FALSE(renderer.enabled());
}

TEST_F(BloodAnimation, AnIntervalShorterThanThePlayThroughRestartsItBeforeItEnds) {
    animate(1);
    runTo(0.5f);
    EXPECT_LT(frameShown(), -0.1f);
    runTo(1 + kFrame);
    EXPECT_TRUE(renderer.enabled());
    EXPECT_GT(frameShown(), -0.03f);  // back at the start
    runTo(10);
    EXPECT_TRUE(renderer.enabled());  // never reaches its end
}

TEST_F(BloodAnimation, TheTimeScaleSlowsThePlayThroughAndStretchesTheInterval) {
    animate(4);
    world.time().setTimeScale(0.5f);
    // Three seconds of frames are 1.5 s of game time: half way through.
    for (int i = 0; i < 48; ++i) world.step(kFrame);
    EXPECT_FLOAT_EQ(frameShown(), -0.49f);
    for (int i = 0; i < 60; ++i) world.step(kFrame);  // game time 3.375: hidden
    EXPECT_FALSE(renderer.enabled());
    for (int i = 0; i < 22; ++i) world.step(kFrame);  // game time 4.0625: replayed at 4
    EXPECT_TRUE(renderer.enabled());
}

TEST_F(BloodAnimation, FramePositionThroughFrameCountsAndOffsets) {
    auto& a = animate(10);
    struct Case {
        float frames, offset, t, expected;
    };
    const Case cases[] = {
        {99, 0, 0, 0},      {99, 0, 0.5f, -0.49f},
        {99, 0, 1, -0.99f}, {99, 0, 0.005f, 0},  // not yet a whole frame in
        {99, 10, 0, -0.1f},                      // the offset skips frames
        {1, 0, 0, 0},       {1, 0, 1, -0.5f},
        {0, 0, 1, 0},       {-1, 0, 0.5f, 0},  // no frames at all: stays on the first
        {-3, 0, 0.5f, 0},
    };
    for (const Case& c : cases) {
        a.FramesCount = c.frames;
        a.OffsetFrames = c.offset;
        EXPECT_NEAR(a.FramePosition(c.t), c.expected, 1e-6f)
            << "frames " << c.frames << " offset " << c.offset << " t " << c.t;
    }
}

TEST_F(BloodAnimation, ANonPositiveTimeLimitShowsNothing) {
    auto& a = animate(2);
    a.TimeLimit = 0;
    world.step(kFrame);
    EXPECT_FALSE(renderer.enabled());
    a.TimeLimit = -1;
    runTo(2 + kFrame);  // the replay shows it, the next frame hides it again
    EXPECT_FALSE(renderer.enabled());
    EXPECT_FALSE(std::isnan(frameShown()));
}

TEST_F(BloodAnimation, LightIntensityIsTheSettingsMultiplierClamped) {
    animate(10);
    struct Case {
        float multiplier, sent;
    };
    for (const Case c :
         {Case{0, 0.01f}, Case{-2, 0.01f}, Case{0.5f, 0.5f}, Case{1, 1}, Case{3, 1}}) {
        settings.lightIntensityMultiplier = c.multiplier;
        world.step(kFrame);
        EXPECT_FLOAT_EQ(lightShown(), c.sent) << c.multiplier;
    }
    // Without settings it is lit fully.
    splash.get<BFX_ManualAnimationUpdate>()->BloodSettings = nullptr;
    world.step(kFrame);
    EXPECT_FLOAT_EQ(lightShown(), 1);
}

TEST_F(BloodAnimation, ReactivationStartsAFreshPlayThroughAndDropsTheOldReplay) {
    animate(5);
    runTo(1);
    splash.setActive(false);
    runTo(2);
    splash.setActive(true);
    world.step(kFrame);
    EXPECT_GT(frameShown(), -0.03f);
    runTo(5.5f);  // the first activation's replay would have fired at 5
    EXPECT_FALSE(renderer.enabled());
    runTo(7 + kFrame);
    EXPECT_TRUE(renderer.enabled());

    // Switching the component off and on must not leave two replays running.
    runTo(8);
    auto* a = splash.get<BFX_ManualAnimationUpdate>();
    a->setEnabled(false);
    a->setEnabled(true);  // the next replay is at 13; the one due at 12 is gone
    runTo(12.5f);
    EXPECT_FALSE(renderer.enabled());
    runTo(13 + kFrame);
    EXPECT_TRUE(renderer.enabled());
}

TEST_F(BloodAnimation, ARendererWithoutTheFlipbookStillShowsAndHidesOnTime) {
    // A plain lit material has no flip-book: the values go to the block, the shared
    // material stays as it is.
    renderer.mesh = primitiveMesh(Primitive::Cube);
    auto plain = Material::create({0.5f, 0.5f, 0.5f, 1});
    renderer.setSharedMaterial(plain);
    auto& a = splash.add<BFX_ManualAnimationUpdate>();
    a.timeToNextwait = 5;
    begin();
    runTo(1.5f);
    EXPECT_FLOAT_EQ(frameShown(), -0.49f);
    EXPECT_EQ(renderer.sharedMaterial(), plain.get());
    EXPECT_EQ(plain->timeInFrames, 0);
    EXPECT_EQ(plain->shader, ShaderKind::Lit);
    runTo(3.5f);
    EXPECT_FALSE(renderer.enabled());

    // And an object with no renderer at all is left alone.
    SceneObject& bare = world.createObject("Bare");
    bare.add<BFX_ManualAnimationUpdate>().timeToNextwait = 1;
    runTo(6);
    EXPECT_TRUE(bare.isRunning());
}

}  // namespace

namespace {

TEST(BloodStain, TakesTheEffectsLightAndStaysWhileDecalsAreInfinite) {
    World world;
    SceneObject& effect = world.createObject("Effect");
    auto& settings = effect.add<BloodSettings>();
    settings.lightIntensityMultiplier = 0;  // as dark as it goes, not black
    settings.infiniteDecalLifetime = true;
    SceneObject& stain = world.createObject("Stain", &effect.transform());
    auto& decal = stain.add<BloodDecal>();
    decal.lifetime = 0.5f;
    decal.fadeTime = 0.5f;
    world.stepFrames(120, 1.0f / 60);
    ASSERT_NE(world.find("Effect/Stain"), nullptr);
    const Color c = decal.material(0)->color;
    EXPECT_NEAR(c.r, 0.01f, 1e-5f);
    EXPECT_NEAR(c.a, 1, 1e-5f);

    // Once decals are no longer infinite it fades from where its life stands.
    settings.lightIntensityMultiplier = 0.5f;
    settings.infiniteDecalLifetime = false;
    world.stepFrames(45, 1.0f / 60);
    EXPECT_NEAR(decal.material(0)->color.r, 0.5f, 1e-5f);
    EXPECT_LT(decal.material(0)->color.a, 0.9f);
    world.stepFrames(30, 1.0f / 60);
    EXPECT_EQ(world.find("Effect/Stain"), nullptr);
}

}  // namespace

namespace {

// The kit places a hit's effect with its x axis out of the surface and y up: the stain
// of every hit template must then lie flat on that surface, in front of it.
TEST(BloodHitTemplates, LayTheirStainOnTheSurfaceHit) {
    World world;
    for (int i = 1; i <= 4; ++i) {
        const std::string path = "templates/effects/blood_hit_" + std::to_string(i) + ".json";
        std::string error;
        Template t = loadTemplate(path, &error);
        ASSERT_TRUE(t) << error;
        // A wall facing -z, hit at (0, 1, 5).
        const Quaternion out = Quaternion::fromBasis({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
        SceneObject& hit = world.instantiate(t, {0, 1, 5}, out);
        auto* stain = hit.getInChildren<BloodDecal>();
        ASSERT_NE(stain, nullptr) << path;
        EXPECT_LT(Vector3::distance(stain->transform().up(), {0, 0, -1}), 1e-3f) << path;
        EXPECT_LT(stain->transform().position().z, 5.0f) << path;
        EXPECT_GT(stain->transform().position().z, 4.9f) << path;
        auto splashes = hit.getAllInChildren<BFX_ManualAnimationUpdate>();
        EXPECT_GE(splashes.size(), 2u) << path;
        for (auto* s : splashes) EXPECT_TRUE(s->BloodSettings) << path;
        world.destroy(hit);
    }
}

}  // namespace

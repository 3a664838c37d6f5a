// Transform search, world time, sound variants, colours, spawning and the animators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/objects/object_animators.h"
#include "kit/objects/object_utilities.h"
#include "kit/objects/transform_extensions.h"
#include "platform/animation.h"
#include "platform/app.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "platform/scenes.h"

using namespace engine;
using namespace kit::objects;

namespace {

// ---- Transform search ------------------------------------------------------------------

class TransformSearch : public ::testing::Test {
protected:
    World world;
    // Each parent is declared before its children because the initializers run in this order. The
    // tree is Root > Arm > Hand and Weapon, with Muzzle below Weapon. Hand comes before Weapon,
    // and the tag search below relies on that.
    Transform& root = world.createObject("Root").transform();
    Transform& arm = world.createObject("Arm", &root).transform();
    Transform& hand = world.createObject("Hand", &arm).transform();
    Transform& weapon = world.createObject("Weapon", &arm).transform();
    Transform& muzzle = world.createObject("Muzzle", &weapon).transform();
};

TEST_F(TransformSearch, PathsWalkPartByPartAndEndWithNothingAtAMissingOne) {
    struct Case {
        Transform* from;
        const char* path;
        Transform* expected;
    };
    // From Hand, "../Weapon/Muzzle" goes up to Arm, then down twice. An empty path stays at the
    // start, and a leading slash starts from the world's root objects. "../Arm" from Root fails at
    // its first part, although Root has a child named Arm.
    const Case cases[] = {
        {&hand, "../Weapon/Muzzle", &muzzle},
        {&hand, "../Missing/Muzzle", nullptr},
        {&hand, "../Weapon/Missing", nullptr},
        {&hand, "", &hand},
        {&muzzle, "../..", &arm},
        {&root, "..", nullptr},
        {&root, "../Arm", nullptr},
        {&hand, "/Root/Arm/Weapon", &weapon},
        {&hand, "/Nowhere", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TransformExtensions::FindByPath(c.from, c.path), c.expected);
    }
}

TEST_F(TransformSearch, DepthRootsTagsAndDirectChildren) {
    // Depth counts the parents above: Weapon, Arm and Root make 3 for Muzzle. Null gives 0, the
    // same as a root, so the result alone cannot tell the two apart.
    EXPECT_EQ(TransformExtensions::GetDepth(&muzzle), 3);
    EXPECT_EQ(TransformExtensions::GetDepth(&hand), 2);
    EXPECT_EQ(TransformExtensions::GetDepth(&root), 0);
    EXPECT_EQ(TransformExtensions::GetDepth(nullptr), 0);
    EXPECT_EQ(TransformExtensions::FindRootParent(&muzzle), &root);
    // A root has no parent, so the answer is null and not the root itself.
    EXPECT_EQ(TransformExtensions::FindRootParent(&root), nullptr);

    hand.object().setTag("Grip");
    weapon.object().setTag("Gun");
    // Gun is listed first, but Hand is the earlier child. Getting Hand from both searches shows
    // that the order of the children decides, not the order of the tags.
    const std::vector<std::string> tags{"Gun", "Grip"};
    EXPECT_EQ(TransformExtensions::FindBrotherWithTag(&hand, tags), &hand);  // itself counts
    EXPECT_EQ(TransformExtensions::FindChildWithTag(&arm, tags), &hand);     // child order first
    EXPECT_EQ(TransformExtensions::FindBrotherWithTag(&root, tags), nullptr);
    // Weapon carries a listed tag itself, but a child search leaves out its starting point, and
    // Muzzle has no such tag.
    EXPECT_EQ(TransformExtensions::FindChildWithTag(&weapon, tags), nullptr);

    // The light is one level below Weapon and two below Arm, so a search limited to direct
    // children finds it from Weapon alone.
    muzzle.object().add<Light>();
    EXPECT_EQ(TransformExtensions::GetComponentInChildrenNoRecursion<Light>(&arm), nullptr);
    EXPECT_NE(TransformExtensions::GetComponentInChildrenNoRecursion<Light>(&weapon), nullptr);
}

TEST_F(TransformSearch, FollowingBlendsByTheClampedForce) {
    Transform& target = world.createObject("Target").transform();
    target.setPosition({10, 0, 0});
    target.setEuler({0, 90, 0});
    TransformExtensions::FollowToTarget(&hand, &target, 0, true);
    EXPECT_EQ(hand.position(), (Vector3{0, 0, 0}));
    TransformExtensions::FollowToTarget(&hand, &target, 0.5f, true);
    EXPECT_NEAR(hand.position().x, 5, 1e-4f);
    // The hand is at x = 5 by now. A force of 3 taken as it is would carry it to 5 + 3 * 5 = 20;
    // clamped to 1 it lands on the target.
    TransformExtensions::FollowToTarget(&hand, &target, 3, true);
    EXPECT_NEAR(hand.position().x, 10, 1e-4f);
    // Two quaternions of opposite sign describe the same rotation, so the angle between them is
    // compared, not their components.
    EXPECT_LT(Quaternion::angle(hand.rotation(), target.rotation()), 0.01f);
    TransformExtensions::FollowToTarget(&weapon, &target, 1, false);  // local values
    EXPECT_NEAR(weapon.localPosition().x, 10, 1e-4f);
}

// ---- World time and frame rate ---------------------------------------------------------

TEST(WorldTime, TheStepFollowsTheTimeScaleWithinItsLimits) {
    struct Case {
        float wanted, scale, step;
    };
    // The scale is held between 0 and 1, and the step is 0.02 times the scale but at least 0.004.
    // So 0.5 gives 0.01, while 0.1 would give 0.002 and is raised to 0.004. A wish of 3 acts as 1,
    // and -1 acts as 0, which also leaves the smallest step.
    for (const Case& c : {Case{0.5f, 0.5f, 0.01f}, Case{0.1f, 0.1f, 0.004f}, Case{3, 1, 0.02f},
                          Case{-1, 0, 0.004f}}) {
        SCOPED_TRACE(c.wanted);
        World world;
        auto& controller = world.createObject("Time").add<WorldTimeController>();
        controller.SetTimeScale(c.wanted);
        world.step(0.02f);
        EXPECT_FLOAT_EQ(world.time().timeScale(), c.scale);
        EXPECT_FLOAT_EQ(world.time().physicsStep(), c.step);
    }
}

TEST(FrameRate, TheCapGoesToTheApplication) {
    World world;
    // The cap belongs to the application and outlives this World, so it is saved here and put back
    // at the end. The check in between is an EXPECT, so a failure still reaches the line that
    // restores it.
    const int before = targetFrameRate();
    world.createObject("Cap").add<ApplicationFramerateController>();
    EXPECT_EQ(targetFrameRate(), 30);
    setTargetFrameRate(before);
}

// ---- Sound -----------------------------------------------------------------------------

TEST(SoundVariants, PlayAtThePitchOfTheTimeScaleAndRefuseBadIndices) {
    World world;
    SceneObject& o = world.createObject("Speaker");
    // Kept inactive until the variants are filled in, so the component does not become active with
    // an empty list.
    o.setActive(false);
    auto& source = o.add<AudioSource>();
    auto& audio = o.add<ObjectOverallAudio>();
    // Two slots, of which the first alone gets a clip: index 1 is then valid but empty, and index
    // 5 is out of range.
    audio.SoundVariants.resize(2);
    audio.SoundVariants[0].clips.push_back(
        makeAudioClip("beep", std::vector<std::int16_t>(4410, 1000), 1, 44100));
    o.setActive(true);
    world.time().setTimeScale(0.25f);
    audio.PlaySound(1);  // a variant without clips: nothing
    audio.PlaySound(5);
    // A pitch still at 1 under a time scale of 0.25 shows that the refused calls left the source
    // alone.
    EXPECT_FLOAT_EQ(source.pitch, 1);
    audio.PlaySound(0);
    EXPECT_FLOAT_EQ(source.pitch, 0.25f);
}

// ---- Colour ----------------------------------------------------------------------------

TEST(ColorVisual, DrivesLineColoursOrTheMaterialSlot) {
    World world;
    SceneObject& line = world.createObject("Line");
    auto& lr = line.add<LineRenderer>();
    lr.materials.push_back(Material::create(Color::green()));
    auto& lineColour = line.add<ObjectColorVisual>();
    lineColour.AlbedoColor = Color::red();
    SceneObject& cube = world.createObject("Cube");
    auto& mr = cube.add<MeshRenderer>();
    // Two materials, so that a write to slot 1 can be told from one to slot 0, which must stay
    // white.
    mr.materials = {Material::create(), Material::create()};
    auto& colour = cube.add<ObjectColorVisual>();
    colour.MaterialSlot = 1;
    colour.AlbedoColor = Color::blue();
    colour.EmissionColor = {1, 0.5f, 0, 1};
    colour.EmissionPower = 0.5f;
    world.step(0.02f);
    EXPECT_EQ(lr.startColor, Color::red());
    EXPECT_EQ(lr.endColor, Color::red());
    EXPECT_EQ(lr.sharedMaterial(0)->color, Color::green());  // materials untouched
    EXPECT_EQ(mr.material(1)->color, Color::blue());
    // The power scales the four channels, alpha included: (1, 0.5, 0, 1) times 0.5.
    EXPECT_EQ(mr.material(1)->getColor("_EmissionColor"), (Color{0.5f, 0.25f, 0, 0.5f}));
    EXPECT_EQ(mr.sharedMaterial(0)->color, Color::white());
}

TEST(CameraTexture, TheCameraDrawsIntoATextureShownOnTheSurface) {
    World world;
    SceneObject& screen = world.createObject("Screen");
    auto& surface = screen.add<MeshRenderer>();
    // Held in a separate handle so the material that was handed in can be checked at the end,
    // apart from the copy the renderer changes.
    const auto shared = Material::create();
    surface.materials.push_back(shared);
    SceneObject& eye = world.createObject("Security Camera");
    auto& camera = eye.add<Camera>();
    auto& link = eye.add<CameraTextureVisual>();
    link.Renderer = &surface;
    // The fractions are cut off, not rounded: 320.7 has to give 320.
    link.Resolution = {320.7f, 180.2f};
    world.step(0.02f);
    ASSERT_TRUE(link.Texture());
    EXPECT_EQ(link.Texture()->width(), 320);
    EXPECT_EQ(link.Texture()->height(), 180);
    EXPECT_EQ(link.Texture()->depthBits(), 16);
    EXPECT_EQ(camera.targetTexture, link.Texture());
    EXPECT_EQ(surface.material()->texture, link.Texture());
    EXPECT_EQ(shared->texture, nullptr);  // only this renderer's copy
}

// ---- Spawning and destruction ----------------------------------------------------------

TEST(Spawning, ChildrenMadeThisFrameGoWithTheOthers) {
    World world;
    SceneObject& holder = world.createObject("Holder");
    // Away from the origin, so a child placed in local space at (0, 1, 0) ends up at (5, 1, 0) in
    // the world; a world placement would stay at (0, 1, 0).
    holder.transform().setPosition({5, 0, 0});
    auto& spawn = holder.add<ObjectSpawnController>();
    auto& destroy = holder.add<ObjectDestroyController>();
    world.createObject("Old", &holder.transform());
    std::string error;
    Template t = templateFromText(
        R"({"format": 1, "object": {"name": "Copy", "position": [0, 1, 0]}})", "copy.json", &error);
    ASSERT_TRUE(t) << error;
    spawn.InstantiateTemplate(t);
    ASSERT_EQ(holder.transform().childCount(), 2);
    EXPECT_EQ(holder.transform().child(1).position(), (Vector3{5, 1, 0}));  // local placement
    // Called in the same frame as the spawn. Both the older child and the new copy are marked, yet
    // they stay countable until the frame ends.
    destroy.DestroyChildren();
    EXPECT_EQ(holder.transform().childCount(), 2);  // at the end of the frame
    world.step(0.02f);
    EXPECT_EQ(holder.transform().childCount(), 0);
    EXPECT_FALSE(holder.destroyed());
}

// ---- Animators -------------------------------------------------------------------------

class AnimatorTest : public ::testing::Test {
protected:
    World world;
    SceneObject& o = world.createObject("Animated");
    // Null until SetUp adds the component; the tests read the animation parameters through it.
    AnimationController* controller = nullptr;

    void SetUp() override {
        // Each test adds and fills in its own animator while the object is inactive, then
        // activates it. A fatal failure in SetUp keeps the test body from running, so controller
        // is set whenever a test uses it.
        o.setActive(false);
        controller = &o.add<AnimationController>();
        std::string error;
        controller->controller = loadControllerAsset("animation/objects_playground.json", &error);
        ASSERT_TRUE(controller->controller) << error;
    }
};

TEST_F(AnimatorTest, AFloatParameterMovesItsFractionOfTheWayEachFrame) {
    auto& states = o.add<ObjectStateAnimator>();
    states.Default.Floats.push_back({"Opening", 1, 0.5f});
    ObjectStateAnimator::State open;
    open.name = "Open";
    // With Opening at 0.875, a fraction of 7 taken as it is would overshoot to 0.875 - 7 * 0.875 =
    // -5.25. Clamped to 1 it lands on 0 in one frame.
    open.Floats.push_back({"Opening", 0, 7});  // beyond 1: jumps
    open.Booleans.push_back({"Open", true});
    open.Integers.push_back({"Count", 3});
    states.States.push_back(open);
    o.setActive(true);
    std::vector<float> seen;
    for (int i = 0; i < 3; ++i) {
        world.step(0.02f);
        seen.push_back(controller->getFloat("Opening"));
    }
    // Each frame covers half of what is left to 1: 0.5, then 0.25 more, then 0.125. These values
    // are exact in binary, so plain equality is enough.
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.75f, 0.875f}));
    states.SetActiveState("Open");
    world.step(0.02f);
    EXPECT_FLOAT_EQ(controller->getFloat("Opening"), 0);
    EXPECT_TRUE(controller->getBool("Open"));
    EXPECT_EQ(controller->getInt("Count"), 3);
    states.SetActiveState("Unknown");  // like no state: the default again
    states.UseDefaultState = false;
    world.step(0.02f);
    // Had the default state still been applied, this frame would have moved Opening from 0 to 0.5.
    EXPECT_FLOAT_EQ(controller->getFloat("Opening"), 0);  // keeps its last values
}

TEST_F(AnimatorTest, MovementCarriedByTheParentIsNoVelocity) {
    SceneObject& platform = world.createObject("Platform");
    platform.transform().setPosition({0, 0, 0});
    o.transform().setParent(&platform.transform());
    auto& movement = o.add<ObjectMovementAnimator>();
    o.setActive(true);
    world.stepFrames(3, 0.02f);
    for (int i = 0; i < 10; ++i) {
        platform.transform().translate({0.1f, 0, 0}, true);  // 5 units a second, carried
        world.step(0.02f);
    }
    EXPECT_NEAR(movement.Velocity().length(), 0, 1e-3f);
    // Turned by 90 degrees, the object looks along world x. The movement below is therefore made
    // in world space; along its own z it would go towards x.
    o.transform().setEuler({0, 90, 0});
    for (int i = 0; i < 30; ++i) {
        o.transform().translate({0, 0, 0.04f}, true);  // 2 units a second along world z
        world.step(0.02f);
    }
    EXPECT_NEAR(movement.Velocity().z, 2, 1e-3f);
    // The parameter is in the object's own axes, unlike Velocity, which is in world axes. It gets
    // thirty frames and a wider tolerance, leaving room for it to settle.
    EXPECT_NEAR(controller->getFloat("DX"), -2, 0.05f);  // world z is its left side
}

TEST_F(AnimatorTest, TheStripCyclesInRealTimeAlsoWhenTimeStands) {
    auto& renderer = o.add<MeshRenderer>();
    renderer.materials.push_back(Material::create());
    auto& strip = o.add<MaterialOffsetAnimator>();
    strip.Frames = 4;
    // The time one frame is shown, in seconds: each step of 0.1 below moves the strip on by one.
    strip.Framerate = 0.1f;
    // Scaled time stands still from here on, so an advance can come from real time alone.
    world.time().setTimeScale(0);
    o.setActive(true);
    std::vector<float> offsets;
    for (int i = 0; i < 5; ++i) {
        // Read before the step, so the first value belongs to frame 0. Frame n of 4 has the offset
        // n / 4, and after frame 3 the strip wraps to 0.
        offsets.push_back(renderer.material()->textureOffset.y);
        EXPECT_EQ(renderer.material()->textureOffset.x, 0);
        world.step(0.1f);
    }
    EXPECT_EQ(offsets, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 0}));
    o.setActive(false);
    world.step(0.3f);
    // The fifth step of the loop took the strip from its second frame 0 to frame 1, so an offset
    // of 0.25 is what should come back.
    const int stoppedAt = strip.CurrentFrame();
    o.setActive(true);  // resumes where it stopped, without advancing first
    EXPECT_EQ(strip.CurrentFrame(), stoppedAt);
    EXPECT_FLOAT_EQ(renderer.material()->textureOffset.y, stoppedAt / 4.0f);
}

}  // namespace

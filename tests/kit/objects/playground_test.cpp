// The object kit's demo scene, piece by piece, as a player would try it.
#include <gtest/gtest.h>

#include <string>

#include "kit/objects/character_basic_controller.h"
#include "kit/objects/collision_material_controller.h"
#include "kit/objects/manager_simulation_physics.h"
#include "kit/objects/object_state_controller.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scenes.h"
#include "platform/ui.h"

using namespace engine;
using namespace kit::objects;

namespace {

class PlaygroundTest : public ::testing::Test {
protected:
    World world;
    // Built from the world, so it has to be declared after it.
    ScriptedInput input{world};
    LogCapture log;
    SceneObject* player = nullptr;

    void SetUp() override {
        // Input state outlives a world, so it is cleared before and after each test to keep a held
        // key from reaching the next one. Lookup before :: ignores the member called input, so
        // this reaches the namespace.
        input::reset();
        input.setScreenSize(1280, 720);
        LoadResult r = loadScene(world, "scenes/objects_playground.json");
        // A fatal failure here makes gtest skip the test body, so the tests can count on a loaded
        // scene and a player.
        ASSERT_TRUE(r.ok) << r.error;
        player = world.find("Objects Player");
        ASSERT_NE(player, nullptr);
        seconds(0.5f);  // everything settles
    }
    void TearDown() override {
        // The capture is made before the scene loads, so every test also fails on an error logged
        // while loading or playing.
        EXPECT_EQ(log.count(LogLevel::Error), 0);
        input::reset();
    }
    // Runs in frames of 1/60 s, so seconds(1.0f / 60) is exactly one frame. Over longer spans the
    // rounding of the sum can add one frame.
    void seconds(float s) {
        for (float t = 0; t < s; t += 1.0f / 60) world.step(1.0f / 60);
    }
    SceneObject& object(const std::string& path) {
        SceneObject* o = world.find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    // Puts a body somewhere as a hand would, at rest.
    void place(SceneObject& o, Vector3 at) {
        // The velocity is cleared too, or a body would carry its old motion to the new place.
        // Objects without a Rigidbody are just moved.
        o.transform().setPosition(at);
        if (auto* body = o.get<Rigidbody>()) body->setVelocity({});
    }
    std::string text(const std::string& path) { return object(path).get<Text>()->text; }
};

TEST_F(PlaygroundTest, ThePlayerWalksOnTheKeysAndTheReadOutShowsItsSpeed) {
    EXPECT_TRUE(player->get<CharacterBasicController>()->IsGrounded());
    const Vector3 start = player->transform().position();
    input.press(KeyCode::D);
    seconds(1);
    // 3.8 units, give or take 0.4: a little under the full 4 leaves room for getting up to speed.
    EXPECT_NEAR(player->transform().position().x - start.x, 4 * 0.95f, 0.4f);
    // What the player really makes of the 4 units a second asked for, with two decimals.
    const std::string side = text("Speed Readout/Speed Panel/Side Speed");
    // A digit, the point and two decimals, as in "4.00". A minus sign or a longer number would
    // change the length.
    ASSERT_EQ(side.size(), 4u) << side;
    EXPECT_NEAR(std::stof(side), 4, 0.2f);
    EXPECT_EQ(text("Speed Readout/Speed Panel/Forward Speed"), "0.00");
    input.release(KeyCode::D);
    input.press(KeyCode::W);
    seconds(1);
    EXPECT_NEAR(std::stof(text("Speed Readout/Speed Panel/Forward Speed")), 4, 0.2f);
    EXPECT_NEAR(std::stof(text("Speed Readout/Speed Panel/Side Speed")), 0, 0.05f);
}

TEST_F(PlaygroundTest, TheLaunchPadThrowsThePlayerUp) {
    place(*player, object("Launch Pad").transform().position() + Vector3{0, 0.05f, 0});
    float highest = 0;
    // The height is sampled on every frame because the player is falling again before the second
    // is over; the position at the end would miss the peak.
    for (int i = 0; i < 60; ++i) {
        seconds(1.0f / 60);
        highest = std::max(highest, player->transform().position().y);
    }
    EXPECT_GT(highest, 3.0f);  // 9 units a second up and a little forward
}

TEST_F(PlaygroundTest, TheMovingPlatformCarriesItsCrates) {
    SceneObject& platform = object("Moving Platform/Platform");
    SceneObject* crate = world.find("Moving Platform/Platform/Crate A");
    ASSERT_NE(crate, nullptr) << "the crate rides as a child of the platform";
    const float platformX = platform.transform().position().x;
    const float crateX = crate->transform().position().x;
    seconds(3);
    const float moved = platform.transform().position().x - platformX;
    EXPECT_GT(moved, 3.0f);
    // The crate is measured against the distance the platform really moved, so the check does not
    // depend on the platform's speed. Its height is checked as well, since a crate that fell off
    // could still have moved along.
    EXPECT_NEAR(crate->transform().position().x - crateX, moved, 0.15f);
    EXPECT_GT(crate->transform().position().y, 0.9f);  // still on top
}

TEST_F(PlaygroundTest, TheBallSoundsAndLightsByTheSurfaceItRollsOn) {
    SceneObject& ball = object("Sound Surfaces/Sound Ball");
    auto& materials = *ball.get<CollisionMaterialController>();
    auto& display = *object("Sound Surfaces/Surface Display").get<ObjectStateController>();
    EXPECT_EQ(materials.Material(), "Wood");  // where it starts
    EXPECT_EQ(display.StateName(), "Wood");
    const Vector3 surfaces = object("Sound Surfaces").transform().position();
    place(ball, surfaces + Vector3{0, 0.5f, -1});  // onto the metal
    // Gives the ball time to drop onto the new surface, as the material changes on contact and not
    // when the ball is placed.
    seconds(0.5f);
    EXPECT_EQ(materials.Material(), "Metal");
    EXPECT_EQ(display.StateName(), "Metal");
    EXPECT_TRUE(object("Sound Surfaces/Surface Display")
                    .transform()
                    .find("Metal Lamp")
                    ->object()
                    .activeFlag());
    // The lamp is looked up by name even though it is switched off, so finding a child does not
    // depend on its being active.
    EXPECT_FALSE(object("Sound Surfaces/Surface Display")
                     .transform()
                     .find("Wood Lamp")
                     ->object()
                     .activeFlag());
    place(ball, surfaces + Vector3{2.5f, 0.5f, -1});
    seconds(0.5f);
    EXPECT_EQ(display.StateName(), "Stone");
}

TEST_F(PlaygroundTest, TheReturnPadSendsTheBallToTheCheckpointItTouched) {
    SceneObject& ball = object("Teleport Pads/Traveller Ball");
    const Vector3 pads = object("Teleport Pads").transform().position();
    place(ball, pads + Vector3{-3, 0.45f, 0});  // over the checkpoint
    seconds(0.3f);
    // Leaving the checkpoint shows that it is remembered after contact ends, and keeps the ball
    // clear of it before the jump.
    place(ball, pads + Vector3{0, 0.45f, -2});  // away again
    seconds(0.3f);
    place(ball, pads + Vector3{3, 0.45f, 0});  // onto the return pad
    // Kept short so that the ball has no time to roll away from the checkpoint after it arrives.
    seconds(0.1f);
    const Vector3 at = ball.transform().position();
    EXPECT_NEAR(at.x, pads.x - 3, 0.2f);
    EXPECT_NEAR(at.z, pads.z, 0.2f);
}

TEST_F(PlaygroundTest, TheSlowMotionSwitchSlowsTheWorldWhileThePlayerStandsOnIt) {
    SceneObject& slowSwitch = object("Slow Motion Switch");
    place(*player, slowSwitch.transform().position());
    seconds(0.3f);
    EXPECT_FLOAT_EQ(world.time().timeScale(), 0.25f);
    // The physics step shrinks with the time scale, 0.02 * 0.25 = 0.005, so the number of steps in
    // a frame stays the same and slow motion does not turn jerky.
    EXPECT_FLOAT_EQ(world.time().physicsStep(), 0.005f);
    EXPECT_TRUE(slowSwitch.transform().find("Slow Lamp")->object().activeFlag());
    // Stepping off must restore both values; a step left at 0.005 would make the physics run four
    // times as often as before.
    place(*player, slowSwitch.transform().position() + Vector3{0, 0, -4});
    seconds(0.3f);
    EXPECT_FLOAT_EQ(world.time().timeScale(), 1);
    EXPECT_FLOAT_EQ(world.time().physicsStep(), 0.02f);
}

TEST_F(PlaygroundTest, TheDoorButtonStepsTheDoorThroughItsStates) {
    auto& door = *object("State Door/Door").get<ObjectStateController>();
    SceneObject& button = object("State Door/Door Button");
    Transform& leaves = object("State Door/Door").transform();
    EXPECT_EQ(door.StateName(), "Closed");
    place(*player, button.transform().position());
    seconds(0.3f);
    // The player has stood on the button for many frames, yet the door has moved on only one
    // state: entering counts, staying does not.
    EXPECT_EQ(door.StateName(), "Open");
    EXPECT_FALSE(leaves.find("Closed Leaf")->object().activeFlag());
    EXPECT_TRUE(leaves.find("Open Leaf")->object().activeFlag());
    // The player has to leave the button before a second press can count, and that press brings
    // the door round to Closed again.
    place(*player, button.transform().position() + Vector3{-3, 0, 0});
    seconds(0.3f);
    place(*player, button.transform().position());
    seconds(0.3f);
    EXPECT_EQ(door.StateName(), "Closed");
    EXPECT_TRUE(leaves.find("Closed Leaf")->object().activeFlag());
}

TEST_F(PlaygroundTest, TheTimerLightBlinksOnAndOff) {
    SceneObject& bulb = object("Timer Light/Bulb");
    int changes = 0;
    bool lit = bulb.activeFlag();
    for (int i = 0; i < 60 * 5; ++i) {
        seconds(1.0f / 60);
        if (bulb.activeFlag() != lit) ++changes, lit = bulb.activeFlag();
    }
    // A full blink takes 1.6 s and has two changes, so 5 s give about 6. One more or less is
    // allowed because the count can begin anywhere in the cycle.
    EXPECT_GE(changes, 5);  // 1 s lit, 0.6 s dark
    EXPECT_LE(changes, 7);
}

TEST_F(PlaygroundTest, ThePushablesAreInterpolatedByTheScenesManager) {
    // Fatal on failure because Instance is dereferenced below.
    ASSERT_TRUE(ManagerSimulationPhysics::Instance);
    EXPECT_TRUE(physics().manualStepping());
    EXPECT_EQ(ManagerSimulationPhysics::Instance->Interpolators.size(), 2u);
}

}  // namespace

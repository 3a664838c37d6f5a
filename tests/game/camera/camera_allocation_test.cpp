// The player camera allocates nothing in a steady frame of the small level: orbiting
// idle in third person, following a walking player in aim mode, and back in first
// person.
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include "game/camera/camera_control.h"
#include "platform/ads.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::camera {
namespace {

TEST(CameraAllocation, ASteadyFrameInEitherViewAllocatesNothing) {
    auto previous = engine::usePreferences(engine::makeMemoryPreferences());
    sdk::ads::resetService();
    engine::input::reset();
    {
        engine::World world;
        world.system<engine::InputServer>();
        world.system<engine::UiServer>();
        world.system<engine::TweenServer>();
        engine::ScriptedInput in(world);
        in.setScreenSize(1280, 720);
        ASSERT_TRUE(engine::loadScene(world, "scenes/mission_test.json"));
        world.stepFrames(90, 1.0f / 60);
        auto* control = world.findComponent<CameraControl>();
        ASSERT_NE(control, nullptr);

        in.tap(engine::KeyCode::T);
        world.stepFrames(60, 1.0f / 60);
        ASSERT_TRUE(control->thirdPersonActive);
        EXPECT_EQ(allocationsOver(world, 60), 0) << "orbiting an idle player";

        in.press(engine::KeyCode::W);
        world.stepFrames(30, 1.0f / 60);
        ASSERT_TRUE(control->angleState);
        EXPECT_EQ(allocationsOver(world, 60), 0) << "following a walking player";
        in.release(engine::KeyCode::W);

        in.tap(engine::KeyCode::T);
        world.stepFrames(90, 1.0f / 60);
        ASSERT_FALSE(control->thirdPersonActive);
        EXPECT_EQ(allocationsOver(world, 60), 0) << "back in first person";
    }
    sdk::ads::resetService();
    engine::input::reset();
    engine::usePreferences(std::move(previous));
}

}  // namespace
}  // namespace game::camera

// The player camera allocates nothing in a steady frame of the small level: orbiting
// idle in third person, following a walking player in aim mode, and back in first
// person.
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include "tests/game/mission/small_level.h"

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
    game::mission::testing::SmallLevel level;
    engine::World& world = level.world;
    engine::ScriptedInput& in = level.in;
    ASSERT_TRUE(level.load());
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

}  // namespace
}  // namespace game::camera

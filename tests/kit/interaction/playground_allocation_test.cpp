// The playground allocates nothing in a steady frame, while the avatar walks and looks
// about in third person and while the cart is driven. Its own executable: it counts
// allocations through the global allocation functions.
#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/scenes.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST(PlaygroundAllocation, ASteadyFrameAllocatesNothing) {
    engine::input::reset();
    engine::World world;
    engine::ScriptedInput in(world);
    in.setScreenSize(1280, 720);
    auto r = engine::loadScene(world, "scenes/kit_playground.json");
    ASSERT_TRUE(r.ok) << r.error;
    in.press(engine::KeyCode::W);
    in.press(engine::KeyCode::A);
    in.connectPad(0);
    in.movePadAxis(0, engine::PadAxis::RightX, 0.5f);  // the view turns and the probe sweeps
    world.stepFrames(30, 1.0f / 60);
    EXPECT_EQ(allocationsOver(world, 100), 0);
    engine::input::reset();
}

}  // namespace

// The controls demo allocates nothing in a steady frame, also while its inputs are held.
// Its own executable: it counts allocations through the global allocation functions.
#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/scenes.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST(ControlsAllocation, ASteadyFrameOfTheDemoAllocatesNothing) {
    engine::input::reset();
    engine::World world;
    engine::ScriptedInput in(world);
    in.setScreenSize(1280, 720);
    auto r = engine::loadScene(world, "scenes/controls_demo.json");
    ASSERT_TRUE(r.ok) << r.error;
    in.press(engine::KeyCode::W);  // walking and firing on the keyboard soldier
    in.pressMouse(0);
    in.connectPad(0);
    in.movePadAxis(0, engine::PadAxis::RightX, 0.5f);  // the gamepad soldier turns
    in.touchDown(0, {200, 200});                       // the touch soldier walks aside
    in.touchMove(0, {260, 200});
    world.stepFrames(10, 1.0f / 60);
    EXPECT_EQ(allocationsOver(world, 100), 0);
    engine::input::reset();
}

}  // namespace

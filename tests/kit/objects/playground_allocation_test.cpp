// A steady frame of the object kit's demo scene allocates nothing, also while the player
// walks. Its own executable: it counts allocations through the global allocation functions.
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
    auto r = engine::loadScene(world, "scenes/objects_playground.json");
    ASSERT_TRUE(r.ok) << r.error;
    in.press(engine::KeyCode::S);  // walking towards the open ground in front
    world.stepFrames(30, 1.0f / 60);
    // Long enough for the timer light to go out, come on and start its countdown again.
    EXPECT_EQ(allocationsOver(world, 150), 0);
    engine::input::reset();
}

}  // namespace

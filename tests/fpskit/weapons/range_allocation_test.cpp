// A steady frame of the range allocates nothing: the player stands, looks round, walks
// and the targets and decals sit where they are.
#include "tests/fpskit/weapons/range_fixture.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST(RangeAllocation, SteadyFramesAllocateNothing) {
    RangeWorld r;
    // Warm up: walk, turn and shoot once so every buffer has grown to its size.
    r.input.press(engine::KeyCode::W);
    r.input.moveMouseBy({40, 0});
    r.input.pressMouse(0);
    r.seconds(1.5f);
    r.input.releaseMouse(0);
    r.seconds(1.0f);
    allocation_counter::allocations = 0;
    allocation_counter::counting = true;
    for (int i = 0; i < 90; ++i) {
        r.input.moveMouseBy({3, 0});
        r.world.step(RangeWorld::kFrame);
    }
    allocation_counter::counting = false;
    r.input.release(engine::KeyCode::W);
    EXPECT_EQ(allocation_counter::allocations, 0);
}

}  // namespace

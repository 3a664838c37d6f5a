// The shop demo allocates nothing in a steady frame: a weapon on show, the buy control
// pulsing, the mouse resting over it.
#include "tests/support/allocation_counter.h"

#include "tests/game/frontend/shop_demo_fixture.h"

namespace game::frontend::testing {
namespace {

TEST_F(ShopDemo, ASteadyFrameAllocatesNothing) {
    ASSERT_NO_FATAL_FAILURE(load());
    run(0.5f);
    click("NextWeapon");  // not owned: the buy control pulses every 2.5 s
    run(3.0f);            // the text typed out, the model at rest
    allocation_counter::allocations = 0;
    allocation_counter::counting = true;
    run(6.0f);
    allocation_counter::counting = false;
    EXPECT_EQ(allocation_counter::allocations, 0);
}

}  // namespace
}  // namespace game::frontend::testing

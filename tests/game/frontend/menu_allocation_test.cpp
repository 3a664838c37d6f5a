// The menu allocates nothing in a steady frame, on each of its panels.
#include "tests/support/allocation_counter.h"

#include "tests/game/frontend/menu_fixture.h"

namespace game::frontend::testing {
namespace {

using MenuAllocation = MenuFixture;

TEST_F(MenuAllocation, ASteadyFrameOfEveryPanelAllocatesNothing) {
    loadMenu();
    run(2.0f);  // the ad service is up, the banner shown
    EXPECT_EQ(allocationsOver(world, 60, kFrame), 0) << "main panel under the privacy notice";
    boundButton(world, "AcceptPrivacy")->click();
    for (int panel : {0, 1, 2, 4, 5}) {
        menu().ShowPanle(panel);
        run(0.5f);
        EXPECT_EQ(allocationsOver(world, 60, kFrame), 0) << "panel " << panel;
    }
}

}  // namespace
}  // namespace game::frontend::testing

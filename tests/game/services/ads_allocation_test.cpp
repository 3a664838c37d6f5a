// The ads demo allocates nothing in a steady frame: with the banner up, and while a
// full-screen ad counts down.
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include "platform/ads.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "tests/sdk/ads_fixture.h"

namespace game::services {
namespace {

using AdsAllocation = sdk::ads::testing::AdFixture;

TEST_F(AdsAllocation, ASteadyFrameWithAnAdUpAllocatesNothing) {
    auto previous = engine::usePreferences(engine::makeMemoryPreferences());
    ASSERT_TRUE(engine::loadScene(world, "scenes/ads_demo.json"));
    run(1.5f);
    world.find("Demo UI/Show Banner")->get<engine::Button>()->click();
    run(0.5f);
    ASSERT_TRUE(sdk::ads::banner::isVisible());
    EXPECT_EQ(allocationsOver(world, 50, 0.02f), 0);

    world.find("Demo UI/Interstitial")->get<engine::Button>()->click();
    run(0.5f);
    ASSERT_EQ(sdk::ads::showingPlacement(), "Android_Interstitial");
    EXPECT_EQ(allocationsOver(world, 150, 0.02f), 0);  // three seconds: countdown, skip control
    engine::usePreferences(std::move(previous));
}

}  // namespace
}  // namespace game::services

/*
 * Steps a world by 0.1 s at a time to check that HidePopUp deactivates its object once its time
 * has run out, counted in scaled time and afresh on each showing.
 */
#include "game/frontend/hide_pop_up.h"

#include <gtest/gtest.h>

#include "platform/scene.h"

namespace game::frontend {
namespace {

class HidePopUpTest : public ::testing::Test {
protected:
    HidePopUpTest() {
        box.setActive(false);
        box.add<HidePopUp>().time = 2;
    }
    void run(float seconds) {
        // Rounded, so 1.9 s is 19 steps and not 18.
        for (int n = static_cast<int>(seconds / 0.1f + 0.5f); n > 0; --n) world.step(0.1f);
    }
    engine::World world;
    engine::SceneObject& box = world.createObject("Pickup Text");
};

TEST_F(HidePopUpTest, AMessageHidesItselfTwoSecondsAfterItWasShown) {
    box.setActive(true);
    run(1.9f);
    EXPECT_TRUE(box.activeFlag());
    run(0.2f);
    EXPECT_FALSE(box.activeFlag());
}

TEST_F(HidePopUpTest, ItStaysUpWhileTheGameIsPaused) {
    box.setActive(true);
    world.time().setTimeScale(0);
    run(5);
    EXPECT_TRUE(box.activeFlag());
    world.time().setTimeScale(1);
    run(2.1f);
    EXPECT_FALSE(box.activeFlag());
}

TEST_F(HidePopUpTest, AMessageShownAgainGetsItsFullTime) {
    box.setActive(true);
    run(1.5f);
    box.setActive(false);
    box.setActive(true);
    // By now 3 s have run since the first showing, so a count carried over would have hidden it.
    run(1.5f);
    EXPECT_TRUE(box.activeFlag());
    run(0.6f);
    EXPECT_FALSE(box.activeFlag());
}

}  // namespace
}  // namespace game::frontend

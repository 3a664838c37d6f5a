// The small mission level allocates nothing in a steady frame: before play, while the
// enemies of a wave stand, and with the completion panel up at time scale 0.
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include "tests/game/mission/small_level.h"

#include "game/mission/gameplay_handler.h"
#include "platform/ads.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::mission {
namespace {

TEST(MissionAllocation, ASteadyFrameOfTheSmallLevelAllocatesNothing) {
    game::mission::testing::SmallLevel level;
    engine::World& world = level.world;
    ASSERT_TRUE(level.load());
    world.stepFrames(90, 1.0f / 60);
    EXPECT_EQ(allocationsOver(world, 60), 0) << "objective up";

    GamePlayHandler* c = GamePlayHandler::instance.get();
    ASSERT_NE(c, nullptr);
    c->UpdateData();
    world.stepFrames(30, 1.0f / 60);
    EXPECT_EQ(allocationsOver(world, 60), 0) << "enemies standing";

    for (int kills = 0; kills < 3; ++kills) {
        for (auto* r : world.findComponents<fpskit::KitDamageReceiver>())
            if (r->alive()) r->ApplyDamage(100);
        world.stepFrames(2, 1.0f / 60);
    }
    c->LevelCompleted();
    world.stepFrames(150, 1.0f / 60);
    ASSERT_EQ(world.time().timeScale(), 0.0f);
    EXPECT_EQ(allocationsOver(world, 60), 0) << "completion panel up";
}

}  // namespace
}  // namespace game::mission

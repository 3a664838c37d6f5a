// The bot's frames allocate nothing once it plays: gathering controls, looking for
// enemies, casting its lines of sight, querying paths and moving the mouse.
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include "tests/game/mission/small_level.h"

#include "game/autoplay/autoplay_bot.h"
#include "platform/ads.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::autoplay {
namespace {

int standing(engine::World& world) {
    int n = 0;
    for (auto* r : world.findComponents<fpskit::KitDamageReceiver>()) n += r->alive();
    return n;
}

TEST(BotAllocation, AFrameOfTheBotAllocatesNothing) {
    game::mission::testing::SmallLevel level;
    engine::World& world = level.world;
    ASSERT_TRUE(level.load());
    engine::SceneObject& o = world.createObject("Autoplay");
    auto& bot = o.add<AutoplayBot>();
    world.keepAcrossLoads(o);
    // Until the bot has closed the objective and the first wave stands.
    for (int i = 0; i < 300 && standing(world) == 0; ++i) world.step(1.0f / 50);
    ASSERT_EQ(standing(world), 2);
    ASSERT_GE(bot.clicks, 1);
    world.stepFrames(5, 1.0f / 50);
    // The frames in which the bot turns to the enemies, walks and aims, up to the
    // first kill (the kill's own frame is the game's work, not the bot's).
    long allocations = 0;
    int frames = 0;
    while (frames < 300) {
        const long a = allocationsOver(world, 1, 1.0f / 50);
        if (standing(world) < 2) break;
        allocations += a;
        ++frames;
    }
    EXPECT_GT(frames, 5);  // enough turning and aiming to measure
    EXPECT_EQ(allocations, 0) << "over " << frames << " frames";
}

}  // namespace
}  // namespace game::autoplay

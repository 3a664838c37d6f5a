// The bot in the small level, in the game's own world: it closes the objective, answers
// the rate panel, wins, and then takes the way out that it was asked for.
#include <gtest/gtest.h>

#include <memory>

#include "game/autoplay/autoplay_bot.h"
#include "platform/ads.h"
#include "platform/app.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::autoplay {
namespace {

struct LevelRun {
    explicit LevelRun(Plan plan) {
        previous = engine::usePreferences(engine::makeMemoryPreferences());
        sdk::ads::resetService();
        engine::input::reset();
        engine::clearQuitRequest();
        world = std::make_unique<engine::World>();
        world->system<engine::InputServer>();
        world->system<engine::UiServer>();
        world->system<engine::TweenServer>();
        engine::ScriptedInput in(*world);
        in.setScreenSize(1280, 720);
        loaded = engine::loadBuildList() && engine::loadScene(*world, "scenes/mission_test.json");
        engine::SceneObject& o = world->createObject("Autoplay");
        o.setActive(false);
        bot = &o.add<AutoplayBot>();
        bot->plan = static_cast<int>(plan);
        world->keepAcrossLoads(o);
        o.setActive(true);
    }
    ~LevelRun() {
        world.reset();
        sdk::ads::resetService();
        engine::input::reset();
        engine::clearQuitRequest();
        engine::usePreferences(std::move(previous));
    }
    // Frames of 1/50 s until the bot has won `levels` levels or the time is up.
    void playUntilWon(int levels, int frames = 3000) {
        for (int i = 0; i < frames && bot->levelsWon < levels; ++i) world->step(1.0f / 50);
        world->stepFrames(120, 1.0f / 50);  // and what it does next
    }

    std::unique_ptr<engine::PreferenceStore> previous;
    std::unique_ptr<engine::World> world;
    AutoplayBot* bot = nullptr;
    bool loaded = false;
};

TEST(AutoplayLevel, AfterAWinItTakesTheWayOutItWasAskedFor) {
    {
        LevelRun run(Plan::NextLevel);
        ASSERT_TRUE(run.loaded);
        run.playUntilWon(1);
        EXPECT_EQ(run.bot->levelsWon, 1);
        EXPECT_EQ(engine::preferences().getInt("CurrentLevel0", -1), 1);  // the next level
        EXPECT_EQ(run.world->scenePath(), "scenes/mission_test.json");
    }
    {
        LevelRun run(Plan::BackToMenu);
        ASSERT_TRUE(run.loaded);
        run.playUntilWon(1);
        EXPECT_EQ(run.bot->levelsWon, 1);
        EXPECT_EQ(run.world->sceneIndex(), 0);  // the menu's place in the build list
        EXPECT_EQ(engine::preferences().getInt("UnlockLevel0", 0), 1);
    }
}

TEST(AutoplayLevel, WatchingItClosesNothing) {
    LevelRun run(Plan::Watch);
    ASSERT_TRUE(run.loaded);
    run.world->stepFrames(300, 1.0f / 50);
    EXPECT_EQ(run.bot->clicks, 0);
    EXPECT_TRUE(run.world->find("HUD Canvas/Objective")->isRunning());
}

}  // namespace
}  // namespace game::autoplay

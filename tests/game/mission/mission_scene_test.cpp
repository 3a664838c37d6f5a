// The shipped small level played through its own controls: the real input path, clicks
// on the UI, kills through the kit's damage receivers, a pickup by touch, and the
// progress found again by a second run over the same data directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "game/mission/game_data.h"
#include "game/mission/gameplay_handler.h"
#include "platform/ads.h"
#include "platform/app.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/game/mission/game_session.h"
#include "tests/support/temp_dir.h"

namespace game::mission {
namespace {

// One run of the game over a data directory: its store, its world, its input.
class GameRun : public testing::GameSession {
public:
    explicit GameRun(const std::string& dataDir) {
        start(dataDir);
        loaded = engine::loadScene(*world, "scenes/mission_test.json");
        frames(3);
    }

    void seconds(float s) { frames(static_cast<int>(s * 60 + 0.5f)); }
    engine::SceneObject* find(const std::string& path) { return world->find("HUD Canvas/" + path); }
    bool shown(const std::string& path) {
        engine::SceneObject* o = find(path);
        return o && o->isRunning();
    }
    std::string text(const std::string& path) {
        engine::SceneObject* o = find(path);
        engine::Text* t = o ? o->getInChildren<engine::Text>() : nullptr;
        return t ? t->text : "(none)";
    }
    void click(const std::string& path) { clickControl(find(path), path); }
    int standingEnemies() {
        int n = 0;
        for (auto* r : world->findComponents<fpskit::KitDamageReceiver>()) n += r->alive();
        return n;
    }
    void shootEveryEnemy() {
        for (auto* r : world->findComponents<fpskit::KitDamageReceiver>()) {
            if (!r->alive()) continue;
            fpskit::Damage shot;
            shot.amount = 25;
            shot.point = r->transform().position() + engine::Vector3{0, 1.2f, 0};
            shot.direction = {0, 0, 1};
            shot.fromPlayer = true;
            shot.impulse = 2;
            r->applyDamage(shot);
        }
        frames(2);
    }

    engine::LoadResult loaded;
};

TEST(MissionScene, ALevelIsWonThroughItsControlsAndTheProgressSurvivesTheRun) {
    TempDir data("shooter-mission");
    std::vector<std::string> opened;
    engine::setAddressOpener([&](std::string_view a) {
        opened.emplace_back(a);
        return true;
    });
    engine::LogCapture log;
    {
        GameRun run(data.str());
        ASSERT_TRUE(run.loaded) << run.loaded.error;
        EXPECT_TRUE(run.shown("Objective"));
        EXPECT_EQ(run.text("Objective/Objective Text"), "Kill 3 Enemies");
        EXPECT_EQ(run.standingEnemies(), 0);

        run.click("Objective/Start");
        EXPECT_FALSE(run.shown("Objective"));
        EXPECT_EQ(run.standingEnemies(), 2);  // the first wave of level 1: two
        run.shootEveryEnemy();
        EXPECT_EQ(run.text("HUD/Kills"), "2");
        EXPECT_EQ(run.standingEnemies(), 1);  // the second wave came at once
        run.shootEveryEnemy();
        EXPECT_EQ(run.text("HUD/Kills"), "3");
        EXPECT_EQ(run.standingEnemies(), 0);

        // The cash bundle, by walking onto it.
        run.world->find("Player")->transform().setPosition({3, 0, 2});
        run.frames(3);
        EXPECT_EQ(GameData::TotalCash(), 100);
        EXPECT_EQ(run.text("HUD/Cash"), "100");
        EXPECT_TRUE(run.shown("Pickup Text"));
        EXPECT_EQ(run.text("Pickup Text"), "CASH ADDED..");
        EXPECT_EQ(run.world->find("Cash Bundle"), nullptr);

        // The grenade crate takes the rig's collecting child, never the player himself.
        engine::SceneObject* player = run.world->find("Player");
        engine::SceneObject* collector = run.world->find("Player/Collector");
        ASSERT_NE(collector, nullptr);
        player->transform().setPosition({-4, 0, -3});
        run.frames(3);
        EXPECT_EQ(engine::preferences().getInt("TotalGrenade"), 2);
        EXPECT_EQ(run.text("HUD/Grenades"), "2");
        EXPECT_TRUE(player->isRunning());
        EXPECT_FALSE(collector->activeFlag());
        auto* manager = player->getInChildren<fpskit::KitWeaponManager>(true);
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->GrenadeWeapon(), nullptr);
        EXPECT_EQ(manager->GrenadeWeapon()->ammo, 2);

        // The ammunition box, by the use action: looking down at it from close by.
        fpskit::KitWeapon* inHand = manager->CurrentWeaponBehavior();
        ASSERT_NE(inHand, nullptr);
        const int ammo = inHand->ammo;
        ASSERT_LT(ammo, inHand->maxAmmo);
        player->get<fpskit::KitWalker>()->Teleport({-3, 0, 0.6f});
        player->getInChildren<fpskit::KitLook>()->SetAngles(0, -43);
        run.frames(2);
        player->get<fpskit::KitPlayer>()->UseAction();
        run.frames(2);
        EXPECT_EQ(inHand->ammo, std::min(inHand->maxAmmo, ammo + 30));
        EXPECT_EQ(run.world->find("Ammo Box"), nullptr);
        player->get<fpskit::KitWalker>()->Teleport({0, 0, -2});

        // Level index 0 asks for a rating first; continuing completes it.
        run.seconds(2.1f);
        ASSERT_TRUE(run.shown("Rate Panel"));
        EXPECT_EQ(GameData::UnlockLevel(), 0);
        run.click("Rate Panel/Rate");
        run.click("Rate Panel/Continue");
        EXPECT_FALSE(run.shown("Rate Panel"));
        EXPECT_FALSE(run.shown("HUD"));
        EXPECT_EQ(GameData::UnlockLevel(), 1);  // the next level is open
        run.seconds(1.1f);
        ASSERT_TRUE(run.shown("Level Complete"));
        EXPECT_EQ(GameData::TotalCash(), 400);  // +300 for the level
        EXPECT_EQ(run.text("Level Complete/Reward"), "400");
        EXPECT_EQ(run.text("Level Complete/Kills"), "3");
        EXPECT_EQ(run.world->time().timeScale(), 0.0f);

        run.click("Level Complete/Next Level");
        run.seconds(0.7f);  // the kit player fades the screen out, then reloads
        EXPECT_EQ(run.world->time().timeScale(), 1.0f);
        EXPECT_EQ(GameData::CurrentLevel(), 1);
        EXPECT_EQ(run.text("Objective/Objective Text"), "Kill 4 Enemies");  // the scene reloaded
        EXPECT_EQ(run.text("Objective/Cash"), "400");
        EXPECT_EQ(run.text("HUD/Cash"), "400");  // behind the objective, before the start
    }
    {
        GameRun again(data.str());
        ASSERT_TRUE(again.loaded) << again.loaded.error;
        EXPECT_EQ(engine::preferences().location(), data.str() + "/preferences.db");
        EXPECT_EQ(GameData::UnlockLevel(), 1);
        EXPECT_EQ(GameData::CurrentLevel(), 1);
        EXPECT_EQ(GameData::TotalCash(), 400);
        EXPECT_EQ(again.text("Objective/Objective Text"), "Kill 4 Enemies");
        EXPECT_EQ(again.text("Objective/Cash"), "400");
    }
    engine::setAddressOpener({});
    EXPECT_EQ(opened, std::vector<std::string>{"market://details?id=com.example.shooter"});
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
}

TEST(MissionScene, PauseHoldsTheLevelAndAnInterstitialComesUp) {
    TempDir data("shooter-mission");
    GameRun run(data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    run.seconds(1.0f);  // the ad service initialises and loads
    run.click("Objective/Start");
    run.click("HUD/Pause");
    EXPECT_TRUE(run.shown("Pause Panel"));
    EXPECT_EQ(run.world->time().timeScale(), 0.0f);
    run.seconds(0.5f);
    EXPECT_EQ(sdk::ads::showingPlacement(), "Android_Interstitial");
}

}  // namespace
}  // namespace game::mission

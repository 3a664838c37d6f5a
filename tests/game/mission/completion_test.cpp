// The level's ends: completion with its rate panel, the last level, replays, failure,
// and the buttons with the pause and the time scale.
#include <gtest/gtest.h>

#include <fstream>

#include "game/frontend/play_sound_manager.h"
#include "game/services/orbis_ads_manager.h"
#include "platform/ads.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/run_summary.h"
#include "platform/settings.h"
#include "tests/game/mission/mission_fixture.h"
#include "tests/support/temp_dir.h"

namespace game::mission::testing {
namespace {

// Plays a small level to each of its ends and checks what the controller shows, stores and does to
// the time scale. Most Completion tests start from won(), which leaves a level whose last enemy
// has just been counted; run() then steps through the delays, about 2 s to completion and 1 s more
// to the popup. The Play tests build their own controller and call its button methods directly.
// Settings, address opener and ad service outlive a single test, so the tests that change them
// reset them at the end.
class Completion : public MissionFixture {
protected:
    void SetUp() override {
        MissionFixture::SetUp();
        point("Near", {10, 0, 0});
    }
    // Leaves the level just won, with the completion delay still to run. The store is written
    // first, so the controller starts on the wanted level. Thirty equal rows make index 29 the
    // last level, and each row asks for one enemy, so a single EnemyCounter call finishes it.
    GamePlayHandler& won(int level, int unlock) {
        GameData::CurrentLevel(level);
        GameData::UnlockLevel(unlock);
        GamePlayHandler& c = controller(std::vector<AIShooting_Mode1>(30, {"L", 1, {1}}));
        frame();
        c.UpdateData();
        c.EnemyCounter();
        return c;
    }
};

TEST_F(Completion, RatePanelLevelsWaitForTheRatePanelOthersCompleteAtOnce) {
    struct Case {
        int level;
        bool ratePanel;
    };
    for (Case k : {Case{0, true}, Case{1, false}, Case{3, true}, Case{4, false}, Case{5, true},
                   Case{6, false}}) {
        SCOPED_TRACE(k.level);
        // The previous case raised the unlock and the cash, so each case begins with an empty
        // store. Starting at 1000 coins tells the total apart from the reward: 1000 + 300 = 1300.
        store().deleteAll();
        store().setInt("TotalCash", 1000);
        GamePlayHandler& c = won(k.level, k.level);
        // 2.02 s makes 101 steps of 0.02 s, just past the 2 s delay and well short of the popup.
        run(2.02f);
        EXPECT_EQ(c.RateUS->activeFlag(), k.ratePanel);
        if (k.ratePanel) {
            // Two more seconds would be enough for the popup if the rate panel did not hold
            // completion back.
            run(2);
            EXPECT_EQ(GameData::UnlockLevel(), k.level);  // nothing granted yet
            EXPECT_EQ(GameData::TotalCash(), 1000);
            EXPECT_TRUE(c.gamePlayPanel->activeFlag());
            c.LevelCompleted();  // the panel's continue control
            EXPECT_FALSE(c.RateUS->activeFlag());
        }
        EXPECT_TRUE(c.isGameComplete);
        EXPECT_EQ(GameData::UnlockLevel(), k.level + 1);
        EXPECT_FALSE(c.gamePlayPanel->activeFlag());
        // Completion grants the unlock and hides the play panel at once, but the popup and the
        // coins come a second later.
        EXPECT_FALSE(c.levelCompletePopup->activeFlag());
        run(1.02f);
        EXPECT_TRUE(c.levelCompletePopup->activeFlag());
        EXPECT_EQ(GameData::TotalCash(), 1300);
        EXPECT_EQ(text(c.totalCash), "1300");
        EXPECT_EQ(text(c.RewardCoins), "1300");  // the whole total, not the 300 earned
        EXPECT_EQ(text(c.TotakilledEnemies), "1");
        EXPECT_EQ(world.time().timeScale(), 0.0f);
        world.destroyNow(c.object());
        // The popup left the scale at 0, and with time stopped the delays of the next case would
        // never run out.
        world.time().setTimeScale(1);
    }
}

TEST_F(Completion, TheRunSummaryTellsHowTheLevelEnded) {
    GamePlayHandler& c = won(1, 1);
    engine::RunSummary s;
    engine::fillRunSummary(s);
    EXPECT_EQ(s.result, "running");
    EXPECT_EQ(s.kills, 1);
    EXPECT_EQ(s.totalAI, 1);
    // Covers both delays, 2 s to completion and 1 s to the popup, which is when the 300 coins are
    // in the store.
    run(3.1f);
    // Cleared so that the values below can only come from the second fill.
    s = {};
    engine::fillRunSummary(s);
    EXPECT_EQ(s.result, "complete");
    EXPECT_EQ(s.level, 1);
    EXPECT_EQ(s.unlock, 2);
    EXPECT_EQ(s.cash, 300);
    c.FailedLevel();
    engine::fillRunSummary(s);
    EXPECT_EQ(s.result, "failed");
}

TEST_F(Completion, ARatedAppSkipsTheRatePanel) {
    // Level 3 would show the rate panel on an empty store, so only this key can account for its
    // absence.
    store().setInt("rate", 1);
    GamePlayHandler& c = won(3, 3);
    run(2.02f);
    EXPECT_FALSE(c.RateUS->activeFlag());
    EXPECT_EQ(GameData::UnlockLevel(), 4);
}

TEST_F(Completion, AReplayedLevelPaysAgainAndUnlocksNothing) {
    // Level 2 is won with 5 already unlocked; completing it would give 3, and the stored 5 must
    // not drop.
    GamePlayHandler& c = won(2, 5);
    run(3.1f);
    EXPECT_TRUE(c.levelCompletePopup->activeFlag());
    EXPECT_EQ(GameData::TotalCash(), 300);
    EXPECT_EQ(GameData::UnlockLevel(), 5);
}

TEST_F(Completion, TheLastLevelReturnsToTheMenuWithoutReward) {
    // A build list whose scene 0 this test's modules can load stands in for the game's.
    TempDir lists("menu-list");
    // The temporary stream is destroyed at the end of the statement, so the file is closed before
    // the list is loaded.
    std::ofstream(lists.str() + "/build_list.json")
        << R"({"format": 1, "scenes": ["scenes/sample.json"]})";
    const std::vector<std::string> roots = engine::contentRoots();
    std::vector<std::string> withList = roots;
    withList.insert(withList.begin(), lists.str());
    engine::setContentRoots(withList);
    ASSERT_TRUE(engine::loadBuildList());
    // Only the list lives in the temporary directory; the scene it names has to be found under the
    // usual roots.
    engine::setContentRoots(roots);
    GamePlayHandler& c = won(29, 29);
    // Half speed shows that the return to the menu sets the scale back to 1. It also doubles the
    // wait: 4.1 s of steps is 2.05 s of game time, just past the 2 s delay.
    world.time().setTimeScale(0.5f);
    run(4.1f);
    EXPECT_EQ(world.sceneIndex(), 0);  // the menu scene, build index 0
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    EXPECT_EQ(GameData::TotalCash(), 0);
    EXPECT_EQ(GameData::UnlockLevel(), 29);
    (void)c;
}

TEST_F(Completion, FailureShowsItsPanelAndLeavesTheTimeScale) {
    GamePlayHandler& c = controller({{"L0", 5, {5}}});
    c.UpdateData();
    // Two of the five enemies are counted, which is the number the failure label must show.
    c.EnemyCounter();
    c.EnemyCounter();
    ASSERT_NE(fpskit::missionHooks(), nullptr);
    // The calls go through the hooks, the way the kit reaches the controller, and the flag is
    // already set when FailedLevel runs.
    fpskit::missionHooks()->setGameComplete(true);
    fpskit::missionHooks()->FailedLevel();
    EXPECT_TRUE(c.isGameComplete);
    EXPECT_TRUE(c.LevelFailed->activeFlag());
    EXPECT_EQ(text(c.levelfailedKills), "2");
    EXPECT_EQ(world.time().timeScale(), 1.0f);
}

TEST_F(Completion, TheKitFindsTheControllerUntilItIsGone) {
    GamePlayHandler& c = controller({{"L0", 5, {5}}});
    fpskit::MissionHooks* hooks = fpskit::missionHooks();
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(GamePlayHandler::instance.get(), &c);
    EXPECT_FALSE(hooks->isGameStarted());
    c.UpdateData();
    EXPECT_TRUE(hooks->isGameStarted());
    // The controller holds the bar as an object, while the hook hands out the Image component on
    // it.
    engine::SceneObject& bar = object("Health Bar");
    auto& image = bar.add<engine::Image>();
    c.HealthBar = &bar;
    EXPECT_EQ(hooks->HealthBar(), &image);
    // Destroying the controller must clear both the hooks and the instance, or the kit would keep
    // a pointer to a dead object.
    world.destroyNow(c.object());
    EXPECT_EQ(fpskit::missionHooks(), nullptr);
    EXPECT_EQ(GamePlayHandler::instance.get(), nullptr);
}

// Gives each test a spawn point but no level, so that it can choose its own level table.
class Play : public MissionFixture {
protected:
    void SetUp() override {
        MissionFixture::SetUp();
        point("Near", {10, 0, 0});
    }
};

TEST_F(Play, AFreshLevelStartsWithAutoFireOffAndFiveGrenadesShown) {
    GamePlayHandler& c = controller({{"L0", 5, {5}}});
    auto& autoFire = object("Auto Fire").add<AutoFire>();
    // Set to on, and the fixture shows ON and hides OFF, so the first frame has to change all
    // three for the checks to pass.
    autoFire.isAutoFire = true;
    c.autoFire = &autoFire;
    frame();  // the first frame turns it off
    EXPECT_FALSE(c.autofireOn());
    EXPECT_TRUE(c.OFF->activeFlag());
    EXPECT_FALSE(c.ON->activeFlag());
    EXPECT_FALSE(autoFire.isAutoFire);
    EXPECT_TRUE(c.Objective->activeFlag());
    c.AutoFire();
    EXPECT_TRUE(c.ON->activeFlag());
    EXPECT_FALSE(c.OFF->activeFlag());
    EXPECT_TRUE(autoFire.isAutoFire);

    auto& grenades = object("Grenades").add<fpskit::KitWeapon>();
    // A weapon that already held 5 would let the ammo check pass without UpdateData doing
    // anything.
    ASSERT_NE(grenades.ammo, 5);
    c.grenadeWeapon = &grenades;
    c.UpdateData();
    EXPECT_EQ(text(c.grenadeText), "5");
    EXPECT_EQ(grenades.ammo, 5);
    EXPECT_EQ(grenades.maxAmmo, 5);
    EXPECT_FALSE(store().hasKey("TotalGrenade"));
}

TEST_F(Play, PauseStopsTimeAndResumeRestoresIt) {
    GamePlayHandler& c = controller({{"L0", 5, {5}}});
    frame();
    c.Pause();
    EXPECT_TRUE(c.levelPause->activeFlag());
    EXPECT_EQ(world.time().timeScale(), 0.0f);
    // At scale 0 the 50 steps of the next second must add nothing to the game clock.
    const float before = world.time().time();
    run(1);
    EXPECT_EQ(world.time().time(), before);
    c.Resume();
    EXPECT_FALSE(c.levelPause->activeFlag());
    EXPECT_EQ(world.time().timeScale(), 1.0f);
}

TEST_F(Play, NextLevelStoresTheLevelAndRestartsTheMap) {
    engine::LogCapture log;
    GamePlayHandler& c = controller({{"L0", 5, {5}}, {"L1", 5, {5}}});
    // Stopped as after a pause or a completion popup, to show that NextLevel starts time again.
    world.time().setTimeScale(0);
    c.NextLevel();
    EXPECT_EQ(GameData::CurrentLevel(), 1);
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    EXPECT_TRUE(log.contains("no kit player to restart the map"));  // the scene test reloads
}

TEST_F(Play, RateAndPromotionOpenTheCheckedAddressesFromTheSettings) {
    std::vector<std::string> opened;
    // The opener captures the local list by reference, so it has to be removed before the test
    // returns.
    engine::setAddressOpener([&](std::string_view a) {
        opened.emplace_back(a);
        return true;
    });
    engine::Settings s;
    s.storeAddressPrefix = "market://details?id=";
    s.packageId = "com.example.shooter";
    s.promotedGamePage = "market://details?id=com.example.rally";
    engine::useSettings(s);
    GamePlayHandler& c = controller({{"L0", 5, {5}}});
    c.Rateus();
    c.Promotion();
    s.promotedGamePage = "javascript:alert(1)";
    engine::useSettings(s);
    // Capturing starts after the two accepted calls, so the single error counted below belongs to
    // the refused address.
    engine::LogCapture log;
    c.Promotion();  // refused by the check, never opened
    engine::setAddressOpener({});
    engine::useSettings({});
    EXPECT_EQ(opened, (std::vector<std::string>{"market://details?id=com.example.shooter",
                                                "market://details?id=com.example.rally"}));
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
}

TEST_F(Play, DoubleRewardAsksTheAdsManagerForTheDoubleCoinVideo) {
    auto& ads = object("Ads").add<services::Orbis_AdsManager>();
    GamePlayHandler& c = controller({{"L0", 5, {5}}});
    ads.isRewardvideo = true;  // an older cash reward is dropped
    c.DoubleReward();
    // The request leaves exactly one of the three reward flags set, so the video can pay only the
    // double coins.
    EXPECT_TRUE(ads.isDoubleCoinVideo);
    EXPECT_FALSE(ads.isRewardvideo);
    EXPECT_FALSE(ads.isRevivevideo);
    world.destroyNow(ads.object());
    sdk::ads::resetService();
}

TEST_F(Play, ButtonsClickAndTheLevelHasItsMusic) {
    engine::SceneObject& o = world.createObject("Sounds");
    // Kept inactive until the sources and clips are set, so the manager does not start up with
    // empty fields.
    o.setActive(false);
    auto& sounds = o.add<frontend::PlaySoundManager>();
    auto& shortSource = o.add<engine::AudioSource>();
    auto& music = o.add<engine::AudioSource>();
    sounds.soundsAudioSourc = &shortSource;
    sounds.bgAudioSource = &music;
    // The level music is the clip at index 3, so the list needs at least four entries. Each is
    // 4410 samples at 44100 Hz, a tenth of a second.
    for (int i = 0; i < 6; ++i)
        sounds.audioClips.push_back(engine::makeAudioClip(
            "clip " + std::to_string(i), std::vector<std::int16_t>(4410, 1000), 1, 44100));
    o.setActive(true);
    GamePlayHandler& c = controller({{"L0", 5, {5}}});
    frame();
    EXPECT_EQ(music.clip.name(), "clip 3");
    EXPECT_TRUE(music.loop);
    c.Pause();
    // The click plays on the short source, apart from the music, and is heard although Pause has
    // stopped time.
    EXPECT_TRUE(shortSource.isPlayingAnything());
}

}  // namespace
}  // namespace game::mission::testing

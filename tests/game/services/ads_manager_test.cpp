// The ads manager on the local ad service: one manager and one initialisation per run,
// rewards paid once per completed video, placements reloaded after their shows.
#include "game/services/orbis_ads_manager.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/scenes.h"
#include "tests/sdk/ads_fixture.h"

namespace game::services {

// Stand-ins for the shop and the mission controller, which the manager reaches by name.
class FakeShop : public engine::Component {
public:
    int refreshed = 0;
    void UpdateCash() { ++refreshed; }
};
ENGINE_COMPONENT_NAMED(FakeShop, "WeaponSelection", (engine::Component), (UpdateCash))

class FakeMission : public engine::Component {
public:
    engine::Ref<engine::SceneObject> doubleAdded;
    int refreshed = 0;
    void UpdateCash() { ++refreshed; }
};
ENGINE_COMPONENT_NAMED(FakeMission, "GamePlayHandler", (engine::Component),
                       (doubleAdded, UpdateCash))

namespace {

using sdk::ads::ShowCompletionState;

class AdsManager : public sdk::ads::testing::AdFixture {
protected:
    void SetUp() override {
        AdFixture::SetUp();
        previous = engine::usePreferences(engine::makeMemoryPreferences());
    }
    void TearDown() override {
        engine::usePreferences(std::move(previous));
        AdFixture::TearDown();
    }
    Orbis_AdsManager& manager(const char* name = "Ads Manager") {
        return world.createObject(name).add<Orbis_AdsManager>();
    }
    // A manager with the service up and the banner and interstitial loaded.
    Orbis_AdsManager& ready() {
        Orbis_AdsManager& m = manager();
        run(1.5f);
        return m;
    }
    int cash() { return engine::preferences().getInt("TotalCash"); }
    // Shows the rewarded placement to its end, or skips it after a second on screen.
    void watchRewarded(bool toTheEnd) {
        run(1.0f + 0.2f + 1.0f);  // it was not loaded: load, show delay, a second of video
        ASSERT_TRUE(sdk::ads::showingRewarded());
        if (toTheEnd) {
            run(5.0f);
        } else {
            ASSERT_TRUE(sdk::ads::skipShowing());
            frame();
        }
        ASSERT_EQ(sdk::ads::showingPlacement(), "");
    }

    std::unique_ptr<engine::PreferenceStore> previous;
};

TEST_F(AdsManager, OneManagerServesTheRunAndTheServiceStartsOnce) {
    engine::LogCapture log;
    Orbis_AdsManager& first = manager();
    EXPECT_EQ(Orbis_AdsManager::Instance(), &first);
    EXPECT_EQ(first.m_GameID, "1234567");  // from the settings
    EXPECT_TRUE(first.m_TestMode);
    run(0.2f);
    manager("Second Ads Manager");  // a later scene's copy, before the service is up
    frame();
    EXPECT_EQ(world.find("Second Ads Manager"), nullptr);
    EXPECT_EQ(Orbis_AdsManager::Instance(), &first);
    EXPECT_EQ(sdk::ads::initializationCount(), 1);

    run(0.4f);
    EXPECT_EQ(log.count(engine::LogLevel::Info), 1);
    EXPECT_TRUE(log.contains("Orbis Ads initialization complete."));
    run(1.0f);
    EXPECT_TRUE(log.contains("Banner loaded"));
    EXPECT_TRUE(sdk::ads::isLoaded("Android_Interstitial"));
    EXPECT_FALSE(sdk::ads::isLoaded("Android_Rewarded"));  // only after a completed show

    world.unloadScene();  // it survives scene loads
    frame();
    EXPECT_EQ(Orbis_AdsManager::Instance(), &first);
    EXPECT_EQ(sdk::ads::initializationCount(), 1);
}

TEST_F(AdsManager, TheBannerPositionComesFromTheSceneOnTheFirstFrame) {
    auto loaded = engine::loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "Ads", "components": [{"type": "Orbis_AdsManager",
            "_bannerPosition": "BottomRight", "m_BannerAdUnitId": "menuBanner"}]}]})",
                                        "ads.json");
    ASSERT_TRUE(loaded) << loaded.error;
    frame();
    EXPECT_EQ(sdk::ads::banner::position(), sdk::ads::BannerPosition::BottomRight);
    Orbis_AdsManager::Instance()->ShowBannerAd();
    run(1.5f);
    ASSERT_TRUE(sdk::ads::banner::isVisible());
    engine::Text* caption = text("Ad Banner/Strip/Caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, "Test ad - menuBanner");
    Orbis_AdsManager::Instance()->HideBannerAd();
    EXPECT_FALSE(sdk::ads::banner::isVisible());
    EXPECT_TRUE(sdk::ads::banner::isLoaded());  // hidden, not destroyed
}

struct Payout {
    const char* name;
    bool rewarded, doubleCoin;
    int cash;
    int shopRefreshed, missionRefreshed;
    bool noticeShown;
};

class Payouts : public AdsManager, public ::testing::WithParamInterface<Payout> {};

TEST_P(Payouts, ACompletedVideoPaysOnceAndRefreshesTheCashLabel) {
    const Payout& p = GetParam();
    FakeShop& shop = world.createObject("Shop").add<FakeShop>();
    engine::SceneObject& notice = world.createObject("Double Added");
    notice.setActive(false);
    FakeMission& mission = world.createObject("Level").add<FakeMission>();
    mission.doubleAdded = notice;
    engine::preferences().setInt("TotalCash", 100);
    for (const char* key : {"reward2x", "revive", "reward"}) engine::preferences().setInt(key, 7);

    Orbis_AdsManager& ads = ready();
    ads.ShowRewardedAd(p.rewarded, p.doubleCoin, false);
    for (const char* key : {"reward2x", "revive", "reward"})
        EXPECT_EQ(engine::preferences().getInt(key, -1), 0) << key;
    watchRewarded(true);  // the first rewarded video pays although nothing loaded it before
    EXPECT_EQ(cash(), 100 + p.cash);
    EXPECT_EQ(shop.refreshed, p.shopRefreshed);
    EXPECT_EQ(mission.refreshed, p.missionRefreshed);
    EXPECT_EQ(notice.activeFlag(), p.noticeShown);

    ads.Call_AllRewardedVideoSuccess();  // a second payout without a new video
    EXPECT_EQ(cash(), 100 + p.cash);
    EXPECT_FALSE(ads.isRewardvideo || ads.isDoubleCoinVideo || ads.isRevivevideo);
}

INSTANTIATE_TEST_SUITE_P(AdsManager, Payouts,
                         ::testing::Values(Payout{"ShopCash", true, false, 500, 1, 0, false},
                                           Payout{"DoubleCoins", false, true, 600, 0, 1, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(AdsManager, ADoubleRewardReplacesACashRewardStillPending) {
    FakeShop& shop = world.createObject("Shop").add<FakeShop>();
    Orbis_AdsManager& ads = ready();
    ads.ShowRewardedAd(true, false, false);
    ads.ShowRewardedAd(false, true, false);  // the service is busy with the first: one video
    EXPECT_FALSE(ads.isRewardvideo);
    watchRewarded(true);
    EXPECT_EQ(cash(), 600);
    EXPECT_EQ(shop.refreshed, 0);
}

TEST_F(AdsManager, AVideoClosedEarlyPaysNothingNowOrLater) {
    Orbis_AdsManager& ads = ready();
    ads.ShowRewardedAd(true, false, false);
    watchRewarded(false);
    EXPECT_FALSE(ads.isRewardvideo);
    ads.Call_AllRewardedVideoSuccess();  // e.g. a control bound to it
    EXPECT_EQ(cash(), 0);
}

struct Reload {
    const char* name;
    bool rewarded;
    bool toTheEnd;
    bool reloaded;
};

class Reloads : public AdsManager, public ::testing::WithParamInterface<Reload> {};

TEST_P(Reloads, APlacementIsLoadedAgainAfterItsShow) {
    const Reload& r = GetParam();
    Orbis_AdsManager& ads = ready();
    const std::string placement = r.rewarded ? ads.m_RewardedAdUnitId : ads.m_InterAdUnitId;
    if (r.rewarded)
        ads.ShowRewardedAd(true, false, false);
    else
        ads.ShowInterstitialAd();
    run(r.rewarded ? 1.2f : 0.2f);  // the interstitial was loaded at start-up
    ASSERT_EQ(sdk::ads::showingPlacement(), placement);
    if (r.toTheEnd) {
        run(r.rewarded ? 6.0f : 4.0f);
    } else {
        run(2.0f);
        ASSERT_TRUE(sdk::ads::skipShowing());
        frame();
    }
    ASSERT_EQ(sdk::ads::showingPlacement(), "");
    EXPECT_FALSE(sdk::ads::isLoaded(placement));  // used up ...
    run(1.0f);
    EXPECT_EQ(sdk::ads::isLoaded(placement), r.reloaded);  // ... and loaded again, or not
}

INSTANTIATE_TEST_SUITE_P(AdsManager, Reloads,
                         ::testing::Values(Reload{"CompletedInterstitial", false, true, true},
                                           Reload{"SkippedInterstitial", false, false, true},
                                           Reload{"CompletedRewarded", true, true, true},
                                           Reload{"SkippedRewarded", true, false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(AdsManager, AFailedServiceNeverBlocksTheCallers) {
    setting([](engine::Settings& s) { s.adFailure = "initialize"; });
    Orbis_AdsManager& ads = manager();
    run(0.5f);
    ads.ShowInterstitialAd();
    ads.ShowRewardedAd(true, false, false);
    ads.ShowBannerAd();
    run(10.0f);
    EXPECT_EQ(sdk::ads::showingPlacement(), "");
    EXPECT_FALSE(ads.isRewardvideo);  // the failed show forfeits the reward
    EXPECT_EQ(cash(), 0);
}

}  // namespace
}  // namespace game::services

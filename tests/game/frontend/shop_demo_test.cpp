// The shop demo as a player uses it: mouse clicks on its controls, progress in the store.
#include "platform/log.h"
#include "platform/reflection.h"
#include "tests/game/frontend/shop_demo_fixture.h"

namespace game::frontend::testing {
namespace {

constexpr const char* kPanel = "Menu Canvas/Shop Panel";

TEST_F(ShopDemo, ABuyerBrowsesBuysAndEquipsWithTheMouse) {
    engine::preferences().setInt("TotalCash", 600);
    engine::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(load());
    run(1.0f);
    engine::Canvas* canvas = world.find("Menu Canvas")->get<engine::Canvas>();
    EXPECT_EQ(canvas->renderMode, engine::CanvasMode::Camera);
    EXPECT_EQ(stored("PurchasedGun0"), 1);  // the starting weapon, on a fresh install
    EXPECT_EQ(label("Menu Canvas/Shop Panel/Top Bar/Cash Box/Cash")->text, "600");

    click("NextWeapon");
    EXPECT_EQ(label("Menu Canvas/Shop Panel/Weapon Name")->text, "SMG");
    EXPECT_EQ(label("Menu Canvas/Shop Panel/Bottom Bar/Price")->text, "Price 500 Cash");
    EXPECT_TRUE(world.find("Menu Canvas/Shop Panel/Weapon Display/SMG"));
    EXPECT_FALSE(world.find("Menu Canvas/Shop Panel/Weapon Display/Pistol"));

    click("BuyWeapon");
    EXPECT_EQ(stored("PurchasedGun1"), 1);
    EXPECT_EQ(stored("TotalCash"), 100);
    EXPECT_EQ(label("Menu Canvas/Shop Panel/Top Bar/Cash Box/Cash")->text, "100");
    EXPECT_EQ(control("BuyWeapon"), nullptr);  // owned: equip instead
    EXPECT_EQ(stored("CurrentGun"), 0);

    click("SelectedGun");
    EXPECT_EQ(stored("CurrentGun"), 1);
    EXPECT_TRUE(world.find("Menu Canvas/Shop Panel/Equipped Notice"));

    click("NextWeapon");  // 1200: too dear
    click("BuyWeapon");
    EXPECT_EQ(stored("PurchasedGun2"), -1);
    EXPECT_EQ(stored("TotalCash"), 100);
    EXPECT_TRUE(world.find("Menu Canvas/Shop Panel/No Cash"));
    run(2.2f);
    EXPECT_FALSE(world.find("Menu Canvas/Shop Panel/No Cash"));  // gone by itself

    for (int i = 0; i < 5; ++i) click("NextWeapon");  // stops at the last one
    EXPECT_EQ(label("Menu Canvas/Shop Panel/Weapon Name")->text, "Machine Gun");

    // The demo's back control leads to its stand-in menu, and back into the shop.
    click("Hide");
    EXPECT_FALSE(world.find(kPanel));
    click("Hide");
    EXPECT_TRUE(world.find(kPanel));
    EXPECT_EQ(stored("CurrentGun"), 5);  // opening carries the weapon on show
    EXPECT_EQ(stored("PurchasedGun5"), -1);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
}

TEST_F(ShopDemo, OpeningShowsAnInterstitialAndAWatchedVideoPaysIntoTheCashLabel) {
    engine::Settings s = engine::settings();
    s.advertisingGameId = "1234567";
    s.adFill = true;
    s.adInterstitialSeconds = 1.0f;
    s.adInterstitialSkipSeconds = 0.5f;
    s.adRewardedSeconds = 2.0f;
    engine::useSettings(s);
    ASSERT_NO_FATAL_FAILURE(load());
    run(0.5f);  // open before the ad service was up: no ad
    EXPECT_EQ(sdk::ads::showingPlacement(), "");
    click("Hide");  // back to the demo's menu, and into the shop again
    click("Hide");
    EXPECT_EQ(sdk::ads::showingPlacement(), "Android_Interstitial");
    run(1.5f);
    ASSERT_EQ(sdk::ads::showingPlacement(), "");
    click("WatchVideo");
    EXPECT_EQ(sdk::ads::showingPlacement(), "Android_Rewarded");
    EXPECT_EQ(stored("TotalCash"), -1);
    run(2.5f);
    EXPECT_EQ(stored("TotalCash"), 500);
    EXPECT_EQ(label("Menu Canvas/Shop Panel/Top Bar/Cash Box/Cash")->text, "500");
}

TEST_F(ShopDemo, TheWeaponModelGlidesOntoItsPedestal) {
    ASSERT_NO_FATAL_FAILURE(load());
    engine::SceneObject* gun = world.find("Menu Canvas/Shop Panel/Weapon Display/Pistol");
    ASSERT_NE(gun, nullptr);
    engine::Value rest;
    ASSERT_TRUE(engine::readField(*gun->getByTypeName("Weapon_Rotation"), "final_position", rest));
    ASSERT_NE(rest.as<engine::Vector3>(), nullptr);
    const engine::Vector3 end = *rest.as<engine::Vector3>();
    const float start = gun->transform().position().y;
    ASSERT_LT(start, end.y - 1.0f);  // it starts below the pedestal
    run(0.5f);
    EXPECT_GT(gun->transform().position().y, start + 1.0f);
    run(1.5f);
    EXPECT_NEAR((gun->transform().position() - end).length(), 0.0f, 0.01f);
}

}  // namespace
}  // namespace game::frontend::testing

// A player's way through the menu, by scripted mouse and touch input only: consent, the
// shop (a weapon bought and equipped), a rewarded video watched to its end, mode 1,
// level 1 and the loading screen until the level of mode 1 (build index 2) has taken
// over. The store then holds what the player did.
#include "game/frontend/loadinscreeb.h"
#include "game/frontend/weapon_selection.h"
#include "game/mission/game_data.h"
#include "platform/log.h"
#include "tests/game/frontend/menu_fixture.h"

namespace game::frontend::testing {
namespace {

class MenuFlow : public MenuFixture {
protected:
    // Presses and releases over the control's centre, as a finger or the mouse would.
    void tapOn(engine::Button* b, bool touch) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isRunning()) << b->object().name();
        const engine::Vector2 at = centreOf(*b);
        if (touch) {
            in.touchDown(0, at);
            frame();
            in.touchUp(0);
        } else {
            in.moveMouseTo(at);
            frame();
            in.pressMouse(0);
            frame();
            in.releaseMouse(0);
        }
        frame();
        frame();
    }
    // The interstitial the shop opens with, skipped as soon as its skip control is up.
    void skipInterstitial() {
        for (int i = 0; i < 200 && !sdk::ads::canSkip(); ++i) frame();
        ASSERT_EQ(sdk::ads::showingPlacement(), "Android_Interstitial");
        engine::SceneObject* skip = world.find("Ad Interstitial/Skip");
        ASSERT_NE(skip, nullptr);
        tapOn(skip->get<engine::Button>(), true);
        frame();
        EXPECT_EQ(sdk::ads::showingPlacement(), "");
    }
    engine::Text& shopCash() {
        return *world.find("Menu Canvas/Shop Panel/Top Bar/Cash Box/Cash")->get<engine::Text>();
    }
};

TEST_F(MenuFlow, FromConsentThroughTheShopToTheLevelOfModeOne) {
    using game::mission::GameData;
    engine::preferences().setInt("TotalCash", 500);  // a level's pay, kept from earlier
    engine::LogCapture log;
    loadMenu();
    run(1.0f);  // the ad service is up

    tapOn(boundButton(world, "AcceptPrivacy"), true);
    EXPECT_FALSE(menu().privacyPanel->activeFlag());

    // The shop: its display seen through the canvas, drawn with the camera.
    tapOn(boundButton(world, "ShowPanle", 3), false);
    ASSERT_TRUE(menu().gamePanles[3]->isRunning());
    EXPECT_EQ(menu().m_Canvas->renderMode, engine::CanvasMode::Camera);
    ASSERT_NO_FATAL_FAILURE(skipInterstitial());
    EXPECT_EQ(shopCash().text, "500");

    tapOn(boundButton(world, "NextWeapon"), false);  // the SMG, 500
    tapOn(boundButton(world, "BuyWeapon"), true);
    EXPECT_EQ(GameData::TotalCash(), 0);
    EXPECT_EQ(engine::preferences().getInt("PurchasedGun1"), 1);
    EXPECT_EQ(shopCash().text, "0");
    tapOn(boundButton(world, "SelectedGun"), true);  // the EQUIP control took BUY's place

    // One video watched to its end pays once, into the shop's label.
    tapOn(boundButton(world, "WatchVideo"), false);
    run(1.0f + 0.2f);  // loaded on demand, then shown
    ASSERT_TRUE(sdk::ads::showingRewarded());
    EXPECT_EQ(GameData::TotalCash(), 0);  // nothing before the end
    run(6.0f + 0.5f);
    EXPECT_EQ(sdk::ads::showingPlacement(), "");
    EXPECT_EQ(GameData::TotalCash(), 500);
    EXPECT_EQ(shopCash().text, "500");
    run(2.0f);
    EXPECT_EQ(GameData::TotalCash(), 500);  // and never a second time

    tapOn(boundButton(world, "ShowPanle", 0), true);  // the shop's BACK
    EXPECT_EQ(menu().m_Canvas->renderMode, engine::CanvasMode::Overlay);
    EXPECT_FALSE(menu().gamePanles[3]->activeFlag());
    EXPECT_EQ(menu().totalCash->text, "500");

    tapOn(boundButton(world, "ShowPanle", 1), false);  // PLAY
    tapOn(boundButton(world, "SelectMode", 1), true);  // the second mode's card
    EXPECT_TRUE(menu().gamePanles[2]->isRunning());    // the level grid
    tapOn(levelButton(1).get<engine::Button>(), false);
    EXPECT_EQ(engine::preferences().getInt("CurrentLevel1", -1), 0);

    tapOn(boundButton(world, "ShowPanle", 6), true);  // START MISSION
    Loadinscreeb* loading = world.findComponent<Loadinscreeb>();
    ASSERT_NE(loading, nullptr);
    engine::Ref<engine::Slider> bar = loading->slider;
    float shown = bar->value;
    for (int i = 0; i < 400 && world.sceneIndex() == 0; ++i) {
        shown = bar ? bar->value : shown;
        frame();
    }
    EXPECT_EQ(world.sceneIndex(), 2);
    EXPECT_GT(shown, 0.95f);
    EXPECT_FALSE(MenuManager::Instance);  // the menu went with its scene

    engine::PreferenceStore& store = engine::preferences();
    EXPECT_EQ(store.getInt("accept"), 1);
    EXPECT_EQ(store.getInt("CurrentMode"), 1);
    EXPECT_EQ(store.getInt("CurrentLevel1", -1), 0);
    EXPECT_EQ(store.getInt("TotalCash"), 500);
    EXPECT_EQ(store.getInt("PurchasedGun0"), 1);  // the starting weapon
    EXPECT_EQ(store.getInt("PurchasedGun1"), 1);
    EXPECT_EQ(store.getInt("CurrentGun"), 1);
    EXPECT_TRUE(sdk::ads::consentGiven());
    for (const auto& line : log.lines())
        EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
}

}  // namespace
}  // namespace game::frontend::testing

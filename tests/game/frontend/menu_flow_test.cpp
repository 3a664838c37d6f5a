// A player's way through the menu, by scripted mouse and touch input only: consent,
// a rewarded video for cash, mode 1, level 1 and the loading screen until the level of
// mode 1 (build index 2) has taken over. The store then holds what the player did.
#include "game/frontend/loadinscreeb.h"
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
};

TEST_F(MenuFlow, FromConsentToTheLevelOfModeOne) {
    engine::LogCapture log;
    loadMenu();
    run(1.0f);  // the ad service is up

    tapOn(boundButton(world, "AcceptPrivacy"), true);
    EXPECT_FALSE(menu().privacyPanel->activeFlag());

    tapOn(boundButton(world, "WatchVideo"), false);
    run(1.0f + 0.2f + 6.0f + 0.5f);  // loaded, shown, run to its end
    EXPECT_EQ(game::mission::GameData::TotalCash(), 500);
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
    for (int i = 0; i < 200 && world.sceneIndex() == 0; ++i) {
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
    EXPECT_TRUE(sdk::ads::consentGiven());
    for (const auto& line : log.lines())
        EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
}

}  // namespace
}  // namespace game::frontend::testing

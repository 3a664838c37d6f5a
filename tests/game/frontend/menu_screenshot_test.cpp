// The menu as a player sees it, drawn in a real window (under xvfb-run): each screen is
// written to build/.../screenshots/ and read back from the file to check that it shows
// something and that its labels are drawn.
#include <cmath>
#include <filesystem>

#include "platform/render.h"
#include "tests/game/frontend/menu_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_window.h"

namespace game::frontend::testing {
namespace {

constexpr int kW = 1280, kH = 720;

// Rectangles with their origin lower-left, as the UI has them.
struct Shot : Screenshot {
    int count(engine::Rect r, engine::Color c, float tolerance = 0.15f) const {
        return pixelsInUiRect(r, nearTo(c, tolerance));
    }
};

class MenuScreens : public MenuFixture {
protected:
    void SetUp() override {
        REQUIRE_TEST_WINDOW(kW, kH);
        MenuFixture::SetUp();
        in.setScreenSize(kW, kH);
        loadMenu();
        run(1.0f);
    }
    Shot save(const char* name) {
        frame();
        Shot s{saveAndReadBack(name)};
        EXPECT_EQ(s.w, kW);
        EXPECT_EQ(s.h, kH);
        return s;
    }
    // The label's letters: pixels of its colour inside its rectangle.
    void expectLabel(const Shot& s, std::string_view path, int atLeast = 150) {
        engine::SceneObject* o = world.find(path);
        ASSERT_NE(o, nullptr) << path;
        const engine::Text* t = o->get<engine::Text>();
        ASSERT_NE(t, nullptr) << path;
        ASSERT_TRUE(o->isRunning()) << path;
        EXPECT_GT(s.count(o->get<engine::RectTransform>()->screenRect(), t->color), atLeast)
            << path << " \"" << t->text << "\"";
    }
};

TEST_F(MenuScreens, TheMainPanel) {
    boundButton(world, "AcceptPrivacy")->click();
    Shot s = save("menu_main.png");
    EXPECT_GT(s.colours(), 40);
    expectLabel(s, "Menu Canvas/Main Panel/Title", 1500);
    expectLabel(s, "Menu Canvas/Main Panel/Play/Text", 400);
    expectLabel(s, "Menu Canvas/Main Panel/Settings/Text");
    expectLabel(s, "Menu Canvas/Main Panel/Shop/Text");
}

TEST_F(MenuScreens, ThePrivacyNoticeOverTheMainPanel) {
    Shot s = save("menu_privacy.png");
    expectLabel(s, "Menu Canvas/Privacy Panel/Box/Title", 600);
    expectLabel(s, "Menu Canvas/Privacy Panel/Box/Accept/Text", 300);
}

TEST_F(MenuScreens, TheLevelGrid) {
    boundButton(world, "AcceptPrivacy")->click();
    engine::preferences().setInt("UnlockLevel1", 3);
    menu().SelectMode(1);
    menu().ShowPanle(2);
    run(0.2f);
    levelButton(2).get<engine::Button>()->click();
    Shot s = save("menu_levels.png");
    EXPECT_GT(s.colours(), 20);
    expectLabel(s, "Menu Canvas/Level Panel/Header/Title", 800);
    expectLabel(s, "Menu Canvas/Level Panel/Mode 2 Detail");
    expectLabel(s, "Menu Canvas/Level Panel/Start/Text", 300);
    for (int n : {1, 2, 4, 10, 30}) {
        const std::string path =
            "Menu Canvas/Level Panel/Level Grid/Level " + std::to_string(n) + "/Number";
        expectLabel(s, path, 40);
    }
}

TEST_F(MenuScreens, TheModeCardsAndTheLoadingScreen) {
    boundButton(world, "AcceptPrivacy")->click();
    menu().SelectMode(2);
    menu().ShowPanle(1);
    run(0.2f);
    Shot modes = save("menu_modes.png");
    for (int m = 1; m <= 3; ++m) {
        const std::string card = "Menu Canvas/Mode Panel/Mode " + std::to_string(m);
        expectLabel(modes, card + "/Name", 300);
        expectLabel(modes, card + "/Go", 100);
    }
    EXPECT_TRUE(menu().modeSelectionUI[2]->isRunning());  // the last mode chosen stands out

    menu().ShowPanle(6);
    run(0.3f);  // the bar on its way, the level not yet in
    ASSERT_EQ(world.sceneIndex(), 0);
    Shot loading = save("menu_loading.png");
    expectLabel(loading, "Menu Canvas/Loading Panel/Title", 1000);
    expectLabel(loading, "Menu Canvas/Loading Panel/Percent", 100);
}

TEST_F(MenuScreens, TheWeaponShop) {
    boundButton(world, "AcceptPrivacy")->click();
    engine::preferences().setInt("TotalCash", 1500);
    boundButton(world, "ShowPanle", 3)->click();
    run(1.5f);
    for (int i = 0; i < 200 && !sdk::ads::showingPlacement().empty(); ++i) {
        sdk::ads::skipShowing();  // the interstitial the shop opens with
        frame();
    }
    run(1.5f);  // the bars and the weapon in place
    Shot s = save("menu_shop.png");
    EXPECT_GT(s.colours(), 40);
    const std::string shop = "Menu Canvas/Shop Panel/";
    expectLabel(s, shop + "Top Bar/Title", 600);
    expectLabel(s, shop + "Top Bar/Cash Box/Cash", 100);
    expectLabel(s, shop + "Weapon Name", 300);
    expectLabel(s, shop + "Stats Card/Stats Title", 100);
    expectLabel(s, shop + "Bottom Bar/Price", 100);
    expectLabel(s, shop + "Bottom Bar/Equip Button/Equip Button Label", 100);
    expectLabel(s, shop + "Bottom Bar/Video Button/Video Button Label", 100);
    expectLabel(s, shop + "Back Button/Back Label", 60);
    // The pedestal's lit rim under the weapon, seen through the canvas's open middle
    // (screen rectangles start at the lower left).
    EXPECT_GT(s.count({150, 200, 700, 400}, {1, 0.65f, 0.15f, 1}, 0.2f), 6000);
}

TEST_F(MenuScreens, TheSettingsPanel) {
    boundButton(world, "AcceptPrivacy")->click();
    menu().ShowPanle(4);
    run(0.2f);
    Shot s = save("menu_settings.png");
    for (const char* row : {"Music Row", "Effects Row", "Look sensitivity Row", "Invert look Row",
                            "Vibration Row", "Graphics Row"})
        expectLabel(s, std::string("Menu Canvas/Settings Panel/") + row + "/Label");
    expectLabel(s, "Menu Canvas/Settings Panel/Music Row/Value", 60);
    // The music slider's bar is filled to 80 %.
    const auto* fill = world.find("Menu Canvas/Settings Panel/Music Row/Slider/Fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_GT(s.count(fill->get<engine::RectTransform>()->screenRect(), {0.97f, 0.58f, 0.1f, 1}),
              3000);
}

TEST_F(MenuScreens, AnInterstitialOverTheMenu) {
    boundButton(world, "AcceptPrivacy")->click();
    run(1.5f);                               // the interstitial is loaded
    boundButton(world, "CallAds")->click();  // the quit button's exit ad
    run(0.2f + 2.5f);                        // up, and past its skip delay
    ASSERT_EQ(sdk::ads::showingPlacement(), "Android_Interstitial");
    Shot s = save("menu_interstitial.png");
    const engine::Color backdrop{0.04f, 0.05f, 0.07f, 1};
    EXPECT_GT(s.count({0, 0, 150, 720}, backdrop), 100000);                      // the ad covers
    EXPECT_GT(s.count({300, 220, 680, 200}, {0.13f, 0.42f, 0.86f, 1}), 100000);  // its card
}

}  // namespace
}  // namespace game::frontend::testing

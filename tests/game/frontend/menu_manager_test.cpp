// The menu scene's operations: lock states per mode, level clicks, consent, sound and
// the links, on the shipped scene.
#include <filesystem>

#include "game/mission/game_data.h"
#include "platform/log.h"
#include "tests/game/frontend/menu_fixture.h"

namespace game::frontend::testing {
namespace {

using game::mission::GameData;

// The empty subclass gives these tests a suite name of their own; loading, clicking and stepping
// all come from the fixture.
class Menu : public MenuFixture {};

TEST_F(Menu, TheFirstFrameBuildsTheGridShowsTheCashAndAsksForConsent) {
    // Stored before the load, because both cash labels are expected to hold it with no further
    // call.
    engine::preferences().setInt("TotalCash", 1250);
    engine::LogCapture log;
    loadMenu();
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    ASSERT_EQ(menu().Levels.size(), 30u);
    // The first, a middle and the last button stand for the grid. Names and numbers count from 1,
    // and the number text is found by child position, so reordering a button's children breaks
    // this check.
    for (int n : {1, 17, 30}) {
        engine::SceneObject& b = levelButton(n);
        EXPECT_EQ(b.name(), "Level " + std::to_string(n));
        EXPECT_EQ(b.transform().child(2).object().get<engine::Text>()->text, std::to_string(n));
        EXPECT_EQ(b.get<Level>()->levelNo, n);
        EXPECT_EQ(b.transform().localScale(), (engine::Vector3{0.5f, 0.5f, 0.5f}));
    }
    EXPECT_EQ(menu().totalCash->text, "1250");
    EXPECT_EQ(menu().totalCashLevelSelection->text, "1250");
    EXPECT_TRUE(menu().privacyPanel->isRunning());
    EXPECT_TRUE(menu().gamePanles[0]->isRunning());
}

TEST_F(Menu, EachModeShowsItsOwnLockState) {
    engine::PreferenceStore& store = engine::preferences();
    // The stored number is the highest open index counted from 0, so 5 opens buttons 1 to 6 and 29
    // opens all 30. Mode 0 has no key here and still opens its first level.
    store.setInt("UnlockLevel1", 5);
    store.setInt("UnlockLevel2", 29);
    loadMenu();
    struct Case {
        int mode, open;  // buttons 1..open are clickable
    };
    // Mode 0 comes round again after the fully open mode 2, which shows that a switch also locks
    // buttons the previous mode had opened.
    for (Case c : {Case{0, 1}, Case{1, 6}, Case{2, 30}, Case{0, 1}}) {
        menu().SelectMode(c.mode);
        EXPECT_EQ(GameData::CurrentMode(), c.mode);
        for (int n = 1; n <= 30; ++n) {
            engine::SceneObject& b = levelButton(n);
            const bool open = n <= c.open;
            EXPECT_EQ(b.get<engine::Button>()->interactable, open) << c.mode << " " << n;
            EXPECT_EQ(child(b, 4), !open) << c.mode << " " << n;  // the lock image
        }
        for (int m = 0; m < 3; ++m) {
            EXPECT_EQ(menu().modeSelectionUI[m]->activeFlag(), m == c.mode);
            EXPECT_EQ(menu().modeSelectionDetailText[m]->activeFlag(), m == c.mode);
        }
    }
}

TEST_F(Menu, ALevelClickStoresItsIndexAndALockedOneShowsThePopup) {
    // An unlock value of 9 opens levels 1 to 10, which makes 11 the first locked one.
    engine::preferences().setInt("UnlockLevel1", 9);
    loadMenu();
    menu().SelectMode(1);
    menu().ShowPanle(2);
    run(0.2f);
    engine::LogCapture log;
    levelButton(7).get<engine::Button>()->click();
    EXPECT_TRUE(log.contains("level clicked = 7"));
    // The button labelled 7 is stored as index 6 under the key of the chosen mode. The fallback of
    // -1 keeps a missing key apart from a stored index.
    EXPECT_EQ(engine::preferences().getInt("CurrentLevel1", -1), 6);
    EXPECT_FALSE(engine::preferences().hasKey("CurrentLevel0"));
    // Child 1 marks the selection: on for button 7 and off for the other 29.
    for (int n = 1; n <= 30; ++n) EXPECT_EQ(child(levelButton(n), 1), n == 7) << n;

    // Level 11 is locked: its own button does nothing, its lock image says so.
    levelButton(11).get<engine::Button>()->click();
    // A click that got through would have stored 10 here.
    EXPECT_EQ(engine::preferences().getInt("CurrentLevel1"), 6);
    levelButton(11).get<Level>()->lockImg->click();
    EXPECT_TRUE(log.contains("level is Lock = 11"));
    EXPECT_TRUE(menu().levelLockPopup->isRunning());
    run(2.0f);  // the popup hides itself
    EXPECT_FALSE(menu().levelLockPopup->activeFlag());
}

TEST_F(Menu, ConsentIsSentOnceAndHoldsAcrossARestart) {
    loadMenu();
    ASSERT_TRUE(menu().privacyPanel->isRunning());
    boundButton(world, "AcceptPrivacy")->click();
    EXPECT_FALSE(menu().privacyPanel->activeFlag());
    EXPECT_EQ(engine::preferences().getInt("accept"), 1);
    EXPECT_EQ(sdk::ads::metaDataValue("gdpr", "consent"), "true");
    EXPECT_EQ(sdk::ads::metaDataValue("privacy", "consent"), "true");
    // The file's write time is the evidence for the restart below: any later write would move it.
    const auto file = std::filesystem::path(data.str()) / sdk::ads::metaDataFileName;
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto written = std::filesystem::last_write_time(file);

    // A restart: the ad service and the store start from their files.
    world.unloadScene();
    // The service drops what it holds in memory and the store is reopened before the menu loads,
    // so the consent found afterwards can only come from the files.
    sdk::ads::resetService();
    openStore();
    loadMenu();
    // A second of frames gives a late panel or a repeated send time to appear.
    run(1.0f);
    EXPECT_FALSE(menu().privacyPanel->activeFlag());
    EXPECT_TRUE(sdk::ads::consentGiven());
    EXPECT_EQ(std::filesystem::last_write_time(file), written);  // nothing sent again
}

TEST_F(Menu, TheSoundFacesPauseAndResumeEverySound) {
    loadMenu();
    // SoundOn is the face shown while sound plays, so its click pauses the audio; the handler
    // names read the other way round from their effect.
    engine::SceneObject& on = *menu().SoundOn;
    engine::SceneObject& off = *menu().SoundOff;
    ASSERT_TRUE(on.isRunning());
    ASSERT_FALSE(off.activeFlag());
    on.get<engine::Button>()->click();  // bound to SoundON
    EXPECT_TRUE(engine::audioPaused());
    EXPECT_FALSE(on.activeFlag());
    EXPECT_TRUE(off.activeFlag());
    off.get<engine::Button>()->click();  // bound to SoundOFF
    EXPECT_FALSE(engine::audioPaused());
    EXPECT_TRUE(on.activeFlag());
}

TEST_F(Menu, LinksOpenTheAddressesOfTheSettingsAndYesQuits) {
    // This is a copy, so edits to it count only once useSettings is called, here and again further
    // down.
    engine::Settings s = engine::settings();
    s.packageId = "com.example.shooter";
    s.developerPage = "https://www.example.com/developer";
    s.privacyPage = "https://www.example.com/privacy";
    s.promotedGamePage = "market://details?id=com.example.rally";
    engine::useSettings(s);
    loadMenu();
    menu().RateUs();
    menu().MoreGames();
    menu().Privacy();
    menu().Promotion();
    // The order is that of the four calls. The rating link has no setting of its own and is built
    // from packageId.
    EXPECT_EQ(opened,
              (std::vector<std::string>{
                  "market://details?id=com.example.shooter", "https://www.example.com/developer",
                  "https://www.example.com/privacy", "market://details?id=com.example.rally"}));
    // An address that is not one is refused before it reaches the opener.
    s.developerPage = "file:///etc/passwd; rm -rf ~";
    // The menu is not reloaded, so MoreGames has to read the setting at the moment of the click.
    engine::useSettings(s);
    menu().MoreGames();
    EXPECT_EQ(opened.size(), 4u);

    menu().ShowPanle(5);  // the quit question
    // Time is stopped by hand so that the return to 1 can be credited to the No button.
    world.time().setTimeScale(0);
    ASSERT_NE(boundButton(world, "No"), nullptr);
    boundButton(world, "No")->click();
    EXPECT_EQ(world.time().timeScale(), 1.0f);
    // Checked before Yes is clicked, since that click sets the request.
    EXPECT_FALSE(engine::quitRequested());
    menu().ShowPanle(5);
    ASSERT_NE(boundButton(world, "Yes"), nullptr);
    boundButton(world, "Yes")->click();
    EXPECT_TRUE(engine::quitRequested());
}

TEST_F(Menu, EveryPanelIsReachedByAButtonAndShownAlone) {
    loadMenu();
    const int panels = static_cast<int>(menu().gamePanles.size());
    // The fixed indices below, 3, 5, 6 and 9, rely on there being seven panels.
    ASSERT_EQ(panels, 7);
    for (int i = 0; i < panels; ++i) {
        if (i == 6) continue;  // the loading screen starts a load; its own tests show it
        // The index is part of the search, so a panel without a button leading to it fails under
        // its own number.
        ASSERT_NE(boundButton(world, "ShowPanle", i, true), nullptr) << i;
        menu().ShowPanle(i);
        for (int j = 0; j < panels; ++j) EXPECT_EQ(menu().gamePanles[j]->activeFlag(), i == j);
    }
    EXPECT_NE(boundButton(world, "ShowPanle", 6, true), nullptr);
    EXPECT_EQ(menu().gamePanles[3]->name(), "Shop Panel");
    engine::LogCapture log;
    menu().ShowPanle(9);  // no such panel: the one shown stays
    // Panel 5 is the last one the loop showed, because 6 was skipped.
    EXPECT_TRUE(menu().gamePanles[5]->activeFlag());
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
}

}  // namespace
}  // namespace game::frontend::testing

// The loading screen: the level of the current mode loads in the background and takes
// over only once the bar has passed 95 %; the bar itself follows the load and eases.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "game/frontend/loadinscreeb.h"
#include "game/frontend/menu_manager.h"
#include "game/mission/game_data.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "tests/support/temp_dir.h"

namespace game::frontend {
namespace {

constexpr float kFrame = 1.0f / 30;

class LoadingScreen : public ::testing::Test {
protected:
    // The menu is build index 0 and the level of mode m is index m + 1, so a takeover shows as a
    // change of world.sceneIndex().
    void SetUp() override {
        engine::usePreferences(engine::makeMemoryPreferences());
        // Four small scenes: the "menu" and one level per mode, each named after itself.
        std::string list = R"({"format": 1, "scenes": [)";
        for (int i = 0; i < 4; ++i) {
            const std::string file = dir.str() + "/scene" + std::to_string(i) + ".json";
            std::ofstream(file) << R"({"format": 1, "objects": [{"name": "Scene )" << i
                                << R"("}]})";
            // Entries after the first bring their own comma, which keeps the list valid JSON.
            list += (i ? ", \"" : "\"") + file + "\"";
        }
        std::ofstream(dir.str() + "/build_list.json") << list << "]}";
        ASSERT_TRUE(engine::loadBuildList(dir.str() + "/build_list.json"));
        ASSERT_TRUE(engine::loadScene(world, 0));
    }
    void TearDown() override {
        engine::usePreferences(nullptr);
        // The build list is shared beyond this fixture, and the one in use names files in a
        // temporary directory that goes with `dir`.
        ASSERT_TRUE(engine::loadBuildList());
    }
    // The loading screen, hidden until shown, with a bar that nothing else moves.
    Loadinscreeb& screen() {
        engine::SceneObject& o = world.createObject("Loading");
        // Inactive from the start, so a test can set the slider, its value and the mode before
        // setActive(true) puts the screen to work.
        o.setActive(false);
        engine::Slider& bar = o.add<engine::Slider>();
        Loadinscreeb& s = o.add<Loadinscreeb>();
        s.slider = &bar;
        return s;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) world.step(kFrame);
    }

    TempDir dir{"shooter-loading"};
    engine::World world;
};

TEST_F(LoadingScreen, TheLevelWaitsForTheBarToPassNinetyFivePercent) {
    struct Case {
        float bar;
        bool takesOver;
    };
    // The limit itself does not count as passed: 0.95 still holds the level back, 0.96 lets it in.
    for (Case c : {Case{0.0f, false}, Case{0.95f, false}, Case{0.96f, true}}) {
        ASSERT_TRUE(engine::loadScene(world, 0));
        game::mission::GameData::CurrentMode(1);
        Loadinscreeb& s = screen();
        s.slider->setValue(c.bar);
        s.object().setActive(true);
        // One second at 30 frames a second, time for the load to finish, so that only the bar can
        // be holding the level back.
        frames(30);
        EXPECT_EQ(world.sceneIndex() == 2, c.takesOver) << c.bar;
        if (!c.takesOver) {
            EXPECT_EQ(world.sceneIndex(), 0);
            EXPECT_FLOAT_EQ(s.loadProgress(), 0.9f);  // loaded, held back
        }
    }
}

TEST_F(LoadingScreen, EachModeLoadsItsOwnLevel) {
    for (int mode : {0, 1, 2}) {
        // The previous mode left the world in its own level; this returns it to index 0.
        ASSERT_TRUE(engine::loadScene(world, 0));
        game::mission::GameData::CurrentMode(mode);
        Loadinscreeb& s = screen();
        s.slider->setValue(1);
        s.object().setActive(true);
        frames(3);
        EXPECT_EQ(world.sceneIndex(), mode + 1);
        EXPECT_NE(world.find("Scene " + std::to_string(mode + 1)), nullptr);
    }
}

TEST_F(LoadingScreen, TheBarEasesToFullAndTheLevelFollows) {
    game::mission::GameData::CurrentMode(2);
    Loadinscreeb& s = screen();
    LoadingBar& bar = s.object().add<LoadingBar>();
    bar.slider = s.slider;
    bar.loader = &s;
    s.object().setActive(true);
    float last = 0;
    int rising = 0, framesShown = 0;
    // The cap of 300 frames, 10 s, ends the loop if the level never takes over; the index check
    // after it then fails.
    while (world.sceneIndex() == 0 && framesShown < 300) {
        frames(1);
        // The screen belongs to the scene just replaced, so `s` must not be read after the
        // takeover.
        if (world.sceneIndex() != 0) break;
        ++framesShown;
        const float v = s.slider->value;
        EXPECT_GE(v, last);  // never back
        rising += v > last;
        last = v;
    }
    EXPECT_EQ(world.sceneIndex(), 3);
    // `last` is the bar's value in the final frame before the takeover, so this shows the level
    // did not come in early.
    EXPECT_GT(last, 0.95f);
    EXPECT_GT(rising, 5);        // filled over frames, not in one jump
    // 90 frames are 3 s.
    EXPECT_LT(framesShown, 90);  // and within a few seconds
}

TEST_F(LoadingScreen, ALevelThatCannotLoadGivesTheLevelGridBack) {
    // Removed only after SetUp has loaded the build list, so index 1, the level of mode 0, still
    // names a file that is no longer there.
    std::filesystem::remove(dir.str() + "/scene1.json");
    engine::SceneObject& canvas = world.createObject("Menu");
    MenuManager& menu = canvas.add<MenuManager>();
    menu.totalLevels = 0;
    // Three panels, because the level grid is index 2.
    for (int i = 0; i < 3; ++i) menu.gamePanles.emplace_back(world.createObject("Panel"));
    game::mission::GameData::CurrentMode(0);
    Loadinscreeb& s = screen();
    // A full bar leaves the failed load as the only reason to stay at index 0.
    s.slider->setValue(1);
    engine::LogCapture log;
    s.object().setActive(true);
    frames(3);
    EXPECT_EQ(world.sceneIndex(), 0);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("scene1.json"));
    EXPECT_TRUE(menu.gamePanles[2]->activeFlag());  // the player can pick again
    EXPECT_FALSE(menu.gamePanles[0]->activeFlag());
}

}  // namespace
}  // namespace game::frontend

// The bot in a small menu of the same make as the game's: it finds each control by the
// operation its click is bound to, clicks it with the mouse, and finds hidden panels by
// the controls that open them. The menu's own components are stand-ins that record what
// reached them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/autoplay/autoplay_bot.h"
#include "platform/input.h"
#include "platform/reflection.h"
#include "platform/scenes.h"
#include "platform/ui.h"

namespace game::autoplay {
namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

class MenuManager : public engine::Component {
public:
    engine::Ref<engine::SceneObject> modes, levels, privacy;
    void AcceptPrivacy() {
        calls().push_back("AcceptPrivacy");
        if (privacy) privacy->setActive(false);
    }
    void SelectMode(int index) { calls().push_back("SelectMode " + std::to_string(index)); }
    void ShowPanle(int index) {
        calls().push_back("ShowPanle " + std::to_string(index));
        if (modes) modes->setActive(index == 1);
        if (levels) levels->setActive(index == 2);
    }
    void Yes() { calls().push_back("Yes"); }
};
ENGINE_COMPONENT(MenuManager, (engine::Component),
                 (modes, levels, privacy, AcceptPrivacy, SelectMode, ShowPanle, Yes))

// Like the game's level button: its click is wired at run time, not in scene data.
class Level : public engine::Component {
public:
    int levelNo = 0;

protected:
    void onFirstFrame() override {
        if (auto* b = get<engine::Button>())
            b->onClick.addListener(
                [this] { calls().push_back("Level " + std::to_string(levelNo)); });
    }
};
ENGINE_COMPONENT(Level, (engine::Component), (levelNo))

class Loadinscreeb : public engine::Component {
protected:
    void onActivate() override { calls().push_back("Loading"); }
};
ENGINE_COMPONENT(Loadinscreeb, (engine::Component), ())

struct MenuCase {
    int mode, level;
    std::vector<std::string> expected;
};

TEST(AutoplayMenu, PicksTheModeAndLevelAndStartsThroughTheBoundControls) {
    const std::vector<MenuCase> cases = {
        // The highest open level: the third one is locked.
        {1, -1, {"AcceptPrivacy", "SelectMode 1", "ShowPanle 2", "Level 2", "Loading"}},
        {0, 0, {"AcceptPrivacy", "SelectMode 0", "ShowPanle 2", "Level 1", "Loading"}},
    };
    for (const MenuCase& c : cases) {
        calls().clear();
        engine::input::reset();
        engine::World world;
        world.system<engine::InputServer>();
        world.system<engine::UiServer>();
        engine::ScriptedInput in(world);
        in.setScreenSize(1280, 720);
        auto loaded = engine::loadScene(
            world, SHOOTER_SOURCE_DIR "/tests/game/autoplay/scenes/menu_like.json");
        ASSERT_TRUE(loaded) << loaded.error;
        engine::SceneObject& o = world.createObject("Autoplay");
        o.setActive(false);
        auto& bot = o.add<AutoplayBot>();
        bot.menuMode = c.mode;
        bot.menuLevel = c.level;
        o.setActive(true);
        for (int i = 0; i < 600 && calls().size() < c.expected.size(); ++i) world.step(1.0f / 60);
        world.stepFrames(60, 1.0f / 60);  // and nothing more happens after
        EXPECT_EQ(calls(), c.expected) << "mode " << c.mode << ", level " << c.level;
        EXPECT_TRUE(world.find("Menu Canvas/Loading")->isRunning());
    }
    engine::input::reset();
}

}  // namespace
}  // namespace game::autoplay

// The shop demo scene in a world with input, UI and tweens, a fresh progress store, a
// data directory of its own and no ad fill (an interstitial would cover the shop).
// Controls are found the way a player's bot finds them: by the operation their click
// is bound to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "platform/ads.h"
#include "platform/app.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/support/temp_dir.h"

namespace game::frontend::testing {

class ShopDemo : public ::testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 30;

    void SetUp() override {
        engine::setDataDirectory(data.str());
        engine::Settings s;
        s.adFill = false;
        engine::useSettings(s);
        sdk::ads::resetService();
        engine::input::reset();
        previous = engine::usePreferences(engine::makeMemoryPreferences());
        in.setScreenSize(1280, 720);
        world.system<engine::UiServer>();
        world.system<engine::TweenServer>();
    }
    void TearDown() override {
        world.unloadScene();
        for (engine::SceneObject* kept : std::vector<engine::SceneObject*>(world.roots()))
            world.destroyNow(*kept);
        engine::usePreferences(std::move(previous));
        sdk::ads::resetService();
        engine::setDataDirectory("");
    }

    void load() {
        auto loaded = engine::loadScene(world, "scenes/shop_demo.json");
        ASSERT_TRUE(loaded) << loaded.error;
    }
    void run(float seconds) {
        for (int n = static_cast<int>(seconds / kFrame + 0.5f); n > 0; --n) world.step(kFrame);
    }

    // The shown button whose click runs `method` (with `arg` when one is given).
    engine::Button* control(std::string_view method) {
        for (engine::Button* b : world.findComponents<engine::Button>())
            for (const engine::PersistentListener& l : b->onClick.persistentListeners())
                if (l.method == method && b->isRunning()) return b;
        return nullptr;
    }
    // A click with the mouse at the centre of the control, as a player makes it.
    void click(std::string_view method) {
        engine::Button* b = control(method);
        ASSERT_NE(b, nullptr) << "no shown control runs " << method;
        engine::Rect r = b->get<engine::RectTransform>()->screenRect();
        in.moveMouseTo({r.x + r.width / 2, r.y + r.height / 2});
        world.step(kFrame);
        in.pressMouse(0);
        world.step(kFrame);
        in.releaseMouse(0);
        world.step(kFrame);
        run(0.2f);
    }
    engine::Text* label(std::string_view path) {
        engine::SceneObject* o = world.find(path);
        return o ? o->get<engine::Text>() : nullptr;
    }
    int stored(const char* key) { return engine::preferences().getInt(key, -1); }

    TempDir data;
    engine::World world;
    engine::ScriptedInput in{world};
    std::unique_ptr<engine::PreferenceStore> previous;
};

}  // namespace game::frontend::testing

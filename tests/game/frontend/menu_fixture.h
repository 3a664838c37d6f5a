// The shipped menu scene in a world with a UI and a 1280 x 720 screen, a preferences
// store and an ad service of its own, and helpers that find controls the way the
// autoplay bot does: by the operation their click is bound to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "game/frontend/level.h"
#include "game/frontend/menu_manager.h"
#include "platform/ads.h"
#include "platform/app.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/sdk/ads_fixture.h"
#include "tests/support/temp_dir.h"

namespace game::frontend::testing {

// The live button whose click calls `method`, with the constant argument `arg` when
// one is asked for.
inline engine::Button* boundButton(engine::World& world, std::string_view method,
                                   std::optional<int> arg = std::nullopt,
                                   bool includeHidden = false) {
    for (engine::Button* b : world.findComponents<engine::Button>(includeHidden)) {
        for (const engine::PersistentListener& l : b->onClick.persistentListeners()) {
            if (l.method != method) continue;
            if (arg) {
                const int* i = l.argument.as<int>();
                const float* f = l.argument.as<float>();
                if (!l.hasArgument || !((i && *i == *arg) || (f && *f == float(*arg)))) continue;
            }
            return b;
        }
    }
    return nullptr;
}

inline engine::Vector2 centreOf(const engine::Component& c) {
    return c.get<engine::RectTransform>()->screenRect().center();
}

class MenuFixture : public ::testing::Test {
protected:
    static constexpr float kFrame = 0.05f;

    void SetUp() override {
        engine::setDataDirectory(data.str());
        engine::useSettings(sdk::ads::testing::adSettings());
        sdk::ads::resetService();
        engine::input::reset();
        in.setScreenSize(1280, 720);
        world.system<engine::UiServer>();
        world.system<engine::TweenServer>();
        engine::setAddressOpener([this](std::string_view a) {
            opened.emplace_back(a);
            return true;
        });
        openStore();
        ASSERT_TRUE(engine::loadBuildList());
    }
    void TearDown() override {
        engine::setAddressOpener({});
        engine::clearQuitRequest();
        engine::setAudioPaused(false);
        engine::usePreferences(nullptr);
        sdk::ads::resetService();
        engine::useSettings({});
        engine::setDataDirectory("");
        engine::input::reset();
        engine::setRenderQuality({});
        engine::setAudioGroupVolume(engine::AudioGroup::Music, 1);
        engine::setAudioGroupVolume(engine::AudioGroup::Effects, 1);
    }

    // The store file in the data directory, opened afresh as a restart would.
    void openStore() {
        engine::usePreferences(nullptr);
        engine::usePreferences(engine::openPreferences(data.str()));
    }
    void loadMenu() {
        auto loaded = engine::loadScene(world, 0);
        ASSERT_TRUE(loaded) << loaded.error;
        run(0.2f);
    }
    void frame() { world.step(kFrame); }
    void run(float seconds) {
        for (int n = static_cast<int>(seconds / kFrame + 0.5f); n > 0; --n) frame();
    }
    MenuManager& menu() { return *MenuManager::Instance; }
    engine::SceneObject& levelButton(int number) { return *menu().Levels.at(number - 1); }
    bool child(engine::SceneObject& o, int index) {
        return o.transform().child(index).object().activeFlag();
    }

    TempDir data{"shooter-menu"};
    engine::World world;
    engine::ScriptedInput in{world};
    std::vector<std::string> opened;
};

}  // namespace game::frontend::testing

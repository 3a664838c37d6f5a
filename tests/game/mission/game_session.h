// The game as it runs over a data directory, for tests that play it frame by frame: its
// store on disk, the shipped settings, the ad service and the input fresh, a world with
// input, UI and tweens, and scripted input; all of it undone when the session ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ads.h"
#include "platform/app.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::mission::testing {

class GameSession {
public:
    std::unique_ptr<engine::World> world;
    std::unique_ptr<engine::ScriptedInput> in;

    GameSession() = default;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;
    ~GameSession() {
        if (world) stop();
    }

    void start(const std::string& dataDir, int width = 1280, int height = 720) {
        engine::setDataDirectory(dataDir);
        engine::useSettings(engine::loadSettings(engine::resolveContentPath("settings.json"), ""));
        engine::usePreferences(engine::openPreferences(dataDir));
        engine::input::reset();
        sdk::ads::resetService();
        world = std::make_unique<engine::World>();
        world->system<engine::InputServer>();
        world->system<engine::UiServer>();
        world->system<engine::TweenServer>();
        in = std::make_unique<engine::ScriptedInput>(*world);
        in->setScreenSize(width, height);
    }

    void stop() {
        in.reset();
        world.reset();
        sdk::ads::resetService();
        engine::usePreferences(nullptr);  // closes the file store
        engine::useSettings({});
        engine::setDataDirectory("");
        engine::input::reset();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) world->step(1.0f / 60);
    }

    // A press and release of the left mouse button over a control, as a player does it.
    void clickControl(engine::SceneObject* o, const std::string& path) {
        ASSERT_NE(o, nullptr) << path;
        ASSERT_TRUE(o->isRunning()) << path << " is hidden";
        engine::Rect r = o->get<engine::RectTransform>()->screenRect();
        in->moveMouseTo({r.x + r.width / 2, r.y + r.height / 2});
        frames(1);
        in->pressMouse(0);
        frames(1);
        in->releaseMouse(0);
        frames(2);
    }
};

}  // namespace game::mission::testing

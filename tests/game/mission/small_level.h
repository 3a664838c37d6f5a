// The small mission level as the game runs it, for tests that drive it frame by frame:
// a fresh store in memory, the ad service and the input reset before the world and
// after it, and scripted input on a 1280 x 720 screen.
#pragma once

#include <memory>

#include "platform/ads.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::mission::testing {

class SmallLevel {
    struct Services {  // built before the world, torn down after it
        std::unique_ptr<engine::PreferenceStore> previous =
            engine::usePreferences(engine::makeMemoryPreferences());
        Services() {
            sdk::ads::resetService();
            engine::input::reset();
        }
        ~Services() {
            sdk::ads::resetService();
            engine::input::reset();
            engine::usePreferences(std::move(previous));
        }
    } services_;

    static engine::World& withSystems(engine::World& world) {
        world.system<engine::InputServer>();
        world.system<engine::UiServer>();
        world.system<engine::TweenServer>();
        return world;
    }

public:
    engine::World world;
    engine::ScriptedInput in{withSystems(world)};

    SmallLevel() { in.setScreenSize(1280, 720); }
    engine::LoadResult load() { return engine::loadScene(world, "scenes/mission_test.json"); }
};

}  // namespace game::mission::testing

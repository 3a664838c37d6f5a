// The menu scene: loaded and stepped to its first frame (what a player waits for after
// the process starts), and a steady frame of it, headless.
#include <benchmark/benchmark.h>

#include "platform/ads.h"
#include "platform/app.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace {

void prepare() {
    static bool done = [] {
        engine::usePreferences(engine::makeMemoryPreferences());
        engine::setDataDirectory("/tmp/shooter-menu-bench");
        engine::createDataDirectory();
        return engine::loadBuildList().ok;
    }();
    (void)done;
}

// The menu, build index 0, as the game opens it, with a fresh ad service.
bool openMenu(engine::World& world) {
    sdk::ads::resetService();
    world.system<engine::InputServer>();
    world.system<engine::UiServer>();
    world.system<engine::TweenServer>();
    return static_cast<bool>(engine::loadScene(world, 0));
}

void MenuToFirstFrame(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        engine::World world;
        if (!openMenu(world)) state.SkipWithError("the menu did not load");
        world.step(1.0f / 60);
        world.step(1.0f / 60);  // the level grid is built in the first frame step
    }
}
BENCHMARK(MenuToFirstFrame)->Unit(benchmark::kMillisecond);

void MenuSteadyFrame(benchmark::State& state) {
    prepare();
    engine::World world;
    if (!openMenu(world)) state.SkipWithError("the menu did not load");
    world.stepFrames(120, 1.0f / 60);
    for (auto _ : state) world.step(1.0f / 60);
}
BENCHMARK(MenuSteadyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

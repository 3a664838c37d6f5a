// The game executable: options, services, the first scene and the frame loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "engine/input/sdl_events.h"
#include "engine/render/window.h"
#include "platform/app.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/run_summary.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace {

constexpr double kHeadlessFrame = 1.0 / 60.0;

// The scene to start in, from the options: a file, a build index, or a mission level.
engine::LoadResult loadFirstScene(engine::World& world, const app::Options& o) {
    if (!o.scene.empty()) return engine::loadScene(world, o.scene);
    if (o.mode) {
        auto& prefs = engine::preferences();
        prefs.setInt("CurrentMode", *o.mode);
        prefs.setInt("CurrentLevel" + std::to_string(*o.mode), *o.level);
        return engine::loadScene(world, *o.mode + 1);
    }
    return engine::loadScene(world, o.buildIndex.value_or(0));
}

engine::RunSummary summarize(const engine::World& world) {
    engine::RunSummary s;
    auto& prefs = engine::preferences();
    s.mode = prefs.getInt("CurrentMode");
    s.level = prefs.getInt("CurrentLevel" + std::to_string(s.mode));
    s.cash = prefs.getInt("TotalCash");
    s.unlock = prefs.getInt("UnlockLevel" + std::to_string(s.mode));
    s.result = world.sceneIndex() == 0 ? "menu" : "running";
    s.frames = static_cast<long>(world.time().frameCount());
    s.seconds = world.time().timePrecise();
    engine::fillRunSummary(s);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    app::ParseResult parsed = app::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "game: %s\n%s", parsed.error.c_str(), app::usage());
        return 2;
    }
    const app::Options& o = parsed.options;
    if (o.help) {
        std::fputs(app::usage(), stdout);
        return 0;
    }
    // OpenAL reads its driver once, before the first sound: headless means silent.
    if (o.headless) setenv("ALSOFT_DRIVERS", "null", 1);

    if (!o.dataDir.empty()) engine::setDataDirectory(o.dataDir);
    engine::createDataDirectory();
    std::string contentSettings = engine::resolveContentPath("settings.json");
    engine::useSettings(
        engine::loadSettings(contentSettings, engine::dataDirectory() + "/settings.json"));
    engine::usePreferences(engine::openPreferences(engine::dataDirectory()));

    engine::Window& window = engine::window();
    bool headless = o.headless;
    const bool displayNamed = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!headless && !displayNamed && o.screenshot.empty()) {
        engine::logInfo("no display found; running headless");
        headless = true;
    }
    if (!headless) {
        std::string error;
        if (!window.open(engine::WindowOptions{}, &error)) {
            engine::logInfo(error + "; running headless");
            headless = true;
        } else if (!window.onScreen() && o.screenshot.empty()) {
            // Drawing frames nobody can see would only cost time.
            window.close();
            engine::logInfo("no display found; running headless");
            headless = true;
        }
    }
    if (headless) engine::setAddressOpener(engine::logAddress);
    engine::sdlEventHook() = engine::input::handleEvent;

    engine::WorldOptions worldOptions;
    if (o.seed) worldOptions.seed = *o.seed;
    engine::World world(worldOptions);
    world.system<engine::InputServer>();
    world.system<engine::UiServer>();
    world.system<engine::TweenServer>();

    if (auto list = engine::loadBuildList(); !list) {
        engine::logError(list.error);
        return 1;
    }
    if (auto loaded = loadFirstScene(world, o); !loaded) {
        engine::logError(loaded.error);
        return 1;
    }

    const double fixed = o.fixedDt.value_or(headless ? kHeadlessFrame : 0.0);
    auto last = std::chrono::steady_clock::now();
    long frames = 0;
    while (!engine::quitRequested() && !window.closeRequested()) {
        if (o.frames && frames >= *o.frames) break;
        if (o.seconds && world.time().realTimePrecise() + 1e-9 >= *o.seconds) break;
        double dt = fixed;
        auto now = std::chrono::steady_clock::now();
        if (dt <= 0) dt = std::chrono::duration<double>(now - last).count();
        last = now;
        window.pumpEvents();
        world.step(static_cast<float>(dt));
        ++frames;
        window.setTargetFrameRate(engine::targetFrameRate());
        window.present();  // swaps and paces to the target frame rate
    }

    int status = 0;
    if (!o.screenshot.empty()) {
        std::string error;
        if (!engine::saveScreenshot(o.screenshot, &error)) {
            engine::logError("screenshot: " + error);
            status = 1;
        }
    }

    if (o.summary) std::printf("%s\n", engine::runSummaryJson(summarize(world)).c_str());
    window.close();
    return status;
}

// The game executable: options, services, the first scene and the frame loop.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/first_scene.h"
#include "app/options.h"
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

bool holdsComponent(const engine::Transform& t, std::string_view type) {
    if (t.object().getByTypeName(type)) return true;
    for (const engine::Transform* child : t.children())
        if (holdsComponent(*child, type)) return true;
    return false;
}

// The menu is the scene with the menu's controller, however it was loaded.
bool inMenu(const engine::World& world) {
    for (const engine::SceneObject* root : world.roots())
        if (holdsComponent(root->transform(), "MenuManager")) return true;
    return false;
}

engine::RunSummary summarize(const engine::World& world) {
    engine::RunSummary s;
    s.result = inMenu(world) ? "menu" : "running";
    s.frames = static_cast<long>(world.time().frameCount());
    s.seconds = world.time().timePrecise();
    engine::fillRunSummary(s);  // the progress figures, from the mission code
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
    // Refusals that need no window and no scene come first, before anything is written.
    std::string refused;
    if (!o.screenshot.empty()) refused = app::checkScreenshotPath(o.screenshot);
    if (refused.empty() && o.mode) {
        const auto& count = engine::levelStartHooks().levelCount;
        refused = app::checkLevel(*o.mode, *o.level, count ? count(*o.mode) : 0);
    }
    if (!refused.empty()) {
        std::fprintf(stderr, "game: %s\n", refused.c_str());
        return 2;
    }

    if (!o.dataDir.empty()) engine::setDataDirectory(o.dataDir);
    engine::createDataDirectory();
    std::string contentSettings = engine::resolveContentPath("settings.json");
    engine::useSettings(
        engine::loadSettings(contentSettings, engine::dataDirectory() + "/settings.json"));
    engine::usePreferences(engine::openPreferences(engine::dataDirectory()));

    engine::WorldOptions worldOptions;
    if (o.seed) worldOptions.seed = *o.seed;
    engine::World world(worldOptions);
    if (o.debugAi) engine::setDebugDrawing(true);
    world.system<engine::InputServer>();
    world.system<engine::UiServer>();
    world.system<engine::TweenServer>();

    engine::FrameLoopOptions loop;
    loop.headless = o.headless;
    loop.frames = o.frames.value_or(-1);
    loop.seconds = o.seconds.value_or(-1);
    loop.fixedDt = o.fixedDt.value_or(0);
    loop.screenshot = o.screenshot;
    // Headless with no run length, the bot's run ends with its level.
    const int levelsToEnd = o.levels.value_or(o.headless && !o.frames && !o.seconds ? 1 : 0);
    // A playing bot ends its run by winning or by losing three in a row; an idle one may
    // wait for ever.
    loop.endsByItself =
        levelsToEnd > 0 && o.autoplay != app::Autoplay::Off && o.autoplay != app::Autoplay::Idle;
    // For the start-up benchmark: set, the loop logs when the first frame is done.
    const char* report = std::getenv("SHOOTER_REPORT_FIRST_FRAME");
    loop.reportFirstFrame = report && *report && std::string_view(report) != "0";
    auto start = [&] {
        int status = app::loadFirstScene(world, o);
        if (status == 0 && o.autoplay != app::Autoplay::Off) {
            engine::BotStart bot;
            bot.watchOnly = o.autoplay == app::Autoplay::Idle;
            bot.backToMenu = o.autoplay == app::Autoplay::Menu;
            bot.levelsToEnd = levelsToEnd;
            bot.seed = o.seed.value_or(1);
            if (!engine::startBot(world, bot)) {
                engine::logError("--autoplay: this build has no bot");
                return 1;
            }
            return 0;
        }
        if (status == 0 && o.headless && !o.frames && !o.seconds)
            engine::logInfo(
                "running headless until stopped: press Ctrl+C, or give --frames N or --seconds S");
        return status;
    };
    auto finish = [&] {
        if (o.summary) std::printf("%s\n", engine::runSummaryJson(summarize(world)).c_str());
    };
    return engine::runFrameLoop(world, loop, start, finish);
}

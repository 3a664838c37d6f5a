/*
 * Tries the ways to name a first scene in a fixed order: scene file, then build index, then mode
 * and level. The build list is loaded ahead of them all, so its failure ends the run even when a
 * scene file was given. Failures return 1.
 */
#include "app/first_scene.h"

#include <string>

#include "platform/app.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace app {

int loadFirstScene(engine::World& world, const Options& o) {
    if (auto list = engine::loadBuildList(); !list) {
        engine::logError(list.error);
        return 1;
    }
    if (!o.scene.empty()) {
        auto loaded = engine::loadScene(world, o.scene);
        if (!loaded) engine::logError(loaded.error);
        return loaded ? 0 : 1;
    }
    // With no options at all this loads scene 0, the menu.
    if (!o.mode) {
        auto loaded = engine::loadScene(world, o.buildIndex.value_or(0));
        if (!loaded) engine::logError(loaded.error);
        return loaded ? 0 : 1;
    }
    // Scene 0 is the menu, so mode 0 is scene 1 and mode 2 is scene 3.
    const int index = *o.mode + 1;
    const std::string path = engine::buildListScene(index);
    if (path.empty()) {
        engine::logError("mode " + std::to_string(*o.mode) +
                         " has no level scene: the build list has no scene " +
                         std::to_string(index));
        return 1;
    }
    if (auto checked = engine::checkFile(path); !checked) {
        engine::logError(checked.error);
        return 1;
    }
    const auto& start = engine::levelStartHooks();
    start.choose(*o.mode, *o.level);
    if (auto loaded = engine::loadScene(world, index); !loaded) {
        start.undoChoice();
        engine::logError(loaded.error);
        return 1;
    }
    return 0;
}

}  // namespace app

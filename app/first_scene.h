// The scene a run starts in, from its options: a scene file, a build index, or a mission
// level. A level's choice is stored only once its scene is known to be sound, and put
// back if loading it fails after all.
#pragma once

#include "app/options.h"

namespace engine {
class World;
}

namespace app {

// 0 once the scene is loaded; 1 when it cannot be, with the reason logged.
int loadFirstScene(engine::World& world, const Options& options);

}  // namespace app

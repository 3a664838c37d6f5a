/*
 * Toggles the level's pause from keys, taking the pause panel's own active flag as the state
 * instead of keeping a second one.
 */
#include "game/mission/pause_keys.h"

#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::mission {

void PauseKeys::onFrame() {
    bool hit = false;
    // The call stands left of ||, so each key is still read after an earlier one has hit.
    for (engine::KeyCode key : keys) hit = engine::input::pressed(key) || hit;
    if (!hit) return;
    GamePlayHandler* h = handler.get() ? handler.get() : GamePlayHandler::instance.get();
    engine::SceneObject* panel = h ? h->levelPause.get() : nullptr;
    if (!panel) return;
    if (panel->activeFlag())
        h->Resume();
    else
        h->Pause();
}

ENGINE_COMPONENT(PauseKeys, (engine::Component), (handler, keys))

}  // namespace game::mission

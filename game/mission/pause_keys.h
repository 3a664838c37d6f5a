// The keys that open the pause menu and close it again. They are read every frame: a
// paused level runs no physics steps, where the input kit's buttons are read, so those
// could pause a level but never resume it.
#pragma once

#include <vector>

#include "game/mission/gameplay_handler.h"
#include "platform/input.h"
#include "platform/scene.h"

namespace game::mission {

class PauseKeys : public engine::Component {
public:
    engine::Ref<GamePlayHandler> handler;  // the level's controller; the current one when unset
    std::vector<engine::KeyCode> keys{engine::KeyCode::Escape, engine::KeyCode::JoystickButton7};

protected:
    void onFrame() override;
};

}  // namespace game::mission

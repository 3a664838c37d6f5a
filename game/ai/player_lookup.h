// Where NPCs find the player: the one place that knows how. The main camera's
// `CameraControl` names the player's root object and the weapons root when the scene
// has one; otherwise the object tagged "Player" stands for both.
#pragma once

#include "platform/fpskit.h"
#include "platform/scene.h"

namespace game::ai {

struct PlayerLinks {
    engine::SceneObject* playerObj = nullptr;  // the player's root object
    engine::SceneObject* weaponObj = nullptr;  // the weapons root; may be null
    fpskit::PlayerStance* stance = nullptr;    // the walker, on or above the player object
    engine::Component* walker = nullptr;       // the same, as a component
    fpskit::PlayerWeapons* weapons = nullptr;  // the weapon manager below the weapons root
    engine::Component* weaponManager = nullptr;
};

PlayerLinks findPlayer(engine::World& world);

}  // namespace game::ai

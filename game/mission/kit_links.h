// Where the mission code reaches the player's rig: the main camera's player directory
// (`CameraControl`), the kit's weapons and pool.
#pragma once

#include "platform/fpskit.h"
#include "platform/scene.h"

namespace game::mission::kit {

// The main camera's CameraControl directory: the player's root and the weapons root.
// While the main camera has no CameraControl, the kit player whose camera it is stands
// in: its own object and its weapons root.
engine::SceneObject* cameraPlayerObject();
engine::SceneObject* cameraWeaponObject();

// The kit weapon of a weapon number in the manager's ordered list. Before the manager's
// first frame has filled that list, the weapons below the root stand in for it, as the
// manager will order them; null when none has the number.
fpskit::KitWeapon* weaponByNumber(engine::SceneObject& weaponsRoot,
                                  const fpskit::KitWeaponManager* manager, int weaponNumber);

// The kit weapon that throws grenades below the weapons root, inactive ones too.
fpskit::KitWeapon* grenadeWeaponIn(engine::SceneObject& weaponsRoot);

// Asks the kit player to restart the map. Without a kit player in the scene the scene
// is reloaded directly, with the time scale back at 1.
void restartMap();

// Hands an object back to the kit object pool: under the pool, inactive. Without a pool
// the object is only deactivated (and logged), never destroyed.
void giveBackToPool(int poolIndex, engine::SceneObject& object);

}  // namespace game::mission::kit

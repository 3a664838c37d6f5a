// Where the mission code reaches kit and game components that it does not link against:
// the player rig's camera directory (`CameraControl`), the kit player, walker, weapons,
// weapon manager, object pool, clip player and decals, and the auto-fire switch. Each
// reach is one small function here that goes by type, field and method name, so that
// it can become a direct call once those types sit beside this code.
#pragma once

#include <string_view>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace engine {
class Collider;
}

namespace game::mission::kit {

// The first component of a type name on the object or the nearest of its parents.
engine::Component* inParents(engine::SceneObject& object, std::string_view type);
// The first component of a type name on the object or below it, inactive ones too.
engine::Component* inChildren(engine::SceneObject& object, std::string_view type);
// The first active component of a type name in the scene.
engine::Component* inScene(std::string_view type);

// Integer and bool fields by name; false when the component lacks them.
bool readInt(const engine::Component& c, std::string_view field, int& out);
bool writeInt(engine::Component& c, std::string_view field, int value);
bool readBool(const engine::Component& c, std::string_view field, bool& out);
bool writeBool(engine::Component& c, std::string_view field, bool value);

// The main camera's CameraControl directory: the player's root and the weapons root.
engine::SceneObject* cameraPlayerObject();
engine::SceneObject* cameraWeaponObject();

// The kit player on a user object (or above it).
engine::Component* kitPlayerOf(engine::SceneObject& user);
// The kit walker's capsule on the player's root; null without a walker.
engine::Collider* walkerCapsule(engine::SceneObject& playerRoot);

// Weapons: the kit weapon on an object, the first one below the weapons root with a
// weapon number, the first active one in the scene, the weapon manager below the root.
engine::Component* kitWeaponOn(engine::SceneObject& object);
engine::Component* kitWeaponByNumber(engine::SceneObject& weaponsRoot, int weaponNumber);
engine::Component* firstActiveKitWeapon();
engine::Component* kitWeaponManagerIn(engine::SceneObject& weaponsRoot);
void selectWeapon(engine::Component& weaponManager, int weaponNumber);

// Asks the kit player to restart the map. Without a kit player in the scene the scene
// is reloaded directly, with the time scale back at 1.
void restartMap();

// One positional sound through the kit clip player; without one, through a short-lived
// source of its own at that point.
void playClipAt(const engine::AudioClip& clip, engine::Vector3 position, float volume,
                float spatialBlend, float pitch, float minDistance, float maxDistance);

// Releases the kit decals below an object (inactive ones too) back to their pool.
void freePooledObjects(engine::SceneObject& object);
// Hands an object back to the kit object pool: under the pool, inactive. Without a pool
// the object is only deactivated (and logged), never destroyed.
void giveBackToPool(int poolIndex, engine::SceneObject& object);

// The auto-fire component's switch.
void setAutoFire(engine::Component* autoFire, bool on);

}  // namespace game::mission::kit

/*
 * Finds the player's rig, its weapons and the object pool for mission code. The two camera lookups
 * ask the main camera's CameraControl first and fall back to a KitPlayer among its parents; the
 * weapons root they yield is what the weapon searches take. Restarting the map and returning
 * pooled objects go to the kit when it is present, and otherwise to a logged engine fallback.
 */
#include "game/mission/kit_links.h"

#include <string>

#include "game/camera/camera_control.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace game::mission::kit {
namespace {

// Null stands for both no world and no main camera, so callers need a single test.
engine::SceneObject* mainCamera() {
    return engine::hasWorld() ? engine::world().mainCameraObject() : nullptr;
}

}  // namespace

engine::SceneObject* cameraPlayerObject() {
    engine::SceneObject* camera = mainCamera();
    if (!camera) return nullptr;
    // A CameraControl that is present decides alone: if its playerObj is unset, null is returned
    // and the parents are not tried.
    if (auto* control = camera->get<game::camera::CameraControl>()) return control->playerObj.get();
    auto* player = camera->getInParents<fpskit::KitPlayer>();
    return player ? &player->object() : nullptr;
}

engine::SceneObject* cameraWeaponObject() {
    engine::SceneObject* camera = mainCamera();
    if (!camera) return nullptr;
    if (auto* control = camera->get<game::camera::CameraControl>()) return control->weaponsRoot();
    auto* player = camera->getInParents<fpskit::KitPlayer>();
    return player ? player->weaponObj.get() : nullptr;
}

fpskit::KitWeapon* weaponByNumber(engine::SceneObject& weaponsRoot,
                                  const fpskit::KitWeaponManager* manager, int weaponNumber) {
    // A filled list has the last word: its answer is returned without a search below the root.
    if (manager && !manager->weaponOrder.empty()) return manager->WeaponByNumber(weaponNumber);
    for (fpskit::KitWeapon* w : weaponsRoot.getAllInChildren<fpskit::KitWeapon>(true))
        if (w->weaponNumber == weaponNumber) return w;
    return nullptr;
}

fpskit::KitWeapon* grenadeWeaponIn(engine::SceneObject& weaponsRoot) {
    for (fpskit::KitWeapon* w : weaponsRoot.getAllInChildren<fpskit::KitWeapon>(true))
        if (w->isGrenade) return w;
    return nullptr;
}

void restartMap() {
    if (auto* player = engine::findComponent<fpskit::KitPlayer>()) {
        player->RestartMap();
        return;
    }
    // As the kit's restart does it: never at once, so the caller finishes first.
    engine::World& world = engine::world();
    // Reset ahead of the scene check, so even the path that only logs an error leaves time at
    // normal speed.
    world.time().setTimeScale(1);
    // Index 0 is a valid scene. The path counts only when the index is negative.
    if (world.sceneIndex() < 0 && world.scenePath().empty()) {
        engine::logError("no kit player to restart the map, and no scene file to reload");
        return;
    }
    engine::logInfo("no kit player to restart the map: the scene is reloaded");
    if (world.sceneIndex() >= 0)
        engine::loadSceneInBackground(world, world.sceneIndex());
    else
        engine::loadSceneInBackground(world, world.scenePath());
}

void giveBackToPool(int poolIndex, engine::SceneObject& object) {
    fpskit::KitObjectPool* pool = fpskit::KitObjectPool::instance();
    if (!pool) pool = engine::findComponent<fpskit::KitObjectPool>(true);
    if (!pool) {
        object.setActive(false);
        engine::logError("\"" + object.name() + "\" belongs to object pool " +
                         std::to_string(poolIndex) +
                         " but the scene has no object pool: it is only deactivated");
        return;
    }
    pool->GiveBack(poolIndex, object);
}

}  // namespace game::mission::kit

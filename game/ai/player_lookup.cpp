/*
 * Gathers the player's objects and kit interfaces into one `PlayerLinks`, asking the main camera
 * first and the tag second. What is not found stays null, so callers must test the links they use.
 */
#include "game/ai/player_lookup.h"

#include "game/camera/camera_control.h"

namespace game::ai {

namespace {
template <class T>
T* onOrAbove(engine::SceneObject& o) {
    if (T* t = o.getInParents<T>()) return t;
    return o.getInChildren<T>(true);
}
}  // namespace

PlayerLinks findPlayer(engine::World& world) {
    PlayerLinks links;
    if (engine::SceneObject* camera = world.mainCameraObject())
        if (auto* control = camera->get<game::camera::CameraControl>()) {
            links.playerObj = control->playerObj.get();
            links.weaponObj = control->weaponsRoot();
        }
    if (!links.playerObj) links.playerObj = world.findWithTag("Player");
    if (!links.playerObj) return links;
    links.stance = onOrAbove<fpskit::PlayerStance>(*links.playerObj);
    // The stance interface is not itself a component, so a cast across the object reaches it; a
    // null stance gives a null walker.
    links.walker = dynamic_cast<engine::Component*>(links.stance);
    engine::SceneObject* weaponsRoot = links.weaponObj ? links.weaponObj : links.playerObj;
    links.weapons = weaponsRoot->getInChildren<fpskit::PlayerWeapons>(true);
    links.weaponManager = dynamic_cast<engine::Component*>(links.weapons);
    return links;
}

}  // namespace game::ai

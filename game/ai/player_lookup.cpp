#include "game/ai/player_lookup.h"

#include "platform/reflection.h"
#include "platform/value.h"

namespace game::ai {

namespace {
engine::SceneObject* objectField(const engine::Component& c, const char* field) {
    engine::Value v;
    if (!engine::readField(c, field, v)) return nullptr;
    const engine::ObjectHandle* h = v.as<engine::ObjectHandle>();
    return h ? h->get() : nullptr;
}

template <class T>
T* onOrAbove(engine::SceneObject& o) {
    if (T* t = o.getInParents<T>()) return t;
    return o.getInChildren<T>(true);
}
}  // namespace

PlayerLinks findPlayer(engine::World& world) {
    PlayerLinks links;
    if (engine::SceneObject* camera = world.mainCameraObject())
        if (engine::Component* control = camera->getByTypeName("CameraControl")) {
            links.playerObj = objectField(*control, "playerObj");
            links.weaponObj = objectField(*control, "weaponObj");
        }
    if (!links.playerObj) links.playerObj = world.findWithTag("Player");
    if (!links.playerObj) return links;
    links.stance = onOrAbove<fpskit::PlayerStance>(*links.playerObj);
    links.walker = dynamic_cast<engine::Component*>(links.stance);
    engine::SceneObject* weaponsRoot = links.weaponObj ? links.weaponObj : links.playerObj;
    links.weapons = weaponsRoot->getInChildren<fpskit::PlayerWeapons>(true);
    links.weaponManager = dynamic_cast<engine::Component*>(links.weapons);
    return links;
}

}  // namespace game::ai

/*
 * Reaches the player camera through the engine's reflection rather than its C++ type. A caller
 * looks it up with findPlayerCamera and can hand the result, null included, to the other two
 * functions.
 */
#include "kit/input/player_camera_link.h"

#include "platform/reflection.h"

namespace kit::input {

engine::Component* findPlayerCamera(const engine::Component& from) {
    const engine::TypeInfo* cameraType = engine::findType("PlayerCameraController");
    if (!cameraType) return nullptr;
    // Starts at the component's own object, so the nearest match wins; isA also accepts types
    // derived from the camera's.
    for (const engine::Transform* t = &from.transform(); t; t = t->parent())
        for (auto& c : t->object().components())
            if (const engine::TypeInfo* info = c->typeInfo(); info && info->isA(*cameraType))
                return c.get();
    return nullptr;
}

int playerIndexOf(const engine::Component* camera) {
    engine::Value v;
    int index = 0;
    if (camera && engine::readField(*camera, "PlayerIndex", v)) v.toInt(index);
    return index;
}

AvatarOverallInput* controllableAvatarOf(const engine::Component* camera) {
    if (!camera) return nullptr;
    const engine::TypeInfo* info = camera->typeInfo();
    const engine::FieldInfo* field = info ? info->field("ControllableAvatar") : nullptr;
    if (!field || !field->get) return nullptr;
    engine::Value v = field->get(*camera);
    // A handle to another type of component, or to none, gives null here.
    if (auto* h = v.as<engine::ComponentHandle>())
        return dynamic_cast<AvatarOverallInput*>(h->get());
    return nullptr;
}

}  // namespace kit::input

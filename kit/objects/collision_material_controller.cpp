/*
 * Raises the event configured for the material of a touched collider. onCreate() builds a table
 * from material name to index in MaterialEvents, UpdateMaterial() takes the name from a contact,
 * and SetMaterial() looks it up and remembers it, so repeated contact with one material stays
 * silent unless InvokeEveryCollision is set.
 */
#include "kit/objects/collision_material_controller.h"

#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::objects {

void CollisionMaterialController::onCreate() {
    for (int i = 0; i < static_cast<int>(MaterialEvents.size()); ++i) {
        const std::string& name = MaterialEvents[i].name;
        if (eventMap.contains(name)) {
            // Registration stops here: the entries before stay, the later ones are ignored.
            engine::logError("CollisionMaterialController on \"" + object().name() +
                             "\": material \"" + name + "\" is listed twice");
            return;
        }
        eventMap.emplace(name, i);
    }
}

void CollisionMaterialController::SetMaterial(std::string value) {
    if (!InvokeEveryCollision && value == material) return;
    // The event is raised before material changes, so a listener can still read the previous one.
    if (auto it = eventMap.find(value); it != eventMap.end())
        MaterialEvents[it->second].OnCollide.invoke();
    material = std::move(value);  // also for a name without an entry
}

void CollisionMaterialController::UpdateMaterial(std::shared_ptr<CollisionData> data) {
    if (!data) return;
    engine::Collider* other = data->OtherCollider.get();
    if (!other) return;
    std::string_view name = other->materialName();
    // Removed once, from the end only, so that an instanced material matches the entry listed
    // under its plain name.
    if (name.ends_with(instanceSuffix)) name.remove_suffix(instanceSuffix.size());
    SetMaterial(std::string(name));
}

ENGINE_RECORD(CollisionMaterialController::MaterialEvent, (name, OnCollide))
ENGINE_COMPONENT(CollisionMaterialController, (engine::Component),
                 (material, InvokeEveryCollision, MaterialEvents, SetMaterial, UpdateMaterial))
ENGINE_PROPERTY(CollisionMaterialController, Material, Material, SetMaterial)

}  // namespace kit::objects

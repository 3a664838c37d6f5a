// Collision sensor base: the record rule shared by every sensor.
#include "kit/objects/objects.h"

#include "platform/reflection.h"

namespace kit::objects {

std::shared_ptr<CollisionData> ObjectCollisionPhysics::addContact(engine::Collider& other) {
    auto record = std::make_shared<CollisionData>();
    record->OtherCollider = &other;
    Collisions[engine::Ref<engine::Collider>(&other)] = record;
    return record;
}

bool ObjectCollisionPhysics::removeContact(const engine::Ref<engine::Collider>& other) {
    auto it = Collisions.find(other);
    if (it == Collisions.end()) return false;
    std::shared_ptr<CollisionData> record = it->second;
    OnContactExitEvent.invoke(record);
    // A listener may have changed the table: look the entry up again.
    Collisions.erase(other);
    return true;
}

ENGINE_COMPONENT(ObjectCollisionPhysics, (engine::Component),
                 (OnContactEnterEvent, OnContactExitEvent))
ENGINE_READ_ONLY_PROPERTY(ObjectCollisionPhysics, IsColliding, IsColliding)

}  // namespace kit::objects

/*
 * Turns trigger callbacks into contact records. An enter adds a record, measures it and raises the
 * enter event, and each physics step measures it again. A contact ends through removeContact,
 * whether the collider left, was destroyed or stopped running.
 */
#include "kit/objects/object_trigger_physics.h"

#include "platform/reflection.h"

namespace kit::objects {

void ObjectTriggerPhysics::onPhysicsStep() {
    // Nothing leaves the table while it is walked: the exits come after.
    UnusedColliders.clear();
    for (const auto& [key, record] : Collisions) {
        engine::Collider* c = key.get();
        if (!c || !c->isRunning())
            UnusedColliders.push_back(key);
        else
            UpdateCollisionData(*c);
    }
    // The exit event's listeners may change the table, which would upset a walk over it. A key
    // that one of them has already removed is simply not found.
    for (const auto& key : UnusedColliders) removeContact(key);
}

void ObjectTriggerPhysics::onTriggerEnter(engine::Collider& other) {
    // One enter per collider, however many of our triggers it touches.
    if (Collisions.contains(engine::Ref<engine::Collider>(&other))) return;
    // The table and this variable share one record, so the update below fills the very object that
    // the event hands out.
    auto record = addContact(other);
    UpdateCollisionData(other);
    OnContactEnterEvent.invoke(record);
}

void ObjectTriggerPhysics::onTriggerExit(engine::Collider& other) {
    removeContact(engine::Ref<engine::Collider>(&other));
}

void ObjectTriggerPhysics::UpdateCollisionData(engine::Collider& collider) {
    auto it = Collisions.find(engine::Ref<engine::Collider>(&collider));
    if (it == Collisions.end()) return;
    CollisionData& data = *it->second;
    data.OtherCollider = &collider;
    const engine::Vector3 position = transform().position();
    const engine::Vector3 forward = transform().forward();
    if (RaycastDistance > 0) {
        engine::CastHit hit;
        // The ray tests this collider alone, so others in between do not block it. A miss falls
        // through to the closest point.
        if (collider.castRay(engine::Ray(position, forward), hit, RaycastDistance)) {
            data.Normal = hit.normal;
            data.Point = hit.point;
            data.Distance = hit.distance;
            return;
        }
    }
    // Without a hit the normal simply faces back along the sensor: forward (0, 0, 1) gives (0, 0,
    // -1).
    data.Normal = -forward;
    data.Point = collider.closestPoint(position);
    data.Distance = engine::Vector3::distance(position, data.Point);
}

ENGINE_COMPONENT(ObjectTriggerPhysics, (kit::objects::ObjectCollisionPhysics), (RaycastDistance))

}  // namespace kit::objects

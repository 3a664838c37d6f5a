/*
 * Turns the engine's contact callbacks into one record per touching collider: enter adds and fills
 * it, stay refreshes that same record, and exit removes it.
 */
#include "kit/objects/object_collider_physics.h"

#include "platform/reflection.h"

namespace kit::objects {

void ObjectColliderPhysics::onContactEnter(const engine::Collision& collision) {
    if (!collision.collider) return;
    // A collider already in the table raises no second enter event.
    if (Collisions.contains(engine::Ref<engine::Collider>(collision.collider))) return;
    auto record = addContact(*collision.collider);
    // Must come after addContact, as colliders outside the table are ignored, and before the
    // event, so that listeners see the point and normal.
    UpdateCollisionData(collision);
    OnContactEnterEvent.invoke(record);
}

void ObjectColliderPhysics::onContactStay(const engine::Collision& collision) {
    UpdateCollisionData(collision);  // only for a collider in the table
}

void ObjectColliderPhysics::onContactExit(const engine::Collision& collision) {
    if (collision.collider) removeContact(engine::Ref<engine::Collider>(collision.collider));
}

void ObjectColliderPhysics::UpdateCollisionData(const engine::Collision& collision) {
    if (!collision.collider) return;
    auto it = Collisions.find(engine::Ref<engine::Collider>(collision.collider));
    if (it == Collisions.end()) return;
    CollisionData& data = *it->second;
    data.OtherCollider = collision.collider;
    if (collision.contacts.empty()) return;  // the engine gives at least one while touching
    // Only the first contact point is kept, even when the colliders touch at several.
    const engine::ContactPoint& contact = collision.contacts[0];
    data.Normal = contact.normal;
    data.Point = contact.point;
    data.Distance = engine::Vector3::distance(transform().position(), data.Point);
}

ENGINE_COMPONENT(ObjectColliderPhysics, (kit::objects::ObjectCollisionPhysics), ())

}  // namespace kit::objects

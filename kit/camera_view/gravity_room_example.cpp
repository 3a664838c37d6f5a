/*
 * Entering the trigger swaps the body's world gravity for a constant force driven by
 * CharacterGravityPhysicsExample, and leaving ends that. Both callbacks filter through bodyOf,
 * which checks the tag on the body's object, not on the collider's own.
 */
#include "kit/camera_view/gravity_room_example.h"

#include "kit/camera_view/character_gravity_physics_example.h"
#include "platform/reflection.h"

namespace kit::camera_view {

engine::Rigidbody* GravityRoomExample::bodyOf(engine::Collider& other) const {
    engine::Rigidbody* rb = other.attachedBody();
    return rb && rb->object().hasTag(BodyTag) ? rb : nullptr;
}

void GravityRoomExample::onTriggerEnter(engine::Collider& other) {
    engine::Rigidbody* rb = bodyOf(other);
    // A body with several colliders can enter more than once; the component already present marks
    // it as taken in.
    if (!rb || rb->get<CharacterGravityPhysicsExample>()) return;
    rb->useGravity = false;
    if (!rb->get<engine::ConstantForce>()) rb->object().add<engine::ConstantForce>();
    // A fresh one per visit: its updater starts on its first frame and ends with it.
    rb->object().add<CharacterGravityPhysicsExample>().GUpdatePeriod = GUpdatePeriod;
}

void GravityRoomExample::onTriggerExit(engine::Collider& other) {
    engine::Rigidbody* rb = bodyOf(other);
    if (!rb) return;
    if (auto* g = rb->get<CharacterGravityPhysicsExample>()) object().world().destroy(*g);
    // The component stays with a zero force, so a later visit finds it and adds no second one.
    if (auto* f = rb->get<engine::ConstantForce>()) f->force = {};
    rb->useGravity = true;
    rb->transform().setRotation(engine::Quaternion::identity());
}

ENGINE_COMPONENT(GravityRoomExample, (engine::Component), (BodyTag, GUpdatePeriod))

}  // namespace kit::camera_view

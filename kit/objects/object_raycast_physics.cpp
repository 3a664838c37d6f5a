/*
 * Casts at most once per physics step and compares the result with the contact table to tell
 * enter, stay and exit apart. The same collider only has its record refreshed; a different one, or
 * a miss, first removes the old contact. The marker is placed last, from the same hit.
 * Deactivation drops both the hit and the contact, so the next activation starts afresh.
 */
#include "kit/objects/object_raycast_physics.h"

#include "platform/reflection.h"

namespace kit::objects {

void ObjectRaycastPhysics::onActivate() {
    // Otherwise the first tracked cast after a reactivation would start where the sensor was when
    // last active.
    LastPosition = transform().position();
}

void ObjectRaycastPhysics::onPhysicsStep() {
    const engine::Vector3 position = transform().position();
    engine::Vector3 origin = position, direction = transform().forward();
    float length = MaxDistance;
    if (Mode == CastMode::TrackDeltaPosition) {
        origin = LastPosition;
        direction = position - LastPosition;
        length = direction.length();
    }

    hit = engine::CastHit{};
    // A tracking sensor that stands still has a length of 0 and casts nothing, which counts as a
    // miss and ends its contact.
    if (length > 0) {
        engine::PhysicsWorld& physics = object().world().system<engine::PhysicsWorld>();
        const engine::Ray ray(origin, direction);
        if (Thickness > 0)
            physics.castSphere(ray, Thickness, hit, length, Mask, TriggerOption);
        else
            physics.castRay(ray, hit, length, Mask, TriggerOption);
    }

    auto fill = [this](CollisionData& data) {
        data.Distance = hit.distance;
        data.Normal = hit.normal;
        data.OtherCollider = hit.collider;
        data.Point = hit.point;
    };
    // A miss and a new collider both yield end(), so both take the branch that replaces the
    // contact.
    auto known =
        hit ? Collisions.find(engine::Ref<engine::Collider>(hit.collider)) : Collisions.end();
    if (known != Collisions.end()) {
        fill(*known->second);
    } else {
        // A change of target: the old one exits, then the new one enters.
        if (!Collisions.empty()) {
            // A copy, because removing the contact would take the key in the table with it.
            const engine::Ref<engine::Collider> old = Collisions.begin()->first;
            removeContact(old);
        }
        if (hit) {
            auto record = addContact(*hit.collider);
            // Filled before the event, so listeners read this step's hit.
            fill(*record);
            OnContactEnterEvent.invoke(record);
        }
    }

    // Stored in both modes, so switching to TrackDeltaPosition starts from the previous step's
    // position.
    LastPosition = position;
    placeHitShot();
}

void ObjectRaycastPhysics::onDeactivate() {
    if (engine::Transform* marker = HitShot.get())
        if (marker->object().activeFlag()) marker->object().setActive(false);
    // Makes Distance() return MaxDistance while the sensor is inactive.
    hit = engine::CastHit{};
    Collisions.clear();  // no exit events
}

void ObjectRaycastPhysics::placeHitShot() {
    engine::Transform* marker = HitShot.get();
    if (!marker) return;
    engine::SceneObject& shot = marker->object();
    if (!hit) {
        if (shot.activeFlag()) shot.setActive(false);
        return;
    }
    if (!shot.activeFlag()) shot.setActive(true);
    marker->setPosition(hit.point);
    const engine::Vector3 forward = transform().forward();
    switch (DirectionMode) {
        case HitDirectionMode::SameAsTransform:
            marker->setForward(forward);
            break;
        case HitDirectionMode::AlongsideNormal:
            marker->setForward(hit.normal);
            break;
        case HitDirectionMode::Reflect:
            // A forward along (1, -1, 0) on a floor with normal (0, 1, 0) points the marker along
            // (1, 1, 0).
            marker->setForward(engine::Vector3::reflect(forward, hit.normal));
            break;
    }
}

ENGINE_ENUM(ObjectRaycastPhysics::CastMode, Default, TrackDeltaPosition)
ENGINE_ENUM(ObjectRaycastPhysics::HitDirectionMode, SameAsTransform, AlongsideNormal, Reflect)
ENGINE_COMPONENT(ObjectRaycastPhysics, (kit::objects::ObjectCollisionPhysics),
                 (Mask, TriggerOption, Thickness, MaxDistance, Mode, HitShot, DirectionMode))
ENGINE_READ_ONLY_PROPERTY(ObjectRaycastPhysics, Distance, Distance)

}  // namespace kit::objects

// Lets scene data name the trigger option ("UseGlobal", "Ignore", "Hit").
namespace engine {
ENGINE_ENUM(TriggerHits, UseGlobal, Ignore, Hit)
}  // namespace engine

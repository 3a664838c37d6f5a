/*
 * Moves an object to a pose chosen by its mode, with the pose recorded at creation as the default.
 * Touching a pad only records a destination; nothing moves until Teleport is called.
 */
#include "kit/objects/object_teleportable_controller.h"

#include "kit/objects/manager_simulation_physics.h"
#include "platform/reflection.h"

namespace kit::objects {

void ObjectTeleportableController::onCreate() {
    InitialPosition = transform().position();
    InitialRotation = transform().rotation();
}

void ObjectTeleportableController::onTriggerEnter(engine::Collider& other) {
    // Leaving the pad keeps it: the last pad touched stays the destination.
    if (other.object().get<ObjectTeleportController>()) activeTeleport = &other.transform();
}

void ObjectTeleportableController::Teleport() {
    engine::Vector3 position = InitialPosition;
    engine::Quaternion rotation = InitialRotation;
    // A destination that is gone falls back to the initial pose, like a missing one.
    if (Mode == TeleportMode::Random && !Teleports.empty()) {
        // The draw is used as an index without a further check, so it relies on the upper bound
        // being left out: three points give 0, 1 or 2.
        const int r = engine::random().range(0, static_cast<int>(Teleports.size()));
        if (engine::Transform* t = Teleports[r].get()) {
            position = t->position();
            rotation = t->rotation();
        }
    } else if (Mode == TeleportMode::ActiveTeleport) {
        if (engine::Transform* t = activeTeleport.get()) {
            position = t->position();
            rotation = t->rotation();
        }
    }
    // The order matters: interpolation is reset once the new pose is set, and the event comes last
    // so that its listeners find the object already at the destination.
    transform().setPositionAndRotation(position, rotation);
    if (auto* interpolation = get<RigidbodyInterpolationPhysics>()) interpolation->ResetTransform();
    OnTeleport.invoke();
}

ENGINE_ENUM(ObjectTeleportableController::TeleportMode, InitialPosition, ActiveTeleport, Random)
ENGINE_COMPONENT(ObjectTeleportController, (engine::Component), ())
ENGINE_COMPONENT(ObjectTeleportableController, (engine::Component),
                 (Mode, Teleports, OnTeleport, Teleport))

}  // namespace kit::objects

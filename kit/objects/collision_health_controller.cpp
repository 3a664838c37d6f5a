#include "kit/objects/collision_health_controller.h"

#include "platform/reflection.h"

namespace kit::objects {

void CollisionHealthController::onPhysicsStep() {
    // Listeners of the health events may add or remove contacts: walk the entries as
    // they were at the start. One removed meanwhile is skipped, one added waits for the
    // next step, and one whose health component is gone leaves the table.
    passEntries.clear();
    for (const auto& entry : healthControllers) passEntries.push_back(entry);
    const float scale = engine::time().timeScale();
    for (const auto& [collider, controller] : passEntries) {
        auto it = healthControllers.find(collider);
        if (it == healthControllers.end() || it->second.id() != controller.id()) continue;
        ObjectHealthController* target = controller.get();
        if (!target) {
            healthControllers.erase(it);
            continue;
        }
        target->SetHealth(target->Health() + HealthDelta * scale);
    }
}

void CollisionHealthController::SetHealth(std::shared_ptr<CollisionData> collision) {
    if (!collision) return;
    engine::Collider* other = collision->OtherCollider.get();
    if (!other) return;  // the collider no longer exists
    ObjectHealthController* target = nullptr;
    if (cachedCollider.get() == other) target = cachedController.get();
    if (!target) {
        target = other->getInParents<ObjectHealthController>();
        if (!target) return;  // the cache stays as it was
        cachedController = target;
        cachedCollider = other;
    }
    target->SetHealth(target->Health() + HealthDelta);
}

void CollisionHealthController::AddCollision(std::shared_ptr<CollisionData> collision) {
    if (!collision) return;
    engine::Collider* other = collision->OtherCollider.get();
    if (!other) return;
    engine::Ref<engine::Collider> key(other);
    if (healthControllers.contains(key)) return;
    if (ObjectHealthController* target = other->getInParents<ObjectHealthController>())
        healthControllers.emplace(key, target);
}

void CollisionHealthController::RemoveCollision(std::shared_ptr<CollisionData> collision) {
    if (!collision) return;
    // By identity, so that a destroyed collider's entry can still be removed.
    healthControllers.erase(collision->OtherCollider);
}

ENGINE_COMPONENT(CollisionHealthController, (engine::Component),
                 (HealthDelta, SetHealth, AddCollision, RemoveCollision))

}  // namespace kit::objects

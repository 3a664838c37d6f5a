// Changes the health of whatever a collision sensor reports: once per reported contact
// (SetHealth), or on every physics step while a contact lasts (AddCollision ..
// RemoveCollision). Wire the operations to a sensor's enter and exit events.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kit/objects/object_health_controller.h"
#include "kit/objects/objects.h"

namespace kit::objects {

class CollisionHealthController : public engine::Component {
public:
    float HealthDelta = 0;  // added per application; negative hurts, positive heals

    void SetHealth(std::shared_ptr<CollisionData> collision);        // one-shot change
    void AddCollision(std::shared_ptr<CollisionData> collision);     // start the continuous change
    void RemoveCollision(std::shared_ptr<CollisionData> collision);  // stop it

    int contactCount() const { return static_cast<int>(healthControllers.size()); }

protected:
    void onPhysicsStep() override;

private:
    engine::Ref<ObjectHealthController> cachedController;
    engine::Ref<engine::Collider> cachedCollider;
    ColliderMap<engine::Ref<ObjectHealthController>> healthControllers;
    // The entries at the start of a pass, reused so that the pass does not allocate.
    std::vector<std::pair<engine::Ref<engine::Collider>, engine::Ref<ObjectHealthController>>>
        passEntries;
};

}  // namespace kit::objects

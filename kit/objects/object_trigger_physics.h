// A collision sensor driven by the trigger colliders of its object: a collider that
// enters one becomes a contact, refreshed every physics step until it leaves, is
// destroyed or is disabled.
#pragma once

#include <vector>

#include "kit/objects/objects.h"

namespace kit::objects {

class ObjectTriggerPhysics : public ObjectCollisionPhysics {
public:
    // When above 0, point and normal come from a ray cast along the sensor's forward
    // direction against the touched collider, up to this length.
    float RaycastDistance = 0;

protected:
    void onPhysicsStep() override;
    void onTriggerEnter(engine::Collider& other) override;
    void onTriggerExit(engine::Collider& other) override;

private:
    void UpdateCollisionData(engine::Collider& collider);
    std::vector<engine::Ref<engine::Collider>> UnusedColliders;  // reused every step
};

}  // namespace kit::objects

// A listener for a collision sensor's enter event: cuts off the limb whose collider the
// sensor reports and releases its ragdoll bodies from the animation.
#pragma once

#include <memory>

#include "kit/objects/objects.h"

namespace kit::mesh {

class CollisionDismembermentPhysics : public engine::Component {
public:
    void Dismember(std::shared_ptr<kit::objects::CollisionData> data);
};

}  // namespace kit::mesh

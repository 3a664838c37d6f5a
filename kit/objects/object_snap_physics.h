// Parents touching bodies to this object while the contact lasts, so that they ride
// along with it (a moving platform). Wire Attach and Detach to a sensor's enter and exit.
#pragma once

#include <memory>

#include "kit/objects/objects.h"

namespace kit::objects {

class ObjectSnapPhysics : public engine::Component {
public:
    void Attach(std::shared_ptr<CollisionData> data);
    void Detach(std::shared_ptr<CollisionData> data);

    int attachedCount() const { return static_cast<int>(children.size()); }

private:
    ColliderMap<engine::Ref<engine::Transform>> children;  // contact -> the body parented here
};

}  // namespace kit::objects

// A launch pad: a rigid body whose collider enters this object's trigger gets its
// velocity replaced by Power along Direction (in this object's space).
#pragma once

#include "platform/math.h"
#include "platform/physics.h"

namespace kit::objects {

class ObjectImpulsePhysics : public engine::Component {
public:
    engine::Vector3 Direction;  // local space; only its direction counts
    float Power = 0;            // launch speed, units per second

protected:
    void onTriggerEnter(engine::Collider& other) override;
};

}  // namespace kit::objects

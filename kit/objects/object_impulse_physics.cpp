#include "kit/objects/object_impulse_physics.h"

#include "platform/reflection.h"

namespace kit::objects {

void ObjectImpulsePhysics::onTriggerEnter(engine::Collider& other) {
    engine::Rigidbody* body = other.attachedBody();
    if (!body) return;
    // normalized() gives the zero vector at a length of 1e-5 or less: the pad stops it.
    const engine::Vector3 direction = transform().toWorldDirection(Direction.normalized());
    body->setVelocity(direction * Power);  // replaced, not added to
}

ENGINE_COMPONENT(ObjectImpulsePhysics, (engine::Component), (Direction, Power))

}  // namespace kit::objects

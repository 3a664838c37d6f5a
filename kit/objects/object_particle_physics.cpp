#include "kit/objects/object_particle_physics.h"

#include <memory>

#include "platform/reflection.h"

namespace kit::objects {

void ObjectParticlePhysics::onFirstFrame() {
    particle = get<engine::ParticleEmitter>();
}

void ObjectParticlePhysics::onParticleHit(const engine::ParticleHit& hit) {
    // The object a particle hits hears of it too: only our own system's particles count,
    // and only hits on a collider (the emitter's ground plane has none).
    engine::ParticleEmitter* own = particle.get();
    if (!own || hit.emitter != own || !hit.collider) return;
    auto record = std::make_shared<CollisionData>();
    record->OtherCollider = hit.collider;
    record->Point = hit.point;
    OnContactEnterEvent.invoke(record);
}

ENGINE_COMPONENT(ObjectParticlePhysics, (kit::objects::ObjectCollisionPhysics), ())

}  // namespace kit::objects

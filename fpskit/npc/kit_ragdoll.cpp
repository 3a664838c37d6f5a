#include <algorithm>

#include "platform/fpskit.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace fpskit {

void KitRagdoll::onCreate() {
    if (!bodyParts.empty()) return;
    for (engine::Rigidbody* body : getAllInChildren<engine::Rigidbody>(true))
        if (&body->object() != &object()) bodyParts.push_back(body);
}

void KitRagdoll::onActivate() {
    setKinematic(true);
}

void KitRagdoll::onDeactivate() {
    if (object().destroyed()) return;  // going away: nothing to let fall
    setKinematic(false);
}

bool KitRagdoll::hasRagdoll() const {
    int parts = 0;
    for (const auto& body : bodyParts)
        if (body) ++parts;
    return parts > 1;
}

void KitRagdoll::switchToRagdoll(const Damage& lastHit) {
    if (enabled())
        setEnabled(false);
    else if (!limp_)
        setKinematic(false);
    if (!(lastHit.impulse > 0) || lastHit.direction.lengthSquared() < 1e-8f) return;
    // The body part nearest the hit takes the push (impulse over its mass).
    engine::Rigidbody* nearest = nullptr;
    float best = engine::kInfinity;
    for (const auto& ref : bodyParts) {
        engine::Rigidbody* body = ref.get();
        if (!body) continue;
        const float d = (body->transform().position() - lastHit.point).lengthSquared();
        if (d < best) best = d, nearest = body;
    }
    // As a velocity: the bodies turn dynamic only at the next physics step, and forces
    // on a kinematic body are dropped while a velocity waits for it.
    if (nearest)
        nearest->setVelocity(lastHit.direction.normalized() *
                             (lastHit.impulse / std::max(nearest->mass, 0.1f)));
}

void KitRagdoll::setKinematic(bool kinematic) {
    limp_ = !kinematic;
    for (const auto& ref : bodyParts)
        if (engine::Rigidbody* body = ref.get()) {
            body->isKinematic = kinematic;
            if (!kinematic) body->wakeUp();
        }
    // The standing shape on the character's own object would hold the limbs up.
    for (engine::Collider* shape : object().getAll<engine::Collider>())
        shape->setEnabled(kinematic);
}

ENGINE_COMPONENT(KitRagdoll, (engine::Component), (bodyParts))

}  // namespace fpskit

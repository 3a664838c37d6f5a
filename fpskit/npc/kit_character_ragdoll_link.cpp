// The damage receiver's ragdoll switch on the mesh kit's character ragdoll: a death
// disables the ragdoll component (which releases its bodies), turns off the standing
// shape on the character's own object and pushes the body part nearest the hit.
#include <algorithm>

#include "kit/mesh/character_ragdoll_physics.h"
#include "platform/fpskit.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace fpskit {

class KitCharacterRagdollLink : public engine::Component, public RagdollSwitch {
public:
    engine::Ref<kit::mesh::CharacterRagdollPhysics> ragdoll;  // empty: on this object or below

    bool hasRagdoll() const override {
        const kit::mesh::CharacterRagdollPhysics* r = target();
        return r && r->hasRagdoll();
    }

    void switchToRagdoll(const Damage& lastHit) override {
        kit::mesh::CharacterRagdollPhysics* r = target();
        if (!r) return;
        r->setEnabled(false);
        for (engine::Collider* shape : object().getAll<engine::Collider>())
            shape->setEnabled(false);
        if (!(lastHit.impulse > 0) || lastHit.direction.lengthSquared() < 1e-8f) return;
        // A velocity, not a force: the bodies turn dynamic only at the next physics step.
        if (engine::Rigidbody* nearest = r->nearestBody(lastHit.point))
            nearest->setVelocity(lastHit.direction.normalized() *
                                 (lastHit.impulse / std::max(nearest->mass, 0.1f)));
    }

private:
    kit::mesh::CharacterRagdollPhysics* target() const {
        if (auto* r = ragdoll.get()) return r;
        return getInChildren<kit::mesh::CharacterRagdollPhysics>(true);
    }
};

ENGINE_COMPONENT(KitCharacterRagdollLink, (engine::Component), (ragdoll))

}  // namespace fpskit

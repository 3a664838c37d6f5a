// A collision sensor for a particle system on the same object: every particle of it that
// hits a collider is an enter event of its own. It keeps no contacts and raises no exit.
#pragma once

#include "kit/objects/objects.h"
#include "platform/render.h"

namespace kit::objects {

class ObjectParticlePhysics : public ObjectCollisionPhysics {
protected:
    void onFirstFrame() override;
    void onParticleHit(const engine::ParticleHit& hit) override;

private:
    engine::Ref<engine::ParticleEmitter> particle;  // found on the first frame
};

}  // namespace kit::objects

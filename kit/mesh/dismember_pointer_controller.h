// The demo's hand on a soldier: a click on the standing soldier (or its key) lets it go
// limp as a ragdoll, a click on a limb of the ragdoll (or the cut key) cuts that limb off.
#pragma once

#include <string>

#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/collision_dismemberment_physics.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace kit::mesh {

class DismemberPointerController : public engine::Component {
public:
    engine::Ref<CharacterRagdollPhysics> Ragdoll;
    engine::Ref<CollisionDismembermentPhysics> Dismemberment;  // empty: on this object
    std::string CutLimb = "LeftUpperArm";                      // the limb the cut key takes off
    std::string RagdollKey = "R";
    std::string CutKey = "C";
    float PushSpeed = 3;  // given to the body part nearest the click
    float MaxDistance = 200;
    engine::LayerMask Mask = engine::LayerMask::everything();

    // Lets the soldier go limp, the body part nearest `point` pushed along `direction`.
    void SwitchToRagdoll();
    void SwitchToRagdollAt(engine::Vector3 point, engine::Vector3 direction);
    // Cuts off the limb named CutLimb, or the limb of `collider`.
    void CutLimbOff();
    bool CutCollider(engine::Collider* collider);

protected:
    void onFrame() override;

private:
    engine::Collider* limbCollider(const std::string& name) const;
};

}  // namespace kit::mesh

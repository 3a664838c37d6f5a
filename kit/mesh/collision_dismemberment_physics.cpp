/*
 * Turns a collision report into a cut: the struck object must carry a JointDismemberPhysics, whose
 * BreakJoint runs first; then the CharacterRagdollPhysics found through its parents, if there is
 * one, drops its links to that limb.
 */
#include "kit/mesh/collision_dismemberment_physics.h"

#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/joint_dismember_physics.h"
#include "platform/reflection.h"

namespace kit::mesh {

void CollisionDismembermentPhysics::Dismember(std::shared_ptr<kit::objects::CollisionData> data) {
    engine::Collider* collider = data ? data->OtherCollider.get() : nullptr;
    if (!collider) return;
    auto* limb = collider->object().get<JointDismemberPhysics>();
    if (!limb) return;
    limb->BreakJoint();
    if (auto* ragdoll = collider->object().getInParents<CharacterRagdollPhysics>())
        ragdoll->DetachCollider(collider);
}

ENGINE_COMPONENT(CollisionDismembermentPhysics, (engine::Component), (Dismember))

}  // namespace kit::mesh

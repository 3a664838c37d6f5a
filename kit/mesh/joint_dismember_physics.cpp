/*
 * Links a limb's bone to the visual that cuts it: onCreate looks up the visual and the joint once,
 * and BreakJoint passes this object's name on as the fragment to cut.
 */
#include "kit/mesh/joint_dismember_physics.h"

#include "kit/mesh/ragdoll_dismemberment_visual.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::mesh {

void JointDismemberPhysics::onCreate() {
    sqrBreakForce = breakForce * breakForce;
    sqrBreakTorque = breakTorque * breakTorque;
    visual = getInParents<RagdollDismembermentVisual>();
    joint = get<engine::Joint>();
}

RagdollDismembermentVisual* JointDismemberPhysics::dismembermentVisual() const {
    return visual.get();
}

void JointDismemberPhysics::BreakJoint() {
    if (RagdollDismembermentVisual* v = visual.get()) {
        v->Dismember(object().name());
    } else if (!reportedNoVisual_) {
        engine::logError("JointDismemberPhysics on \"" + object().name() +
                         "\" has no RagdollDismembermentVisual above it: nothing is cut");
        // Later calls without a visual stay quiet, yet still reach the disabling below.
        reportedNoVisual_ = true;
    }
    setEnabled(false);
}

ENGINE_COMPONENT(JointDismemberPhysics, (engine::Component), (breakForce, breakTorque, BreakJoint))

}  // namespace kit::mesh

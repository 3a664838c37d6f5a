// On a limb's bone, beside the joint that ties it to its parent: BreakJoint asks the
// body's dismemberment visual to cut the fragment named like this object.
#pragma once

#include "platform/physics.h"
#include "platform/scene.h"

namespace kit::mesh {

class RagdollDismembermentVisual;

class JointDismemberPhysics : public engine::Component {
public:
    // Parameters, read-only while running. Stored squared; no load test reads them yet.
    float breakForce = 1000;
    float breakTorque = 1000;

    // Asks for the cut and disables this component; a second call asks again.
    void BreakJoint();

    RagdollDismembermentVisual* dismembermentVisual() const;
    engine::Joint* limbJoint() const { return joint.get(); }
    float squaredBreakForce() const { return sqrBreakForce; }
    float squaredBreakTorque() const { return sqrBreakTorque; }

protected:
    void onCreate() override;

private:
    engine::Ref<RagdollDismembermentVisual> visual;
    engine::Ref<engine::Joint> joint;
    float sqrBreakForce = 0;
    float sqrBreakTorque = 0;
    bool reportedNoVisual_ = false;
};

}  // namespace kit::mesh

// A collision sensor that makes its own ray or sphere cast every physics step and keeps
// at most one contact: the collider the cast hits. An optional marker shows the hit.
#pragma once

#include "kit/objects/objects.h"

namespace kit::objects {

class ObjectRaycastPhysics : public ObjectCollisionPhysics {
public:
    enum class CastMode {
        Default = 0,             // from the position along the forward direction
        TrackDeltaPosition = 1,  // along the path travelled since the last physics step
    };
    enum class HitDirectionMode {
        SameAsTransform = 0,  // the marker looks along the sensor's forward direction
        AlongsideNormal = 1,  // along the hit normal
        Reflect = 2,          // along the forward direction reflected about the normal
    };

    // Ray parameters.
    engine::LayerMask Mask = engine::LayerMask::everything();
    engine::TriggerHits TriggerOption = engine::TriggerHits::UseGlobal;
    float Thickness = 0;     // sphere radius; 0 or less casts a thin ray
    float MaxDistance = 50;  // cast length in Default mode
    CastMode Mode = CastMode::Default;
    // Hit shot parameters.
    engine::Ref<engine::Transform> HitShot;  // marker shown at the hit point
    HitDirectionMode DirectionMode = HitDirectionMode::SameAsTransform;

    // Distance of the last hit, or MaxDistance when the last cast hit nothing.
    float Distance() const { return hit ? hit.distance : MaxDistance; }

protected:
    void onActivate() override;
    void onPhysicsStep() override;
    void onDeactivate() override;

private:
    void placeHitShot();

    engine::Vector3 LastPosition;
    engine::CastHit hit;  // only its collider's presence is read after the step
};

}  // namespace kit::objects

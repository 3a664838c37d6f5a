// Takes the stepping of the physics world over, so that interpolated bodies are put back
// at their true pose before each step and their new pose is recorded after it; between
// steps, every frame draws them between their last two recorded poses.
#pragma once

#include <vector>

#include "platform/handle.h"
#include "platform/scene.h"

namespace kit::objects {

class RigidbodyInterpolationPhysics;

class ManagerSimulationPhysics : public engine::Component {
public:
    static engine::Ref<ManagerSimulationPhysics> Instance;  // the running scene's manager
    std::vector<engine::Ref<RigidbodyInterpolationPhysics>> Interpolators;  // in registration order

    // How far the frame is past the last physics step, in steps (not clamped).
    static float interpolationFactor();

protected:
    void onCreate() override;
    void onPhysicsStep() override;
    void onFrame() override;
    void onDestroy() override;
};

// Records its object's local pose after every physics step, and places it between the
// last two recorded poses every frame. Registered with the manager from its first frame
// until it is destroyed, also while deactivated.
class RigidbodyInterpolationPhysics : public engine::Component {
public:
    bool InterpolatePosition = true;
    bool InterpolateRotation = false;

    void UpdateTransform();        // previous <- current <- the transform's local pose
    void Interpolate(float lerp);  // between previous and current, factor clamped to 0..1
    void RevertTransform();        // back to the current (true) pose
    void ResetTransform();         // previous and current <- the transform's local pose

    engine::Vector3 previousPosition() const { return previousLocalPosition; }
    engine::Vector3 currentPosition() const { return currentLocalPosition; }
    engine::Quaternion previousRotation() const { return previousLocalRotation; }
    engine::Quaternion currentRotation() const { return currentLocalRotation; }

protected:
    void onFirstFrame() override;
    void onDestroy() override;
    void onParentChanged() override;

private:
    engine::Vector3 currentLocalPosition;
    engine::Vector3 previousLocalPosition;
    engine::Quaternion currentLocalRotation;
    engine::Quaternion previousLocalRotation;
    bool registered = false;
};

}  // namespace kit::objects

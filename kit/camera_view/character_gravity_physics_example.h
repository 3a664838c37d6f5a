// Gives its object a gravity of its own that jumps at random between the six axis
// directions or switches off, and turns the object's up direction against it.
#pragma once

#include <array>

#include "platform/handle.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/sequence.h"

namespace kit::camera_view {

class CharacterGravityPhysicsExample : public engine::Component {
public:
    float GUpdatePeriod = 3;  // seconds between two changes of gravity

    engine::ConstantForce* gravityForce() const { return force.get(); }

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    bool IgnoreGravity() const;
    engine::Sequence GravityUpdater();

    engine::Ref<engine::ConstantForce> force;
    float SlerpPower = 0.3f;
    std::array<engine::Vector3, 7> GDirections{{{0, 0, 0},
                                                {1000, 0, 0},
                                                {-1000, 0, 0},
                                                {0, 1000, 0},
                                                {0, -1000, 0},
                                                {0, 0, 1000},
                                                {0, 0, -1000}}};
};

}  // namespace kit::camera_view

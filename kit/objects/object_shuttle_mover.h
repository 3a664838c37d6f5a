// Moves its object back and forth between its starting place and a local offset from
// it, easing at both ends, on the physics steps (so what rides on it moves with the
// simulation). A moving platform for the playground.
#pragma once

#include "platform/scene.h"

namespace kit::objects {

class ObjectShuttleMover : public engine::Component {
public:
    engine::Vector3 Offset{0, 0, 4};  // the far end, in the parent's space
    float Period = 6;                 // seconds of game time for the way there and back

protected:
    void onFirstFrame() override;
    void onPhysicsStep() override;

private:
    engine::Vector3 start;
    float elapsed = 0;
};

}  // namespace kit::objects

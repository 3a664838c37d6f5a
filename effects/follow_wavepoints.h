// Walks its object round a loop of waypoints (the children of `wavepoints`, in order)
// at a constant speed, turning gradually towards the next one and keeping its animation
// controller in the running state. It never stops.
#pragma once

#include "platform/animation.h"
#include "platform/scene.h"

namespace effects {

class fOLLOWwAVEPOINTS : public engine::Component {
public:
    engine::Ref<engine::SceneObject> wavepoints;  // parent of the waypoints
    int increment = 0;                            // index of the waypoint approached
    float speed = 0;                              // units per second
    float LookrotationSpeed = 0;                  // radians per second

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    engine::Ref<engine::AnimationController> anim;
};

// `current` turned towards `target` by at most `maxRadians`, keeping the length of
// `current`. Opposite directions turn about the up axis.
engine::Vector3 turnDirectionTowards(engine::Vector3 current, engine::Vector3 target,
                                     float maxRadians);

}  // namespace effects

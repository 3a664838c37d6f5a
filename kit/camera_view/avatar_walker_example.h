// An example avatar behaviour for trying the camera view out: walks its rigid body by
// the avatar's movement input relative to where the view looks, on the plane of its own
// up direction (so it walks on walls under a turned gravity), jumps, and turns a body
// object towards the view or the way it moves. It drives only while a player has it.
#pragma once

#include <string>
#include <vector>

#include "kit/input/avatar_overall_input.h"
#include "platform/handle.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace kit::camera_view {

class AvatarWalkerExample : public engine::Component {
public:
    std::string MovementInput = "Movement";  // direction: x sideways, y ahead
    std::string JumpInput = "Jump";          // button; may be missing
    float Speed = 4;                         // units per second at full input
    float JumpSpeed = 5;                     // units per second along up
    engine::Ref<engine::Transform> Body;     // turned; may be this object or absent
    bool FaceView = true;                    // the body faces the view; else the way it moves
    float TurnLerp = 0.25f;

    bool grounded();

protected:
    void onFirstFrame() override;
    void onPhysicsStep() override;
    void onFrame() override;

private:
    engine::Vector3 viewForward(engine::Vector3 up) const;

    engine::Ref<kit::input::AvatarOverallInput> avatar;
    engine::Ref<engine::Rigidbody> body;
    kit::input::VirtualInputRef move, jump;
    engine::Vector3 heading;            // the last way it moved
    std::vector<engine::CastHit> hits;  // reused by the ground probe
};

}  // namespace kit::camera_view

// A minimal rigid-body character for an input-kit avatar: heading from the avatar's look
// yaw, horizontal velocity from a direction input, a jump from a button, and a short
// ground ray under the feet with landing and take-off events.
#pragma once

#include <string>
#include <vector>

#include "kit/input/avatar_overall_input.h"
#include "platform/physics.h"

namespace kit::objects {

class CharacterBasicController : public engine::Component {
public:
    // Input.
    std::string MovementDirection = "Movement";
    std::string JumpButton = "Jump";
    // Parameters.
    float MoveSpeed = 2;  // units per second at full input
    float JumpPower = 5;  // upward speed of a jump
    engine::SceneEvent<> OnLand;
    engine::SceneEvent<> OnAirborne;

    bool IsGrounded() const { return isGrounded; }
    void SetIsGrounded(bool value);  // raises OnLand or OnAirborne on a change

protected:
    void onCreate() override;
    void onFrame() override;
    void onPhysicsStep() override;

private:
    engine::Quaternion yawRotation() const;
    bool groundBelow();
    void missingInput(const std::string& name);

    engine::Ref<kit::input::AvatarOverallInput> input;
    bool isGrounded = false;
    engine::Ref<engine::Rigidbody> rigidbody;
    std::vector<engine::CastHit> groundHits;  // reused by the ground ray
    bool reported = false;                    // a missing input name was logged
};

}  // namespace kit::objects

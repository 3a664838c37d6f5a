// Moves a hub's value into the controlled avatar's input of the same name, once per
// physics step.
#pragma once

#include <string>

#include "kit/input/avatar_overall_input.h"
#include "kit/input/input_hub_controller.h"
#include "platform/handle.h"

namespace kit::input {

class InputPostprocessController : public engine::Component {
public:
    std::string AvatarInputName;
    bool NormalizeMagnitude = true;  // directions to length 1, axes to [-1, 1]

    // The avatar the player camera above controls now.
    AvatarOverallInput* input() const;

protected:
    void onCreate() override;
    void onPhysicsStep() override;

    engine::Ref<engine::Component> playerCamera;  // PlayerCameraController on this or above
    engine::Ref<InputHubController> hub;

private:
    engine::Ref<AvatarOverallInput> reportedAvatar;  // the missing input was logged for it
};

}  // namespace kit::input

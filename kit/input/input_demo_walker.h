// A stand-in avatar behaviour for trying a control layout out: walks and turns its
// object by the avatar's direction inputs, hops and squats its body on two buttons and
// lists the pressed buttons on a label.
#pragma once

#include <cstdint>
#include <string>

#include "kit/input/avatar_overall_input.h"
#include "platform/handle.h"
#include "platform/ui.h"

namespace kit::input {

class InputDemoWalker : public engine::Component {
public:
    std::string MoveInput = "Movement";   // direction: x sideways, y ahead
    std::string LookInput = "ViewDelta";  // direction: x turns
    std::string JumpInput = "Jump";
    std::string CrouchInput = "Crouch";
    float Speed = 3;                      // units per second at full deflection
    float TurnDegrees = 0.5f;             // per unit of look input per frame
    float JumpSpeed = 4;                  // units per second upward at the hop's start
    engine::Ref<engine::Transform> Body;  // the picture that hops and squats
    engine::Ref<engine::Text> Label;      // shows the pressed buttons; may be absent
    std::string Title;                    // the label's first words

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    VirtualInputRef find(const std::string& name) const;
    void showPressed();

    engine::Ref<AvatarOverallInput> avatar;
    VirtualInputRef move, look, jump, crouch;
    float height = 0, climb = 0;  // the hop: offset and vertical speed
    engine::Vector3 bodyScale{1, 1, 1};
    std::uint64_t shown = ~0ull;  // the pressed set on the label now
};

}  // namespace kit::input

/*
 * Copies input values between two avatars on every frame, over pairs of records that share a name.
 * Setting a partner releases the old receiving side, switches the component on or off and rebuilds
 * the pairs, so the frame step only has to walk them.
 */
#include "kit/input/input_transfer_controller.h"

#include "platform/reflection.h"

namespace kit::input {

void InputTransferController::onCreate() {
    thisAvatar = get<AvatarOverallInput>();
}

void InputTransferController::onFirstFrame() {
    // A partner given in scene data alone is connected as if it had been set.
    if (OtherAvatar && connectedRecords.empty()) {
        AvatarOverallInput* stored = OtherAvatar.get();
        // Cleared first because otherAvatar returns at once when given the partner it already
        // holds.
        OtherAvatar = nullptr;
        otherAvatar(stored);
    }
}

void InputTransferController::otherAvatar(AvatarOverallInput* v) {
    if (OtherAvatar.get() == v) return;
    if (OtherAvatar && !connectedRecords.empty()) {
        // Without this reset the receiving records would keep the last copied values, such as a
        // button that stays pressed. All three fields are cleared, whatever the record's type.
        for (auto& [mine, theirs] : connectedRecords) {
            VirtualInputComponent& receiving = mode == TransferMode::Receive ? *mine : *theirs;
            receiving.Axis = 0;
            receiving.Direction = {};
            receiving.isPressed(false);
        }
    }
    OtherAvatar = v;
    // Null or this object's own avatar as partner turns the component off.
    const bool on = v && v != thisAvatar.get();
    setEnabled(on);
    if (on) connect();
}

void InputTransferController::connect() {
    ConnectedInputs.clear();
    connectedRecords.clear();
    AvatarOverallInput* self = thisAvatar.get();
    AvatarOverallInput* other = OtherAvatar.get();
    if (!self || !other) return;
    const InputMap& mine = self->inputs();
    const InputMap& theirs = other->inputs();
    // Names that only one side has are skipped: Jump and Crouch here against Jump and Fire there
    // connect only Jump.
    for (const std::string& name : mine.names()) {
        const VirtualInputRef* partner = theirs.findRef(name);
        if (!partner) continue;
        ConnectedInputs.push_back(name);
        // Holding the records themselves spares a lookup by name on each frame, but a name added
        // to either avatar later is not picked up until the next connect.
        connectedRecords.emplace_back(*mine.findRef(name), *partner);
    }
}

void InputTransferController::onFrame() {
    if (!OtherAvatar) return;
    for (auto& [mine, theirs] : connectedRecords) {
        const VirtualInputComponent& from = mode == TransferMode::Send ? *mine : *theirs;
        VirtualInputComponent& to = mode == TransferMode::Send ? *theirs : *mine;
        switch (to.Type) {
            case InputType::Button:
                to.isPressed(from.isPressed());
                break;
            case InputType::Direction:
                to.Direction = from.Direction;
                break;
            case InputType::Axis:
                to.Axis = from.Axis;
                break;
        }
    }
}

ENGINE_ENUM(InputTransferController::TransferMode, Send, Receive)
ENGINE_COMPONENT(InputTransferController, (engine::Component), (OtherAvatar, mode))

}  // namespace kit::input

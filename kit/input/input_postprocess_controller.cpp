/*
 * On each physics step, has the hub on the same object choose a device, then copies that device's
 * value into the avatar record named by AvatarInputName. The avatar comes from the player camera
 * or, without such a camera, from a search whose result is kept.
 */
#include "kit/input/input_postprocess_controller.h"

#include "kit/input/player_camera_link.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::input {

AvatarOverallInput* InputPostprocessController::input() const {
    // Asked again on every call, so a switch to another avatar takes effect on the next step.
    if (playerCamera) return controllableAvatarOf(playerCamera.get());
    // A level without avatars would otherwise walk every object each step.
    if (!fallbackAvatar && AvatarOverallInput::liveCount() > 0) {
        // An avatar on this object or above it is preferred to one found elsewhere in the world.
        AvatarOverallInput* a = getInParents<AvatarOverallInput>();
        fallbackAvatar = a ? a : object().world().findComponent<AvatarOverallInput>();
    }
    return fallbackAvatar.get();
}

void InputPostprocessController::onCreate() {
    hub = get<InputHubController>();
    playerCamera = findPlayerCamera(*this);
    // Touches must never read as mouse buttons or mouse axes.
    engine::input::setSimulateMouseWithTouches(false);
}

void InputPostprocessController::onPhysicsStep() {
    InputHubController* h = hub.get();
    if (!h) return;
    // Runs before the avatar is looked up, so mode events still fire while there is no avatar.
    h->Process();
    AvatarOverallInput* avatar = input();
    // No device has been in use yet: nothing to copy.
    if (!avatar || !h->Input) return;
    VirtualInputComponent* target = avatar->inputs().find(AvatarInputName);
    if (!target) {
        // This runs every step, so the error is logged once until a different avatar lacks the
        // input too.
        if (reportedAvatar.get() != avatar) {
            engine::logError("InputPostprocessController on \"" + object().name() +
                             "\": the avatar \"" + avatar->object().name() + "\" has no input \"" +
                             AvatarInputName + "\"");
            reportedAvatar = avatar;
        }
        return;
    }
    const VirtualInputComponent& source = *h->Input;
    // The receiving record's type decides which field is carried over, whatever the device control
    // filled in.
    switch (target->Type) {
        case InputType::Button:
            target->isPressed(source.isPressed());
            break;
        case InputType::Direction: {
            engine::Vector2 d = source.Direction;
            // Long vectors are shortened and short ones stay as they are: (3, 4) has a squared
            // length of 25 and becomes (0.6, 0.8), while (0.3, 0.4) passes unchanged.
            float sq = d.x * d.x + d.y * d.y;
            if (NormalizeMagnitude && sq > 1) {
                float len = std::sqrt(sq);
                d = {d.x / len, d.y / len};
            }
            target->Direction = d;
            break;
        }
        case InputType::Axis: {
            float a = source.Axis;
            if (NormalizeMagnitude) a = a < -1 ? -1.0f : (a > 1 ? 1.0f : a);
            target->Axis = a;
            break;
        }
    }
}

ENGINE_COMPONENT(InputPostprocessController, (engine::Component),
                 (AvatarInputName, NormalizeMagnitude))

}  // namespace kit::input

/*
 * Seats an interacting sender by making its object a child of the seat, so the child list itself
 * records who sits there. The first frame hooks Enter to the receiver's interaction event and Exit
 * to the exit button of the avatar above the seat. Both end in SetSenderSeatState, which switches
 * parent and physics together.
 */
#include "kit/interaction/avatar_seat_controller.h"

#include "kit/camera_view/player_camera_controller.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace kit::interaction {

engine::Transform* AvatarSeatController::occupant() const {
    // An occupant destroyed while seated is gone for the seat at once, not at the end
    // of the frame, so the seat is free again.
    for (engine::Transform* child : transform().children())
        if (!child->object().destroyed()) return child;
    return nullptr;
}

void AvatarSeatController::onFirstFrame() {
    engine::Ref<AvatarSeatController> self(this);
    if (InteractionReceiverController* r = InteractionReceiver.get())
        r->OnInteractionPerform.addListener([self](InteractionSenderController* sender) {
            if (AvatarSeatController* seat = self.get()) seat->Enter(sender);
        });
    auto* avatar = getInParents<kit::input::AvatarOverallInput>();
    kit::input::VirtualInputComponent* exit = avatar ? avatar->inputs().find(ExitButton) : nullptr;
    if (!exit) {
        engine::logError("AvatarSeatController on \"" + object().name() +
                         "\": the seat's avatar has no input \"" + ExitButton + "\"");
        return;
    }
    exit->OnPress.addListener([self] {
        if (AvatarSeatController* seat = self.get()) seat->Exit();
    });
}

void AvatarSeatController::Enter(InteractionSenderController* sender) {
    // A seat holds one occupant; further interactions are ignored until it is free.
    if (!sender || occupant()) return;
    OnEnter.invoke();
    SetSenderSeatState(sender->transform(), true);
}

void AvatarSeatController::Exit() {
    engine::Transform* seated = occupant();
    // The exit button may be pressed with nobody seated.
    if (!seated) return;
    OnExit.invoke();
    SetSenderSeatState(*seated, false);
}

void AvatarSeatController::SetSenderSeatState(engine::Transform& sender, bool isUsingSeat) {
    auto* root = getInParents<kit::camera_view::CameraCollisionController>();
    // Without a marked root the occupant goes to the scene's top level.
    engine::Transform* rootParent = root ? root->transform().parent() : nullptr;
    // The move comes first: once the occupant is outside root, the search for the carrier below
    // cannot find the occupant's own body.
    sender.setParent(isUsingSeat ? &transform() : rootParent, true);
    engine::Rigidbody* body = sender.object().getInParents<engine::Rigidbody>();
    if (!body) return;
    body->isKinematic = isUsingSeat;
    body->detectCollisions = !isUsingSeat;
    // The occupant's body is given the carrier's velocity only on exit, and only if root has such
    // a body; otherwise the default vector is used.
    engine::Vector3 velocity;
    if (!isUsingSeat && root)
        if (engine::Rigidbody* carrier = root->getInChildren<engine::Rigidbody>())
            velocity = carrier->velocity();
    body->setVelocity(velocity);
    body->sleep();
}

ENGINE_COMPONENT(AvatarSeatController, (engine::Component),
                 (ExitButton, InteractionReceiver, OnEnter, OnExit))

}  // namespace kit::interaction

// A seat inside an avatar (a vehicle): an interaction with its receiver seats the
// interacting avatar as the seat's child, with its rigid body kinematic and out of
// collisions; the seat avatar's exit button lets it out again. A player camera below the
// occupant travels along and so takes control of the seat's avatar, and back.
#pragma once

#include <string>

#include "kit/interaction/interaction_receiver_controller.h"
#include "platform/events.h"
#include "platform/handle.h"
#include "platform/scene.h"

namespace kit::interaction {

class AvatarSeatController : public engine::Component {
public:
    std::string ExitButton = "Exit";
    engine::Ref<InteractionReceiverController> InteractionReceiver;
    engine::SceneEvent<> OnEnter;  // before the occupant is re-parented in
    engine::SceneEvent<> OnExit;   // before it is re-parented out

    engine::Transform* occupant() const;  // the first child, if it is not being destroyed

protected:
    void onFirstFrame() override;

private:
    void Enter(InteractionSenderController* sender);
    void Exit();
    void SetSenderSeatState(engine::Transform& sender, bool isUsingSeat);
};

}  // namespace kit::interaction

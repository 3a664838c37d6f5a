// The interaction kit: a sender on an avatar probes along the view and focuses the
// receiver it aims at; the avatar's interact button performs an interaction on it.
// Receivers report focus, loss of focus and interactions through lockable events.
#pragma once

#include <string>
#include <vector>

#include "kit/input/avatar_overall_input.h"
#include "kit/objects/objects.h"
#include "platform/handle.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace kit::interaction {

class InteractionSenderController;

class InteractionReceiverController : public engine::Component {
public:
    class InteractionEvent : public kit::objects::BaseEvent<InteractionSenderController*> {};

    InteractionEvent OnSenderFocused;                 // a sender starts aiming at it
    InteractionEvent OnSenderUnfocused;               // a sender stops aiming at it
    kit::objects::BaseEvent<> OnInteractionActive;    // the first sender arrives
    kit::objects::BaseEvent<> OnInteractionInactive;  // the last sender leaves
    InteractionEvent OnInteractionPerform;            // a focusing sender's interact press

    int focusedSenderCount() const { return static_cast<int>(focusedSenders.size()); }
    bool isFocusedBy(const InteractionSenderController* s) const;

protected:
    void onFirstFrame() override;
    void onDeactivate() override;

private:
    void SenderFocused(InteractionSenderController* s);
    void SenderUnfocused(InteractionSenderController* s);

    std::vector<engine::Ref<InteractionSenderController>> focusedSenders;
};

class InteractionSenderController : public engine::Component {
public:
    std::string InteractButton = "Interact";
    engine::Ref<engine::Transform> RayOrigin;  // start of the probe; this object if empty
    float RayLength = 0;
    float RayThickness = 0;  // 0 or less: a thin ray

    bool HasReceiver() const { return static_cast<bool>(receiver); }
    InteractionReceiverController* focusedReceiver() const { return receiver.get(); }

protected:
    void onFirstFrame() override;
    void onFrame() override;
    void onDeactivate() override;

private:
    void Receiver(InteractionReceiverController* r);
    void Interact();

    engine::Ref<kit::input::AvatarOverallInput> input;
    engine::Ref<engine::Collider> receiverCollider;
    engine::Ref<InteractionReceiverController> receiver;
};

// Carries its object: an interaction makes it a child of the performing sender,
// keeping its world pose. It is put down by re-parenting it elsewhere.
class ObjectPickupController : public engine::Component {
protected:
    void onFirstFrame() override;
};

}  // namespace kit::interaction

/*
 * Links aiming senders to receivers through the receivers' events. Each frame a sender casts
 * towards its avatar's LookPosition and hands the receiver above the hit collider to Receiver(),
 * which raises the unfocus and focus events. The receiver listens to its own events to keep
 * focusedSenders and to raise OnInteractionActive and OnInteractionInactive. A press of the
 * interact button goes to the focused receiver's OnInteractionPerform, where
 * ObjectPickupController attaches its object to the sender. The listeners are added in
 * onFirstFrame, so events raised earlier do not reach them.
 */
#include "kit/interaction/interaction_receiver_controller.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::interaction {

// ---- InteractionReceiverController ------------------------------------------------------

bool InteractionReceiverController::isFocusedBy(const InteractionSenderController* s) const {
    return std::any_of(focusedSenders.begin(), focusedSenders.end(),
                       [s](const auto& r) { return r.get() == s; });
}

void InteractionReceiverController::onFirstFrame() {
    engine::Ref<InteractionReceiverController> self(this);
    OnSenderFocused.addListener([self](InteractionSenderController* s) {
        if (InteractionReceiverController* r = self.get()) r->SenderFocused(s);
    });
    OnSenderUnfocused.addListener([self](InteractionSenderController* s) {
        if (InteractionReceiverController* r = self.get()) r->SenderUnfocused(s);
    });
}

void InteractionReceiverController::onDeactivate() {
    engine::logInfo("Receiver has been disabled");
    // The senders are dropped without OnInteractionInactive, and an unfocus that arrives later
    // finds no entry and is ignored.
    focusedSenders.clear();
}

void InteractionReceiverController::SenderFocused(InteractionSenderController* s) {
    if (isFocusedBy(s)) return;
    // A destroyed sender reads as missing: drop it first so it cannot hold the list open.
    std::erase_if(focusedSenders, [](const auto& r) { return !r; });
    // Raised before the sender is added, so listeners still see a count of 0; a second sender
    // finds the list filled and raises nothing.
    if (focusedSenders.empty()) OnInteractionActive.Invoke();
    focusedSenders.emplace_back(s);
}

void InteractionReceiverController::SenderUnfocused(InteractionSenderController* s) {
    if (!isFocusedBy(s)) return;
    std::erase_if(focusedSenders, [](const auto& r) { return !r; });
    // The leaving sender is still listed here, so a size of 1 means it is the last one.
    if (focusedSenders.size() == 1) OnInteractionInactive.Invoke();
    std::erase_if(focusedSenders, [s](const auto& r) { return r.get() == s; });
}

// ---- InteractionSenderController --------------------------------------------------------

void InteractionSenderController::onFirstFrame() {
    input = getInParents<kit::input::AvatarOverallInput>();
    kit::input::AvatarOverallInput* a = input.get();
    // Looked up once, by the name set at this moment. Without the button the sender still probes
    // and focuses, because input is already stored; only presses have no effect.
    kit::input::VirtualInputComponent* button = a ? a->inputs().find(InteractButton) : nullptr;
    if (!button) {
        engine::logError("InteractionSenderController on \"" + object().name() +
                         "\": the avatar has no input \"" + InteractButton + "\"");
        return;
    }
    engine::Ref<InteractionSenderController> self(this);
    button->OnPress.addListener([self] {
        if (InteractionSenderController* s = self.get()) s->Interact();
    });
}

void InteractionSenderController::Interact() {
    if (InteractionReceiverController* r = receiver.get()) r->OnInteractionPerform.Invoke(this);
}

void InteractionSenderController::Receiver(InteractionReceiverController* r) {
    InteractionReceiverController* current = receiver.get();
    if (r == current) return;
    // On a change from A to B, A is told first, then B, and receiver is assigned last: during both
    // events focusedReceiver() still returns A.
    if (current) current->OnSenderUnfocused.Invoke(this);
    if (r) r->OnSenderFocused.Invoke(this);
    receiver = r;
}

void InteractionSenderController::onFrame() {
    kit::input::AvatarOverallInput* a = input.get();
    if (!a) return;
    engine::Transform* from = RayOrigin.get();
    const engine::Vector3 origin = from ? from->position() : transform().position();
    const engine::Ray ray(origin, a->LookPosition - origin);
    engine::CastHit hit;
    engine::PhysicsWorld& physics = engine::physics();
    // A look position equal to the origin gives no direction to cast in and counts as no hit.
    const bool found =
        (a->LookPosition - origin).lengthSquared() > 0 &&
        (RayThickness > 0
             ? physics.castSphere(ray, RayThickness, hit, RayLength,
                                  engine::LayerMask::everything(), engine::TriggerHits::Ignore)
             : physics.castRay(ray, hit, RayLength, engine::LayerMask::everything(),
                               engine::TriggerHits::Ignore));
    if (!found) {
        Receiver(nullptr);
        // Without this reset, aiming at the same collider again would stop at the comparison below
        // and not restore the focus.
        receiverCollider = nullptr;
        return;
    }
    // The search up the parents runs only when the hit collider changes; one without a receiver
    // above it yields null and so ends the focus.
    if (hit.collider == receiverCollider.get()) return;
    receiverCollider = hit.collider;
    Receiver(hit.collider->object().getInParents<InteractionReceiverController>());
}

void InteractionSenderController::onDeactivate() {
    Receiver(nullptr);
    receiverCollider = nullptr;
}

// ---- ObjectPickupController -------------------------------------------------------------

void ObjectPickupController::onFirstFrame() {
    InteractionReceiverController* receiver = get<InteractionReceiverController>();
    if (!receiver) {
        engine::logError("ObjectPickupController on \"" + object().name() +
                         "\": no InteractionReceiverController on the object");
        return;
    }
    engine::Ref<ObjectPickupController> self(this);
    receiver->OnInteractionPerform.addListener([self](InteractionSenderController* sender) {
        ObjectPickupController* p = self.get();
        if (p && sender) p->transform().setParent(&sender->transform(), true);
    });
}

ENGINE_COMPONENT(InteractionReceiverController, (engine::Component),
                 (OnSenderFocused, OnSenderUnfocused, OnInteractionActive, OnInteractionInactive,
                  OnInteractionPerform))
ENGINE_COMPONENT(InteractionSenderController, (engine::Component),
                 (InteractButton, RayOrigin, RayLength, RayThickness))
ENGINE_READ_ONLY_PROPERTY(InteractionSenderController, HasReceiver, HasReceiver)
ENGINE_COMPONENT(ObjectPickupController, (engine::Component), ())

}  // namespace kit::interaction

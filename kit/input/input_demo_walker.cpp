/*
 * Drives a simple avatar from four named input records and lists the pressed buttons on a label.
 * The first frame looks the four records up and keeps shared references, so later frames read
 * their current values without another search. Each frame turns the object, moves it along its own
 * axes, advances the hop, poses the body and refreshes the label.
 */
#include "kit/input/input_demo_walker.h"

#include "platform/reflection.h"

namespace kit::input {

VirtualInputRef InputDemoWalker::find(const std::string& name) const {
    AvatarOverallInput* a = avatar.get();
    // A missing avatar or an unknown name gives null, and the frame code then skips that action.
    const VirtualInputRef* r = a ? a->inputs().findRef(name) : nullptr;
    return r ? *r : nullptr;
}

void InputDemoWalker::onFirstFrame() {
    avatar = get<AvatarOverallInput>();
    move = find(MoveInput);
    look = find(LookInput);
    jump = find(JumpInput);
    crouch = find(CrouchInput);
    if (engine::Transform* b = Body.get()) bodyScale = b->localScale();
    showPressed();
}

void InputDemoWalker::onFrame() {
    const float dt = engine::time().deltaTime();
    engine::Transform& t = transform();
    // Not scaled by frame time, since the look value counts per frame: 10 units turn 5 degrees at
    // the default TurnDegrees.
    if (look) t.rotate({0, look->Direction.x * TurnDegrees, 0}, true);
    if (move) {
        const engine::Vector2 d = move->Direction;
        t.setPosition(t.position() + (t.right() * d.x + t.forward() * d.y) * (Speed * dt));
    }
    if (jump && jump->isPressed() && height <= 0) climb = JumpSpeed;
    if (height > 0 || climb > 0) {
        // Speed changes before height: with climb 4 and a 0.02 s frame, climb becomes 3.8038 and
        // height about 0.076.
        climb -= 9.81f * dt;
        height += climb * dt;
        if (height <= 0) height = climb = 0;
    }
    if (engine::Transform* b = Body.get()) {
        const bool low = crouch && crouch->isPressed();
        b->setLocalPosition({0, height, 0});
        b->setLocalScale({bodyScale.x, bodyScale.y * (low ? 0.6f : 1.0f), bodyScale.z});
    }
    showPressed();
}

void InputDemoWalker::showPressed() {
    engine::Text* label = Label.get();
    AvatarOverallInput* a = avatar.get();
    if (!label || !a) return;
    const InputMap& inputs = a->inputs();
    // Bit i stands for the i-th name, so names past the first 64 are not listed.
    std::uint64_t pressed = 0;
    for (std::size_t i = 0; i < inputs.names().size() && i < 64; ++i)
        if (const VirtualInputComponent* r = inputs.find(inputs.names()[i]); r && r->isPressed())
            pressed |= 1ull << i;
    if (pressed == shown) return;  // the text is rebuilt only when the set changes
    shown = pressed;
    std::string text = Title;
    for (std::size_t i = 0; i < inputs.names().size() && i < 64; ++i)
        if (pressed & (1ull << i)) text += "  " + inputs.names()[i];
    label->text = std::move(text);
}

ENGINE_COMPONENT(InputDemoWalker, (engine::Component),
                 (MoveInput, LookInput, JumpInput, CrouchInput, Speed, TurnDegrees, JumpSpeed, Body,
                  Label, Title))

}  // namespace kit::input

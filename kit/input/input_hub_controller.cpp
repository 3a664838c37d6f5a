/*
 * Chooses which of up to four device controls feeds one input. Each Process call refreshes every
 * assigned control, takes the first active one in a fixed priority, raises the mode event if the
 * choice changed and points Input at the chosen record.
 */
#include "kit/input/input_hub_controller.h"

#include "kit/input/input_records.h"
#include "platform/reflection.h"

namespace kit::input {

InputComponentController* InputHubController::control(Mode m) const {
    switch (m) {
        case Mode::Keyboard:
            return Keyboard.get();
        case Mode::Mouse:
            return Mouse.get();
        case Mode::Gamepad:
            return Gamepad.get();
        case Mode::Touchscreen:
            return Touchscreen.get();
        case Mode::None:
            break;
    }
    return nullptr;
}

void InputHubController::Process() {
    static constexpr Mode kPriority[] = {Mode::Touchscreen, Mode::Gamepad, Mode::Mouse,
                                         Mode::Keyboard};
    for (Mode m : kPriority)
        if (InputComponentController* c = control(m)) c->Process();

    // Starting from the current mode means that an idle step changes nothing: letting go of a
    // gamepad stick leaves Gamepad selected.
    Mode picked = InputMode;
    for (Mode m : kPriority) {
        InputComponentController* c = control(m);
        if (c && c->IsActive()) {
            picked = m;
            break;
        }
    }
    if (picked != InputMode) {
        InputMode = picked;
        OnInputModeChanged.invoke();
    }
    // Runs after the event, so a listener that reads Input during a mode change still sees the
    // former device's record. While the mode is None, Input is left as it was.
    if (InputComponentController* c = control(InputMode)) Input = c->VirtualInput;
}

ENGINE_ENUM(InputHubController::Mode, None, Keyboard, Mouse, Gamepad, Touchscreen)
ENGINE_COMPONENT(InputHubController, (engine::Component),
                 (InputMode, OnInputModeChanged, Input, Keyboard, Mouse, Gamepad, Touchscreen,
                  Process))

}  // namespace kit::input

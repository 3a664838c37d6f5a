// One named input of a control layout: picks the device control in use and exposes
// its record.
#pragma once

#include "kit/input/input_component_controller.h"
#include "platform/events.h"
#include "platform/handle.h"

namespace kit::input {

class InputHubController : public engine::Component {
public:
    enum class Mode { None = 0, Keyboard = 1, Mouse = 2, Gamepad = 3, Touchscreen = 4 };

    Mode InputMode = Mode::None;  // shown only; read through inputMode
    engine::SceneEvent<> OnInputModeChanged;
    VirtualInputRef Input;  // the active device control's record, not a copy
    engine::Ref<InputComponentController> Keyboard;
    engine::Ref<InputComponentController> Mouse;
    engine::Ref<InputComponentController> Gamepad;
    engine::Ref<InputComponentController> Touchscreen;

    Mode inputMode() const { return InputMode; }
    // Once per physics step, from the post-processor on the same object.
    void Process();

private:
    InputComponentController* control(Mode m) const;
};

}  // namespace kit::input

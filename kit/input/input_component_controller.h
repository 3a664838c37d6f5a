// Base of every device control: owns one virtual input record that Process refreshes
// from a device, and reads binding names from the engine input.
#pragma once

#include <string_view>

#include "kit/input/avatar_overall_input.h"
#include "platform/scene.h"

namespace kit::input {

class InputComponentController : public engine::Component {
public:
    int DeviceIndex = 0;  // copied by configuration; read by nothing
    VirtualInputRef VirtualInput = std::make_shared<VirtualInputComponent>();

    // Some value is off its idle state: an axis, a direction or the pressed flag.
    bool IsActive() const;
    virtual void Process() {}

protected:
    // Binding names: key-code names, "MouseLeft", "MouseRight", "MouseMiddle",
    // "Mouse X", "Mouse Y", "Mouse ScrollWheel" and "None".
    static float GetAnalogButton(std::string_view name, bool invert);
    static bool GetButton(std::string_view name, bool invert, float threshold);
    static float GetAxis(std::string_view negative, std::string_view positive, bool invert,
                         float sensitivity);
};

}  // namespace kit::input

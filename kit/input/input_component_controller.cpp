/*
 * Turns the names of device controls into numbers or button states. GetAnalogButton is the base
 * that resolves one name to a value; GetButton compares that value with a threshold, and GetAxis
 * combines two of them into one signed axis. IsActive reads no device: it reports whether the
 * virtual input record holds a value that is not idle.
 */
#include "kit/input/input_component_controller.h"

#include <algorithm>

#include "kit/input/input_records.h"
#include "platform/input.h"
#include "platform/reflection.h"

namespace kit::input {

bool InputComponentController::IsActive() const {
    const VirtualInputComponent& v = *VirtualInput;
    // The direction is tested by its squared length, which saves a square root: 1e-10 stands for a
    // length of 0.00001.
    return v.Axis != 0.0f ||
           v.Direction.x * v.Direction.x + v.Direction.y * v.Direction.y >= 1e-10f || v.isPressed();
}

float InputComponentController::GetAnalogButton(std::string_view name, bool invert) {
    if (name.empty()) return 0;
    if (name == "MouseLeft") return engine::input::mouseHeld(0) ? 1.0f : 0.0f;
    if (name == "MouseRight") return engine::input::mouseHeld(1) ? 1.0f : 0.0f;
    if (name == "MouseMiddle") return engine::input::mouseHeld(2) ? 1.0f : 0.0f;
    if (name == "None") return 0;
    // The mouse axes, and beyond them the controller's sticks and triggers by name.
    if (engine::input::isAxisName(name)) {
        float a = engine::input::axis(name);
        return invert ? -a : a;
    }
    engine::KeyCode key;
    // A name that parses as None, or not at all, reads as 0 like an idle control.
    if (engine::tryParseKeyCode(name, key) && key != engine::KeyCode::None)
        return engine::input::held(key) ? 1.0f : 0.0f;
    return 0;
}

bool InputComponentController::GetButton(std::string_view name, bool invert, float threshold) {
    if (name.empty()) return false;
    float a = GetAnalogButton(name, invert);
    return invert ? a < -threshold : a > threshold;
}

float InputComponentController::GetAxis(std::string_view negative, std::string_view positive,
                                        bool invert, float sensitivity) {
    if (negative.empty() || positive.empty()) return 0;
    auto isMouseMotion = [](std::string_view n) { return n == "Mouse X" || n == "Mouse Y"; };
    // Touches are not mouse motion, even where the system reports them as such.
    if (engine::input::touchCount() > 0 && (isMouseMotion(negative) || isMouseMotion(positive)))
        return 0;
    // One name on both sides is a single signed axis, so it is not clamped to 0..1.
    if (negative == positive) return GetAnalogButton(positive, invert) * sensitivity;
    // Clamping keeps the negative half of an axis from pushing the other way. Negative at 0.25 and
    // positive at 1 with sensitivity 2 give 1.5; both fully held cancel to 0.
    float n = std::clamp(GetAnalogButton(negative, false), 0.0f, 1.0f);
    float p = std::clamp(GetAnalogButton(positive, false), 0.0f, 1.0f);
    float r = (p - n) * sensitivity;
    return invert ? -r : r;
}

ENGINE_COMPONENT(InputComponentController, (engine::Component), (DeviceIndex, VirtualInput))

}  // namespace kit::input

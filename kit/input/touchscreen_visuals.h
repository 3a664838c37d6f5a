// What the touch controls look like: the joystick's ring and knob, the steering wheel,
// and a pressed-state parameter for a button's animator.
#pragma once

#include "kit/input/input_hub_controller.h"
#include "kit/input/touchscreen_controls.h"
#include "platform/animation.h"
#include "platform/handle.h"
#include "platform/ui.h"

namespace kit::input {

class TouchscreenJoystickAnimator : public engine::Component {
public:
    engine::Ref<engine::Graphic> Base;    // the ring
    engine::Ref<engine::Graphic> Button;  // the knob
    engine::Ref<TouchscreenJoystickController> Controller;

protected:
    void onFirstFrame() override;
    void onFrame() override;

    engine::Color baseColor;
    engine::Color buttonColor;
    engine::Ref<engine::RectTransform> joystickRect;  // Base's parent
    engine::Ref<engine::Canvas> canvas;
};

class TouchscreenSteerAnimator : public engine::Component {
public:
    engine::Ref<engine::Graphic> Steer;  // the wheel
    float SteerAngle = 45;               // degrees at full deflection
    engine::Ref<TouchscreenSteerController> Controller;

protected:
    void onFirstFrame() override;
    void onFrame() override;

    engine::Color steerColor;
    engine::Ref<engine::Canvas> canvas;
    engine::Ref<engine::RectTransform> steerRect;  // Steer's parent
};

// Sets the animator's "IsPressed" from the hub's current record.
class InputButtonAnimator : public engine::Component {
public:
    engine::Ref<InputHubController> hub;

protected:
    void onFirstFrame() override;
    void onFrame() override;

    engine::Ref<engine::AnimationController> animator;
};

}  // namespace kit::input

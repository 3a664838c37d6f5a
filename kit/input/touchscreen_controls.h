// On-screen device controls: area controls that read raw touches inside the screen
// rectangle spanned by their anchors, and a button driven by pointer events.
#pragma once

#include "kit/input/input_component_controller.h"
#include "platform/handle.h"
#include "platform/input.h"
#include "platform/sequence.h"
#include "platform/ui.h"

namespace kit::input {

// The first touch inside the anchors of rect, or the empty touch (all zero).
engine::Touch findTrackedTouch(const engine::RectTransform* rect);

// Floating joystick: centred where the finger first landed in the area.
class TouchscreenJoystickController : public InputComponentController {
public:
    bool HorizontalInvert = false;
    float HorizontalSensitivity = 0.01f;  // output per pixel of travel
    bool VerticalInvert = false;
    float VerticalSensitivity = 0.01f;

    engine::Vector2 StartPosition() const { return startPosition; }
    void Process() override;  // writes Direction, at most length 1

protected:
    void onCreate() override;
    engine::Ref<engine::RectTransform> rectTransform;

private:
    engine::Vector2 startPosition;
};

// Horizontal steering strip.
class TouchscreenSteerController : public InputComponentController {
public:
    bool Invert = false;
    float Sensitivity = 0.01f;

    engine::Vector2 StartPosition() const { return startPosition; }
    void Process() override;  // writes Axis in [-1, 1]

protected:
    void onCreate() override;
    engine::Ref<engine::RectTransform> rectTransform;

private:
    engine::Vector2 startPosition;
};

// Trackpad: finger movement since the previous frame, not position.
class TouchscreenTrackpadController : public InputComponentController {
public:
    bool HorizontalInvert = false;
    float HorizontalSensitivity = 1;
    bool VerticalInvert = false;
    float VerticalSensitivity = 1;

    void Process() override;  // writes Direction, unclamped

protected:
    void onCreate() override;
    engine::Ref<engine::RectTransform> rectTransform;
};

// Pressed from pointer down; released one frame after pointer up, so a tap shows.
class TouchscreenButtonController : public InputComponentController {
public:
    engine::Sequence ReleaseAfterFrame();

protected:
    void onFirstFrame() override;
    engine::Ref<engine::Button> button;
};

}  // namespace kit::input

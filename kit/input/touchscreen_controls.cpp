/*
 * Turns raw touches and pointer events into VirtualInput values. The three area controls look up
 * their RectTransform in onCreate; each Process call asks findTrackedTouch which touch lies in
 * that area, then writes an offset from the start (joystick, steer) or the latest movement
 * (trackpad). Joystick and steer keep startPosition between calls, set when a touch begins. The
 * button does no polling: its pointer listeners lead straight to the pressed state.
 */
#include "kit/input/touchscreen_controls.h"

#include <cmath>

#include "kit/input/input_records.h"
#include "platform/reflection.h"

namespace kit::input {

// Only the anchors count, as fractions of the screen, so a finger that slides out of them is no
// longer found. The upper edges are exclusive: on a screen 1920 pixels wide, x = 960 gives 0.5,
// which belongs to an area starting at 0.5 and not to one ending there.
engine::Touch findTrackedTouch(const engine::RectTransform* rect) {
    if (!rect) return {};
    const engine::Vector2 min = rect->anchorMin;
    const engine::Vector2 max = rect->anchorMax;
    const float w = static_cast<float>(engine::input::screenWidth());
    const float h = static_cast<float>(engine::input::screenHeight());
    if (w <= 0 || h <= 0) return {};
    for (const engine::Touch& t : engine::input::touches()) {
        const float x = t.position.x / w, y = t.position.y / h;
        if (x >= min.x && x < max.x && y >= min.y && y < max.y) return t;
    }
    return {};
}


void TouchscreenJoystickController::onCreate() {
    rectTransform = get<engine::RectTransform>();
}

void TouchscreenJoystickController::Process() {
    const engine::Touch touch = findTrackedTouch(rectTransform.get());
    if (touch == engine::Touch{}) {
        VirtualInput->Direction = {};
        return;
    }
    if (touch.phase == engine::TouchPhase::Began) startPosition = touch.position;
    float a = HorizontalSensitivity * (touch.position.x - startPosition.x);
    float b = VerticalSensitivity * (touch.position.y - startPosition.y);
    if (HorizontalInvert) a = -a;
    if (VerticalInvert) b = -b;
    // Shortens only vectors longer than 1 and keeps their angle: at sensitivity 0.01 a travel of
    // (300, 400) pixels gives (3, 4), length 5, and so (0.6, 0.8).
    const float sq = a * a + b * b;
    if (sq > 1) {
        const float len = std::sqrt(sq);
        a /= len;
        b /= len;
    }
    VirtualInput->Direction = {a, b};
}

void TouchscreenSteerController::onCreate() {
    rectTransform = get<engine::RectTransform>();
}

void TouchscreenSteerController::Process() {
    // With no finger the empty touch counts as one that began at the origin, so the
    // wheel centres at once.
    const engine::Touch touch = findTrackedTouch(rectTransform.get());
    if (touch.phase == engine::TouchPhase::Began) startPosition = touch.position;
    float x = Sensitivity * (touch.position.x - startPosition.x);
    if (Invert) x = -x;
    // Past full travel the axis stays at the limit: 150 pixels at 0.01 give 1.5, written as 1.
    VirtualInput->Axis = x < -1 ? -1.0f : (x > 1 ? 1.0f : x);
}

void TouchscreenTrackpadController::onCreate() {
    rectTransform = get<engine::RectTransform>();
}

void TouchscreenTrackpadController::Process() {
    // The empty touch has zero movement, so the direction falls back to zero without a special
    // case.
    const engine::Touch touch = findTrackedTouch(rectTransform.get());
    float dx = HorizontalSensitivity * touch.deltaPosition.x;
    float dy = VerticalSensitivity * touch.deltaPosition.y;
    VirtualInput->Direction = {HorizontalInvert ? -dx : dx, VerticalInvert ? -dy : dy};
}

void TouchscreenButtonController::onFirstFrame() {
    button = get<engine::Button>();
    auto& trigger = object().add<engine::PointerTrigger>();
    // The listeners hold a Ref instead of this, so an event that fires after the component is gone
    // does nothing.
    engine::Ref<TouchscreenButtonController> self(this);
    trigger.onPointerDown.addListener([self] {
        if (auto* b = self.get()) b->VirtualInput->isPressed(true);
    });
    trigger.onPointerUp.addListener([self] {
        if (auto* b = self.get()) b->startSequence(b->ReleaseAfterFrame(), "ReleaseAfterFrame");
    });
}

engine::Sequence TouchscreenButtonController::ReleaseAfterFrame() {
    co_await engine::nextFrame();
    VirtualInput->isPressed(false);
}

ENGINE_COMPONENT(TouchscreenJoystickController, (InputComponentController),
                 (HorizontalInvert, HorizontalSensitivity, VerticalInvert, VerticalSensitivity))
ENGINE_COMPONENT(TouchscreenSteerController, (InputComponentController), (Invert, Sensitivity))
ENGINE_COMPONENT(TouchscreenTrackpadController, (InputComponentController),
                 (HorizontalInvert, HorizontalSensitivity, VerticalInvert, VerticalSensitivity))
ENGINE_COMPONENT(TouchscreenButtonController, (InputComponentController), ())

}  // namespace kit::input

/*
 * Mirrors the state of the touch controls on screen each frame, reading it from the controllers
 * and the hub. The joystick and steer animators remember the authored colours, the parent
 * rectangle and the canvas on their first frame; later frames show or hide the graphics by colour
 * and place them where the touch began. The button animator only passes the pressed state on to an
 * animation parameter.
 */
#include "kit/input/touchscreen_visuals.h"

#include <cmath>

#include "platform/reflection.h"

namespace kit::input {

namespace {

constexpr engine::Color kHidden{0, 0, 0, 0};

engine::RectTransform* parentRectOf(const engine::Graphic* g) {
    engine::Transform* p = g ? g->transform().parent() : nullptr;
    return p ? p->object().get<engine::RectTransform>() : nullptr;
}

const engine::SceneObject* cameraOf(const engine::Canvas* canvas) {
    return canvas ? canvas->camera.get() : nullptr;
}

// fmod keeps the sign, so a negative remainder is moved up one turn: -30 becomes 330, while 725
// becomes 5.
float normalizedDegrees(float a) {
    a = std::fmod(a, 360.0f);
    return a < 0 ? a + 360.0f : a;
}

}  // namespace

void TouchscreenJoystickAnimator::onFirstFrame() {
    // Must be read before onFrame runs, which overwrites the colours with kHidden while the
    // control is inactive.
    if (Base) baseColor = Base->color;
    if (Button) buttonColor = Button->color;
    joystickRect = parentRectOf(Base.get());
    canvas = getInParents<engine::Canvas>();
}

void TouchscreenJoystickAnimator::onFrame() {
    TouchscreenJoystickController* c = Controller.get();
    engine::Graphic* base = Base.get();
    engine::Graphic* knob = Button.get();
    if (!c || !base || !knob) return;
    const bool active = c->IsActive();
    base->color = active ? baseColor : kHidden;
    knob->color = active ? buttonColor : kHidden;
    if (!active) return;
    engine::RectTransform* baseRect = base->rectTransform();
    engine::RectTransform* knobRect = knob->rectTransform();
    // The start position is in screen pixels while the ring is placed within its parent, hence the
    // conversion; if it fails, the ring stays where it was.
    engine::Vector2 local;
    if (baseRect && joystickRect &&
        engine::screenToRectangle(*joystickRect, c->StartPosition(),
                                                   cameraOf(canvas.get()), local))
        baseRect->anchoredPosition = local;
    if (knobRect && baseRect) {
        // The ring's width is the knob's reach on both axes: width 200 and direction (0.6, 0.8)
        // give (120, 160).
        const float w = baseRect->sizeDelta.x;
        const engine::Vector2 d = c->VirtualInput->Direction;
        knobRect->anchoredPosition = {d.x * w, d.y * w};
    }
}

void TouchscreenSteerAnimator::onFirstFrame() {
    if (Steer) steerColor = Steer->color;
    canvas = getInParents<engine::Canvas>();
    steerRect = parentRectOf(Steer.get());
}

void TouchscreenSteerAnimator::onFrame() {
    TouchscreenSteerController* c = Controller.get();
    engine::Graphic* steer = Steer.get();
    if (!c || !steer) return;
    const bool active = c->IsActive();
    steer->color = active ? steerColor : kHidden;
    if (!active) return;
    engine::Vector2 local;
    if (engine::RectTransform* r = steer->rectTransform();
        r && steerRect &&
        engine::screenToRectangle(*steerRect, c->StartPosition(),
                                                   cameraOf(canvas.get()), local))
        r->anchoredPosition = local;
    // The z angle is set outright, not added up over frames: an axis of -0.5 with the default 45
    // gives -22.5 degrees. The x and y angles are kept.
    const engine::Vector3 e = steer->transform().localEuler();
    steer->transform().setLocalEuler(
        {normalizedDegrees(e.x), normalizedDegrees(e.y), c->VirtualInput->Axis * SteerAngle});
}

void InputButtonAnimator::onFirstFrame() {
    animator = get<engine::AnimationController>();
}

void InputButtonAnimator::onFrame() {
    engine::AnimationController* a = animator.get();
    InputHubController* h = hub.get();
    if (!a || !h) return;
    // Before any device has been in use the button reads as released.
    a->setBool("IsPressed", h->Input && h->Input->isPressed());
}

ENGINE_COMPONENT(TouchscreenJoystickAnimator, (engine::Component), (Base, Button, Controller))
ENGINE_COMPONENT(TouchscreenSteerAnimator, (engine::Component), (Steer, SteerAngle, Controller))
ENGINE_COMPONENT(InputButtonAnimator, (engine::Component), (hub))

}  // namespace kit::input

// Tweens: a value of a UI element (anchored position, alpha, colour, scale) moved to a
// target over some seconds along an easing curve, optionally after a delay, in game
// time or in real time (running on while the game is paused), with a call on
// completion. The TweenServer world system advances them each frame, after the frame
// steps and before the UI is drawn.
//
//   tweenAnchoredX(*rect, 0.0f, 1.0f).ease(Ease::OutBack).delay(0.5f).realTime()
//       .onComplete([] { ... });
//
// A tween holds its target weakly: when the target is destroyed the tween ends without
// its completion call. The value is at the start value from the moment the tween is
// made; it first advances in the next frame's tween step.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

class RectTransform;
class Graphic;
class CanvasGroup;

// ---- Eases -----------------------------------------------------------------------------
// clang-format off
enum class Ease : std::uint8_t {
    Linear,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InSine, OutSine, InOutSine,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InBack, OutBack, InOutBack,        // overshoot 1.70158
    InElastic, OutElastic, InOutElastic,
    InBounce, OutBounce, InOutBounce,
};
// clang-format on

// The curve at t in [0, 1]: 0 at 0 and 1 at 1 (back and elastic overshoot between).
float evaluateEase(Ease ease, float t);

// ---- Tweens ------------------------------------------------------------------------------
// A handle to a running tween; the setters return it for chaining and do nothing once
// the tween has ended.
class Tween {
public:
    Tween() = default;
    explicit Tween(std::uint32_t id) : id_(id) {}

    Tween& ease(Ease e);              // default Linear
    Tween& delay(float seconds);      // before it starts moving
    Tween& realTime(bool on = true);  // ignore the time scale
    Tween& onComplete(std::function<void()> fn);
    Tween& repeat(int times);         // extra runs from the start; -1 forever
    Tween& pingPong(bool on = true);  // repeats run back and forth

    std::uint32_t id() const { return id_; }
    bool running() const;
    void cancel();  // ends it where it is, no completion call

private:
    std::uint32_t id_ = 0;
};

// Anchored position of a rectangle (both axes or one).
Tween tweenAnchoredPosition(RectTransform& rect, Vector2 to, float seconds);
Tween tweenAnchoredX(RectTransform& rect, float to, float seconds);
Tween tweenAnchoredY(RectTransform& rect, float to, float seconds);
// Alpha of an image or text (colour kept), or of a canvas group.
Tween tweenAlpha(Graphic& graphic, float to, float seconds);
Tween tweenAlpha(CanvasGroup& group, float to, float seconds);
// Colour of an image or text.
Tween tweenColor(Graphic& graphic, Color to, float seconds);
// Local scale of any object.
Tween tweenScale(SceneObject& object, Vector3 to, float seconds);
// Any number: `apply` receives the eased value each step, while `owner` lives.
Tween tweenValue(SceneObject& owner, float from, float to, float seconds,
                 std::function<void(float)> apply);

// Cancelling: by id, or every tween whose target is on the object.
void cancelTween(std::uint32_t id);
void cancelTweens(SceneObject& object);
bool isTweening(const SceneObject& object);
int runningTweenCount();

// ---- The tween server -----------------------------------------------------------------------
class TweenServer : public WorldSystem {
public:
    TweenServer();
    ~TweenServer() override;
    int order() const override { return -950; }  // before the UI server draws
    void endFrame(World& world) override;
    void sceneUnloaded(World& world) override;

    struct Internals;
    Internals& internals() { return *internals_; }

private:
    std::unique_ptr<Internals> internals_;
};

}  // namespace engine

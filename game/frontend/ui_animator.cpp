/*
 * Plays a UI element's entrance as one sequence: put it in its start state, wait out the delay,
 * then launch the enabled tweens side by side. Showing the object fetches its components and
 * starts the sequence, and a repeating call can restart it from the beginning. The sequence ends
 * once the tweens are launched and does not wait for them. Two effects have a second half, the
 * fade and the pop, and each is started by the completion callback of its first half.
 */
#include "game/frontend/ui_animator.h"

#include "platform/reflection.h"

namespace engine {
// Scene data names eases by their enumerator, "OutBack".
ENGINE_ENUM(Ease, Linear, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, InQuart,
            OutQuart, InOutQuart, InQuint, OutQuint, InOutQuint, InSine, OutSine, InOutSine, InExpo,
            OutExpo, InOutExpo, InCirc, OutCirc, InOutCirc, InBack, OutBack, InOutBack, InElastic,
            OutElastic, InOutElastic, InBounce, OutBounce, InOutBounce)
}  // namespace engine

namespace game::frontend {

// ---- Lifecycle ---------------------------------------------------------------------

void UIAnimator::onActivate() {
    // Only the pieces flagged here are looked up. DoFade works on the image alone, so it has no
    // effect unless isImage is set too.
    if (isImage) _image = get<engine::Image>();
    if (isText) _text = get<engine::Text>();
    _thisRect = get<engine::RectTransform>();
    if (StartOnActivate) startSequence("DoAnimate");
    // The interval is also the first wait: with 5 seconds and StartOnActivate set, the runs begin
    // at 0, 5, 10 and so on.
    if (Repeating) callRepeating("RepeatMethod", RepeatingTime, RepeatingTime);
}

void UIAnimator::onDeactivate() {
    // Tweens already running finish on their own.
    stopAllSequences();
    cancelAllCalls();
}

// ---- Operations --------------------------------------------------------------------

engine::Sequence UIAnimator::DoAnimate() {
    engine::RectTransform* rect = _thisRect.get();
    engine::Image* image = _image.get();
    engine::Text* text = _text.get();
    // At most one of the three is true, so a diagonal slide is a single tween on the whole
    // position instead of two tweens writing to it at once.
    const bool xOnly = MoveInX && !MoveInY, yOnly = MoveInY && !MoveInX, both = MoveInX && MoveInY;

    // The start state at once, before the delay.
    if (rect) {
        if (xOnly) rect->anchoredPosition.x = StartX;
        if (yOnly) rect->anchoredPosition.y = StartY;
        if (both) rect->anchoredPosition = {StartX, StartY};
    }
    if (DoFade && image) image->setAlpha(StartAlpha);
    if (DoColorTween) {
        if (isImage && image) image->color = StartColor;
        if (isText && text) text->color = StartColor;
    }
    // The scale is uniform: z follows x and y, both here and in the tweens.
    if (ScaleXY) transform().setLocalScale({StartScale, StartScale, StartScale});

    // The delay keeps the tweens' clock, or a paused game would hold a menu forever.
    if (delay > 0)
        co_await (IgnoreTimescale ? engine::waitRealSeconds(delay) : engine::waitSeconds(delay));

    // The wait may have outlived the pieces.
    rect = _thisRect.get();
    image = _image.get();
    text = _text.get();
    if (rect) {
        if (xOnly) timed(engine::tweenAnchoredX(*rect, EndX, time).ease(XEasy));
        if (yOnly) timed(engine::tweenAnchoredY(*rect, EndY, time).ease(YEasy));
        if (both) timed(engine::tweenAnchoredPosition(*rect, {EndX, EndY}, time).ease(YEasy));
    }
    if (DoFade && image) {
        engine::Ref<UIAnimator> self(this);
        // The fade up takes half of the time and OnCompleteFade uses the other half: with a time
        // of 1, alpha rises for 0.5 s and falls for 0.5 s. The callback goes through a handle
        // because tweens run on after the sequence has ended, and the component may be destroyed
        // before this one completes.
        timed(engine::tweenAlpha(*image, 1, time * 0.5f).ease(AlphaEase)).onComplete([self] {
            if (UIAnimator* a = self.get()) a->OnCompleteFade();
        });
    }
    if (DoColorTween) {
        if (isImage && image)
            timed(engine::tweenColor(*image, EndColor, DoColorTime).ease(ColorEase));
        if (isText && text) timed(engine::tweenColor(*text, EndColor, DoColorTime).ease(ColorEase));
    }
    if (ScaleXY) {
        const engine::Vector3 end{EndScale, EndScale, EndScale};
        // Without the pop the growth takes the whole ScaleTime and the element stays at EndScale.
        // With it, growth gets half and popingEffect spends the rest on the way back.
        if (!PopingEffect) {
            timed(engine::tweenScale(object(), end, ScaleTime).ease(ScaleEase));
        } else {
            engine::Ref<UIAnimator> self(this);
            timed(engine::tweenScale(object(), end, ScaleTime * 0.5f).ease(ScaleEase))
                .onComplete([self] {
                    if (UIAnimator* a = self.get()) a->popingEffect();
                });
        }
    }
}

void UIAnimator::RepeatMethod() {
    // One run at a time: an earlier run still in its delay would start its tweens late.
    stopSequence("DoAnimate");
    startSequence("DoAnimate");
}

// Slides by itself, whatever MoveInX says, with no delay and without XEasy. True jumps to StartX
// and runs to EndX, false does the reverse: with StartX -500 and EndX 0, true slides in from -500
// and false slides back out from 0.
void UIAnimator::MoveXInOut(bool status) {
    engine::RectTransform* rect = _thisRect.get();
    // The stored handle is filled on activation, so a call that comes earlier looks the rectangle
    // up itself.
    if (!rect) rect = get<engine::RectTransform>();
    if (!rect) return;
    rect->anchoredPosition.x = status ? StartX : EndX;
    timed(engine::tweenAnchoredX(*rect, status ? EndX : StartX, time));
}

void UIAnimator::OnCompleteDisable() {
    if (!DisableOnComplete) return;
    if (engine::SceneObject* o = DisableObject.get()) o->setActive(false);
}

// The way back runs on the tweens' defaults: game time and a linear ease.
void UIAnimator::OnCompleteFade() {
    if (engine::Image* image = _image.get()) engine::tweenAlpha(*image, 0, time * 0.5f);
}

void UIAnimator::popingEffect() {
    // Shrinks over the second half of ScaleTime, 0.25 s at the default 0.5. ScaleEase is not
    // passed on, but the clock is the same as for the growth.
    const engine::Vector3 start{StartScale, StartScale, StartScale};
    timed(engine::tweenScale(object(), start, ScaleTime * 0.5f));
}

// ---- Private -----------------------------------------------------------------------

engine::Tween UIAnimator::timed(engine::Tween t) const {
    // The choice of clock is made here for every tween except the fade's way back. A new tween
    // that skips this call would stand still in a paused game even with IgnoreTimescale set.
    if (IgnoreTimescale) t.realTime();
    return t;
}

// The sequence and the repeating call are started by name, as strings, so renaming DoAnimate or
// RepeatMethod means changing those strings as well as this list.
ENGINE_COMPONENT(UIAnimator, (engine::Component),
                 (MoveInX, StartX, EndX, XEasy, MoveInY, StartY, EndY, YEasy, ScaleXY, PopingEffect,
                  StartScale, EndScale, ScaleEase, ScaleTime, DNAIAOEP, DoFade, StartAlpha,
                  AlphaEase, isImage, isText, DoColorTween, StartColor, EndColor, DoColorTime,
                  ColorEase, time, delay, IgnoreTimescale, StartOnActivate, Repeating,
                  RepeatingTime, DisableOnComplete, DisableObject, DoAnimate, RepeatMethod,
                  MoveXInOut, OnCompleteDisable, OnCompleteFade, popingEffect))

}  // namespace game::frontend

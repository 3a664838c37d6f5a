// Slides, fades, recolours and scales a UI element each time it is shown, and again at
// a fixed interval when asked, on the engine's tweens. By default the tweens run in
// real time, so menus animate while the game is paused.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::frontend {

class UIAnimator : public engine::Component {
public:
    // Move in X
    bool MoveInX = false;
    float StartX = 0;
    float EndX = 0;
    engine::Ease XEasy = engine::Ease::Linear;
    // Move in Y
    bool MoveInY = false;
    float StartY = 0;
    float EndY = 0;
    engine::Ease YEasy = engine::Ease::Linear;  // also the ease of a slide in both axes
    // Scale in XY
    bool ScaleXY = false;
    bool PopingEffect = false;  // out to EndScale and back to StartScale
    float StartScale = 0;
    float EndScale = 1;
    engine::Ease ScaleEase = engine::Ease::InOutBounce;
    float ScaleTime = 0.5f;
    // Do Not Animate If Aready On EndPoint - Exceptional
    bool DNAIAOEP = false;  // not read
    // FadeInOut
    bool DoFade = false;  // the image's alpha up to 1 and down to 0 again
    float StartAlpha = 0;
    engine::Ease AlphaEase = engine::Ease::Linear;
    // Color Tween
    bool isImage = true;
    bool isText = false;
    bool DoColorTween = false;
    engine::Color StartColor{1, 1, 1, 0};
    engine::Color EndColor{1, 1, 1, 1};
    float DoColorTime = 1;
    engine::Ease ColorEase = engine::Ease::Linear;
    // Time
    float time = 1;   // seconds of slides and fades
    float delay = 0;  // seconds between the start state and the tweens
    // General
    bool IgnoreTimescale = true;  // real time: runs on while the game is paused
    bool StartOnActivate = true;
    bool Repeating = false;
    float RepeatingTime = 5;  // the interval, and the first delay
    bool DisableOnComplete = false;
    engine::Ref<engine::SceneObject> DisableObject;

    engine::Sequence DoAnimate();
    void RepeatMethod();
    void MoveXInOut(bool status);
    void OnCompleteDisable();
    void OnCompleteFade();
    void popingEffect();

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    engine::Tween timed(engine::Tween t) const;  // real time when IgnoreTimescale

    engine::Ref<engine::RectTransform> _thisRect;
    engine::Ref<engine::Image> _image;
    engine::Ref<engine::Text> _text;
};

}  // namespace game::frontend

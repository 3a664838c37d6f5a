// Plays a flip-book blood splash by hand: the frame to show goes to the renderer's own
// property block, so one splash material serves every splash at its own moment. One
// play-through lasts `TimeLimit` seconds of game time, then the renderer hides; the
// whole splash starts again every `timeToNextwait` seconds while the object is active.
#pragma once

#include "platform/animation.h"
#include "platform/blood.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace effects {

class BFX_ManualAnimationUpdate : public engine::Component {
public:
    engine::Ref<engine::BloodSettings> BloodSettings;  // its light intensity multiplier
    engine::AnimationCurve AnimationSpeed = engine::AnimationCurve::linear(0, 0, 1, 1);
    float FramesCount = 99;
    float TimeLimit = 3;
    float OffsetFrames = 0;
    float timeToNextwait = 0;

    // The value sent as "_TimeInFrames" at normalised time t of a play-through.
    float FramePosition(float t) const;

protected:
    void onCreate() override;
    void onActivate() override;
    void onFrame() override;

private:
    float startTime = 0;
    engine::Ref<engine::Renderer> rend;
    engine::PropertyBlock propertyBlock;

    void StartPlayThrough();
    engine::Sequence ReplayLater();
};

}  // namespace effects

/*
 * Plays a shader-driven effect frame by frame on the object's renderer, hides the renderer once
 * the time limit has passed and starts over after a wait. onCreate has to run first, since it
 * fetches the renderer the rest work on. StartPlayThrough sets the start time from which onFrame
 * works out its progress, and starts the sequence that later calls it again.
 */
#include "effects/bfx_manual_animation_update.h"

#include <cmath>

#include "platform/reflection.h"

namespace effects {

// Rounds progress to whole frames; results are zero or negative without an offset. With
// FramesCount 9, a curve value of 0.5 gives ceil(-5.6) = -5, then (1 - 5) / 10 = -0.4.
float BFX_ManualAnimationUpdate::FramePosition(float t) const {
    const float frames = FramesCount + 1;
    if (!(frames > 0)) return 0;  // no frames to step through
    const float a = AnimationSpeed.evaluate(t);
    return (1 + std::ceil(-(a * FramesCount + OffsetFrames + 1.1f))) / frames;
}

void BFX_ManualAnimationUpdate::onCreate() {
    propertyBlock.clear();
    rend = get<engine::Renderer>();
}

void BFX_ManualAnimationUpdate::onActivate() {
    // Enabling the component again while its object stayed active must not leave the
    // earlier replay running beside the new one.
    stopSequence("ReplayLater");
    StartPlayThrough();
}

void BFX_ManualAnimationUpdate::StartPlayThrough() {
    if (engine::Renderer* r = rend.get()) {
        r->setEnabled(true);
        // Read before it is written back, so that the renderer's other properties are kept.
        r->getPropertyBlock(propertyBlock);
        propertyBlock.setFloat("_UseCustomTime", 1);
        propertyBlock.setFloat("_TimeInFrames", 0);
        r->setPropertyBlock(propertyBlock);
    }
    startTime = engine::time().time();
    startSequence(ReplayLater(), "ReplayLater");
}

engine::Sequence BFX_ManualAnimationUpdate::ReplayLater() {
    co_await engine::waitSeconds(timeToNextwait);
    StartPlayThrough();
}

void BFX_ManualAnimationUpdate::onFrame() {
    engine::Renderer* r = rend.get();
    if (!r) return;
    // A play-through of no length is over as soon as it starts.
    const float t =
        TimeLimit > 0 ? (engine::time().time() - startTime) / TimeLimit : engine::kInfinity;
    // At exactly 1 the last position is still shown.
    if (t > 1) {
        if (r->enabled()) r->setEnabled(false);
        return;
    }
    r->getPropertyBlock(propertyBlock);
    const engine::BloodSettings* settings = BloodSettings.get();
    const float light = settings ? settings->lightIntensityMultiplier : 1.0f;
    propertyBlock.setFloat("_LightIntencity", engine::clamp(light, 0.01f, 1.0f));
    propertyBlock.setFloat("_TimeInFrames", FramePosition(t));
    r->setPropertyBlock(propertyBlock);
}

ENGINE_COMPONENT(BFX_ManualAnimationUpdate, (engine::Component),
                 (BloodSettings, AnimationSpeed, FramesCount, TimeLimit, OffsetFrames,
                  timeToNextwait))

}  // namespace effects

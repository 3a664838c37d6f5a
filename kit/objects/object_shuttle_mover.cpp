/*
 * Computes the place afresh from the start on each step, so rounding errors do not add up in the
 * position.
 */
#include "kit/objects/object_shuttle_mover.h"

#include <cmath>

#include "platform/reflection.h"

namespace kit::objects {

void ObjectShuttleMover::onFirstFrame() {
    start = transform().localPosition();
}

void ObjectShuttleMover::onPhysicsStep() {
    if (!(Period > 0)) return;
    elapsed = std::fmod(elapsed + engine::time().physicsStep(), Period);
    // With a Period of 6: 0 at 0 s, 0.5 at 1.5 s, 1 at 3 s.
    const float along = 0.5f - 0.5f * std::cos(elapsed / Period * 2 * engine::kPi);
    transform().setLocalPosition(start + Offset * along);
}

ENGINE_COMPONENT(ObjectShuttleMover, (engine::Component), (Offset, Period))

}  // namespace kit::objects

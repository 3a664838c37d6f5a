/*
 * Moves the object straight to the current waypoint each frame and turns it by a limited angle,
 * then advances `increment` once it is close enough. The first frame puts the object on the first
 * waypoint. Position is updated before the facing, so the turn aims from the new place.
 * `turnDirectionTowards` does the angle work and keeps no state.
 */
#include "effects/follow_wavepoints.h"

#include <algorithm>

#include "platform/reflection.h"

namespace effects {

engine::Vector3 turnDirectionTowards(engine::Vector3 current, engine::Vector3 target,
                                     float maxRadians) {
    const float length = current.length();
    // A zero vector has no direction to turn from or to.
    if (length == 0 || target.lengthSquared() == 0) return current;
    const float degrees = engine::Vector3::angle(current, target);
    const float step = std::max(0.0f, maxRadians) * engine::kRadToDeg;
    // Snapping to the target within one step avoids overshoot and also keeps `step / degrees`
    // below from dividing by zero.
    if (degrees <= step) return target.normalized() * length;
    engine::Quaternion full = engine::Quaternion::rotationBetween(current, target);
    // Opposite vectors leave the rotation axis undefined, so it is fixed here.
    if (degrees > 179.9f) full = engine::Quaternion::fromAxisAngle(180, engine::Vector3::up());
    // The fraction limits the turn: 90 degrees apart with a step of 9 gives a tenth of the full
    // rotation.
    return engine::Quaternion::slerp(engine::Quaternion::identity(), full, step / degrees) *
           current;
}

void fOLLOWwAVEPOINTS::onFirstFrame() {
    increment = 0;
    anim = get<engine::AnimationController>();
    if (engine::SceneObject* w = wavepoints.get(); w && w->transform().childCount() > 0)
        transform().setPosition(w->transform().child(0).position());
}

void fOLLOWwAVEPOINTS::onFrame() {
    engine::SceneObject* w = wavepoints.get();
    // Without waypoints there is nowhere to walk: it stays as it is.
    if (!w || w->transform().childCount() == 0) return;
    const int count = w->transform().childCount();
    if (increment < 0 || increment >= count) increment = 0;
    const engine::Vector3 point = w->transform().child(increment).position();
    const float dt = engine::time().deltaTime();

    engine::Transform& t = transform();
    t.setPosition(engine::Vector3::stepTowards(t.position(), point, std::max(0.0f, speed * dt)));
    const engine::Vector3 toPoint = point - t.position();
    const engine::Vector3 look = turnDirectionTowards(t.forward(), toPoint, LookrotationSpeed * dt);
    // Standing on the point leaves no direction to face: keep the one it has.
    if (toPoint.lengthSquared() > 1e-10f) t.setRotation(engine::Quaternion::facing(look));

    if (engine::AnimationController* a = anim.get()) {
        a->setBool("Run", true);
        a->setBool("idle", false);
    }
    // The modulo leads from the last waypoint back to the first.
    if (engine::Vector3::distance(t.position(), point) < 0.4f) increment = (increment + 1) % count;
}

ENGINE_COMPONENT(fOLLOWwAVEPOINTS, (engine::Component),
                 (wavepoints, increment, speed, LookrotationSpeed))

}  // namespace effects
